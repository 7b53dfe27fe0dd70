// The players' message lists: the newest line below the oldest, one leaving every 601 ticks.
#include "game/game_local.h"
#include "system/system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/*
 * A message list keeps up to MAX_MESSAGES heap copies, the oldest in slot 0,
 * filled slots always at the front; the oldest leaves every 601 ticks.
 */

void add_message(view *v, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    size_t length = strlen(text);
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        fatal_exit("Damn, not enough memory.\n");
    memcpy(copy, text, length + 1);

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

void age_messages(view *v)
{
    if (--v->message_timer >= 0)
        return;
    free(v->messages[0]);
    memmove(v->messages, v->messages + 1, (MAX_MESSAGES - 1) * sizeof v->messages[0]);
    v->messages[MAX_MESSAGES - 1] = nullptr;
    v->message_timer = 600;
}
