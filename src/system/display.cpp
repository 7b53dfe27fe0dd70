// The X display: why none can be opened, and the keyboard focus for the game's window.
#include "system/system.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <xalleg.h>

/*
 * The library starts its X11 driver only when it can open the display;
 * without one its start fails with no word of why, so the game asks X
 * itself.  Without a window manager nobody gives a new window the
 * keyboard: keys then go to whatever lies under the pointer, so the game
 * takes the focus for its window once the window is shown.  Both talk to
 * X under the library's lock, so its input thread never meets them halfway.
 */

int x_display_problem(char *why, int size)
{
    const char *name = getenv("DISPLAY");
    if (!name || !name[0]) {
        snprintf(why, size, "DISPLAY is not set");
        return 1;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        snprintf(why, size, "the X display %s cannot be opened", name);
        return 1;
    }
    XCloseDisplay(d);
    return 0;
}

static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

void take_keyboard_focus()
{
    if (!_xwin.display || !_xwin.window)
        return;
    // The window may take a moment to be shown; focus on a hidden window is an error.
    for (int tries = 0; tries < 50; tries++) {
        XLOCK();
        XWindowAttributes a;
        bool shown = XGetWindowAttributes(_xwin.display, _xwin.window, &a) && a.map_state == IsViewable;
        if (shown) {
            XErrorHandler old = XSetErrorHandler(ignore_x_error);
            XSetInputFocus(_xwin.display, _xwin.window, RevertToParent, CurrentTime);
            XSync(_xwin.display, False);
            XSetErrorHandler(old);
        }
        XUNLOCK();
        if (shown)
            return;
        usleep(20000);
    }
}
