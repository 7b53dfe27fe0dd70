// Stop requests from outside the game (SIGTERM, SIGINT, SIGHUP, the close button, a lost window or display, the quit key while loading), the window's lost focus, and the start of the library with a quiet input thread.
#include "system/system_local.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/prctl.h>
#include <xalleg.h>

/*
 * The library's X11 driver catches SIGTERM and SIGINT itself and shuts the
 * library down inside its handler, whatever the main thread is doing: in
 * the middle of a screen update it aborts, and when SIGINT came ignored it
 * shuts down and returns, leaving the game to run on without a window.  The
 * game puts its own handler in place once the library has started; the
 * signals stay blocked while it starts, so none reaches the library's
 * handler.  The handler only notes the signal.  The close button's
 * callback, which the library calls on its input thread, notes its request
 * the same way.  The main loop, the pause, the dialogs (through the GUI's
 * mouse-button hook, which they call all the time) and the steps of the
 * loading road look at the note and leave through the normal exit.
 *
 * SIGTERM and SIGINT are caught even when they came ignored, as a game
 * started from a script gets SIGINT.  SIGHUP that came ignored stays
 * ignored: that is how nohup keeps a program running after its terminal
 * closes.  A file-size limit makes writes fail (like a full disk) instead
 * of ending the game.
 *
 * Xlib's own answer to an error is to print it and end the process on the
 * spot: a window another program destroyed (every drawing then fails with
 * BadDrawable) or a display that went away would end the game with status
 * 1 and nothing saved.  The game's X error handler takes a window that is
 * gone for a close, and its I/O error handlers note the lost display and
 * let Xlib go on without it (every later call on that display does
 * nothing); the game then leaves the normal way, without the message box.
 *
 * The library calls some of the game's hooks on threads of its own: the
 * GUI asks for the mouse buttons from its double-click timer as well.  Only
 * the thread that put the handlers in place (the game's) leaves from a
 * hook: a way out taken on the timer's thread would shut the library down
 * under the dialog the game's thread is still running.
 *
 * The library's input thread (X11 events, and the ALSA driver's mixing)
 * naps a millisecond at a time: a thousand wake-ups a second, each from an
 * idle core, whatever the game does.  A thread inherits its timer slack
 * from the thread that starts it, and allegro_init starts that one, so the
 * game's thread lends it a slack of 8 ms for that moment and takes its own
 * back: the kernel may then fold the input thread's naps into other
 * wake-ups, and it wakes 110 to 250 times a second instead.  Keys and the
 * mouse reach the game at most that much later, well inside a tick (33 ms);
 * the ALSA driver keeps five buffer fragments of about 23 ms each.  The
 * timer thread, started later, keeps the usual slack, and so the ticks of
 * an uncapped loop keep their time.  On each of those wakes the library's
 * input handler also waits for a round trip to the X server (XSync), which
 * wakes the server and this thread once more; the game's handler only
 * flushes and looks at what has arrived, and hands over to the library's
 * when there is an event.
 *
 * While the game loads, the library's keyboard sees a press of the quit key
 * even when it is let go before anyone looks at key[]; it is noted like
 * the close button, and the next step of the loading road leaves.
 *
 * The library's X11 keyboard keeps Pause down from one press to the next
 * and lets go of every key when the window loses the focus, though its
 * toggle still counts Pause down.  A display-switch callback counts the
 * lost focus just before that, so that a pause can tell the let-go key
 * from a press and set it down again.
 */

// The timer slack lent to the library's input thread as it starts.
static const unsigned long INPUT_THREAD_SLACK_NS = 8000000;

static std::atomic<int> requested{0};
static std::atomic<int> focus_lost_count{0};
static pthread_t game_thread;
static bool game_thread_known;
static int (*library_mouse_b)();

static void request(int what)
{
    int none = 0;
    requested.compare_exchange_strong(none, what);
}

static void on_signal(int signal_number)
{
    request(signal_number);
}

static void on_close_button()
{
    request(STOP_CLOSE_BUTTON);
}

