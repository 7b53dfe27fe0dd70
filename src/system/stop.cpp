// Stop requests from outside the game: SIGTERM, SIGINT, SIGHUP and the window's close button.
#include "system/system.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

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
 */

static std::atomic<int> requested{0};
static int (*library_mouse_b)();

static void on_signal(int signal_number)
{
    int none = 0;
    requested.compare_exchange_strong(none, signal_number);
}

static void on_close_button()
{
    int none = 0;
    requested.compare_exchange_strong(none, STOP_CLOSE_BUTTON);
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
    int result = allegro_init();
    if (result == 0)
        install_stop_handlers();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void install_stop_handlers()
{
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
}

int stop_request()
{
    return requested;
}

void end_if_stopped()
{
    int r = requested;
    if (r == STOP_CLOSE_BUTTON)
        normal_exit();
    if (r > 0)
        signal_exit(r);
}
