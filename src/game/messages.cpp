// The players' message lists: the newest line below the oldest, one leaving every 601 ticks.
#include "game/game_local.h"
#include "system/system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/*
 * A message list keeps up to MAX_MESSAGES heap copies, the oldest in slot 0,
 * filled slots always at the front; the oldest leaves every 601 ticks.  A
 * replaced newest line keeps its place and the timer.
 */

static char *copy_of(const char *text)
{
    size_t length = strlen(text);
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        fatal_exit("Damn, not enough memory.\n");
    memcpy(copy, text, length + 1);
    return copy;
}

static void add_text(view *v, const char *text)
{
    char *copy = copy_of(text);
    for (int i = 0; i < MAX_MESSAGES; i++) {
        if (!v->messages[i]) {
            v->messages[i] = copy;
            if (i == 0)
                v->message_timer = 600;
            return;
        }
    }
    free(v->messages[0]);
    memmove(v->messages, v->messages + 1, (MAX_MESSAGES - 1) * sizeof v->messages[0]);
    v->messages[MAX_MESSAGES - 1] = copy;
}

void add_message(view *v, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    add_text(v, text);
}

void replace_message(view *v, const char *prefix, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int newest = MAX_MESSAGES - 1;
    while (newest >= 0 && !v->messages[newest])
        newest--;
    if (newest >= 0 && strncmp(v->messages[newest], prefix, strlen(prefix)) == 0) {
        free(v->messages[newest]);
        v->messages[newest] = copy_of(text);
        return;
    }
    add_text(v, text);
}

void age_messages(view *v)
{
    if (--v->message_timer >= 0)
        return;
    free(v->messages[0]);
    memmove(v->messages, v->messages + 1, (MAX_MESSAGES - 1) * sizeof v->messages[0]);
    v->messages[MAX_MESSAGES - 1] = nullptr;
    v->message_timer = 600;
}