static int watched_mouse_b()
{
    end_if_stopped();
    return library_mouse_b();
}

static void stop_signals(sigset_t *set)
{
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGHUP);
}

int start_library()
{
    sigset_t stops, old;
    stop_signals(&stops);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, INPUT_THREAD_SLACK_NS, 0, 0, 0);
    // Only an X display is worth waiting for; without DISPLAY the answer is at once.
    const char *display = getenv("DISPLAY");
    int result = install_system_retrying(install_system, SYSTEM_AUTODETECT, display && display[0] ? 10 : 1);
    if (slack > 0)
        prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
    if (result == 0)
        install_stop_handlers();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

static int on_x_error(Display *, XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        request(STOP_CLOSE_BUTTON);
    return 0;
}

static int on_x_io_error(Display *)
{
    request(STOP_LOST_DISPLAY);
    return 0;
}

// Returning tells Xlib not to end the process.  Xlib locked the display
// for this thread before calling the handlers, as it means to end the
// process; the game goes on, so the lock is let go, or the next call on
// another thread (the library draws on the main thread and reads input on
// its own) would wait for ever.
static void on_x_io_exit(Display *display, void *)
{
    request(STOP_LOST_DISPLAY);
    XUnlockDisplay(display);
}

// In place of the library's input handler, which the input thread calls
// with the display locked: that one asks the X server for a round trip on
// every call, events or not.  With nothing queued it has nothing else to
// do, unless it is counting down a warp of the mouse.
static void quiet_input_handler()
{
    Display *display = _xwin.display;
    if (display && !_xwin.mouse_warped && XEventsQueued(display, QueuedAfterFlush) == 0)
        return;
    _xwin_private_handle_input();
}

// Called on the input thread just before the library lets go of the keys.
static void on_focus_lost()
{
    focus_lost_count++;
}

int focus_losses()
{
    return focus_lost_count;
}

bool keep_toggled_pause(int *losses)
{
    int now = focus_lost_count;
    if (now == *losses)
        return false;
    *losses = now;
    if (!system_driver || system_driver->id != SYSTEM_XWINDOWS || action_key(ACTION_PAUSE) != KEY_PAUSE ||
        key[KEY_PAUSE])
        return false;
    _handle_key_press(-1, KEY_PAUSE);
    return true;
}

static void watch_display()
{
    if (!system_driver || system_driver->id != SYSTEM_XWINDOWS || !_xwin.display)
        return;
    set_display_switch_callback(SWITCH_OUT, on_focus_lost);
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    XSetIOErrorExitHandler(_xwin.display, on_x_io_exit, nullptr);
    _xwin_input_handler = quiet_input_handler;
}

void install_stop_handlers()
{
    game_thread = pthread_self();
    game_thread_known = true;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction hangup;
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    signal(SIGXFSZ, SIG_IGN);

    set_close_button_callback(on_close_button);
    if (gui_mouse_b != watched_mouse_b) {
        library_mouse_b = gui_mouse_b;
        gui_mouse_b = watched_mouse_b;
    }
    watch_display();
}

static void on_key_while_loading(int scancode)
{
    if (!(scancode & 0x80) && scancode == action_key(ACTION_QUIT))
        request(STOP_QUIT_KEY);
}
END_OF_STATIC_FUNCTION(on_key_while_loading)

void watch_quit_key(bool on)
{
    LOCK_FUNCTION(on_key_while_loading);
    keyboard_lowlevel_callback = on ? on_key_while_loading : nullptr;
}

int stop_request()
{
    return requested;
}

bool on_game_thread()
{
    return !game_thread_known || pthread_equal(pthread_self(), game_thread);
}

void end_if_stopped()
{
    if (!on_game_thread())
        return;
    int r = requested;
    if (r == STOP_CLOSE_BUTTON || r == STOP_QUIT_KEY)
        normal_exit();
    if (r == STOP_LOST_DISPLAY)
        lost_display_exit();
    if (r > 0)
        signal_exit(r);
}
