// Fatal exit and the players' message lists.
#include "main/frame.h"
#include <cstdio>
#include <cstdlib>

void fatal_exit(const char *format, ...)
{
    (void)format;
    exit(1);
}

int exit_status_for(const char *) { return 1; }
void add_message(view *, const char *, ...) {}
void age_messages(view *) {}
