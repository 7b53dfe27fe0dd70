/* Preloaded into the game: its first QUARRIX_BUSY_OPENS (default 2) XOpenDisplay calls fail with
 * EAGAIN, as on an X server whose queue of waiting connections is full. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

Display *XOpenDisplay(const char *name)
{
    static int refused;
    const char *limit = getenv("QUARRIX_BUSY_OPENS");
    if (refused < (limit ? atoi(limit) : 2)) {
        refused++;
        errno = EAGAIN;
        return NULL;
    }
    Display *(*open_display)(const char *) = (Display * (*)(const char *)) dlsym(RTLD_NEXT, "XOpenDisplay");
    return open_display ? open_display(name) : NULL;
}
