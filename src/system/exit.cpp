// The ways out: fatal, normal and after a signal.
#include "system/system_local.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*
 * fatal_exit is the one way out, for errors and for the normal end: it
 * runs the cleanup start-up registered (which saves the settings the player
 * changed, releases the engine and fades the last frame and the sound out),
 * leaves graphics mode, restarts the library just far enough to show one
 * message box and ends the process.  The closing text also goes to standard
 * error, and the exit status tells the normal end (0) from every error (1).
 * After a signal the same road ends without the message box, with status
 * 128 + the signal's number.
 */

static const char normal_end[] = "Thanks for playing Quarrix.\n";
static const char lost_display[] = "Quarrix lost its X display %s: the X server ended or closed the "
                                   "connection.\n";

static const char closing_format[] = "%s\nYou played Quarrix: My second Allegro game.\n"
                                     "Written by the Quarrix developers.\n"
                                     "Made with the Allegro game programming library, version "
                                     ALLEGRO_VERSION_STR ".\n";

static void (*fatal_hook)(exit_kind kind, const char *message);

void set_fatal_exit_hook(void (*hook)(exit_kind kind, const char *message))
{
    fatal_hook = hook;
}

int exit_status_for(exit_kind kind)
{
    return kind == EXIT_NORMAL ? 0 : 1;
}

int install_system(int system)
{
    return install_allegro(system, &errno, atexit);
}

/*
 * An X server busy with other connections (a program that has just ended,
 * another that asks it many short questions) now and then turns a new one
 * away (EAGAIN), and the library's start then fails with no word of why: at
 * start-up the game would not open, and restarting the X11 system driver
 * right after allegro_exit would send the closing text to standard output
 * instead of a message box.  So the start is tried again after a short
 * pause.
 */
int install_system_retrying(int (*install)(int system), int system, int attempts)
{
    int result = install(system);
    for (int i = 1; i < attempts && result != 0; i++) {
        usleep(50000);
        result = install(system);
    }
    return result;
}

static void (*exit_cleanup)();

void set_exit_cleanup(void (*cleanup)())
{
    exit_cleanup = cleanup;
}

static void leave_game()
{
    if (exit_cleanup)
        exit_cleanup();
}

[[noreturn]] static void end_game(exit_kind kind, const char *message)
{
    if (fatal_hook)
        fatal_hook(kind, message);

    leave_game();

    // Restart the same system driver (the desktop's, or none in a headless
    // run) so that the message box appears where the game was.
    int system = system_driver ? system_driver->id : SYSTEM_AUTODETECT;
    allegro_exit();
    install_system_retrying(install_system, system, 10);

    static char closing[4096 + sizeof closing_format];
    snprintf(closing, sizeof closing, closing_format, message);
    fputs(closing, stderr);
    fflush(stderr);
    allegro_message("%s", closing);
    exit(exit_status_for(kind));
}

void fatal_exit(const char *format, ...)
{
    static char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    end_game(EXIT_ERROR, message);
}

void normal_exit()
{
    end_game(EXIT_NORMAL, normal_end);
}

void normal_exit_saying(const char *format, ...)
{
    static char message[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(message, sizeof message - sizeof normal_end, format, args);
    va_end(args);
    if (n >= 0 && (size_t)n < sizeof message - sizeof normal_end)
        snprintf(message + n, sizeof message - (size_t)n, "\n%s", normal_end);
    end_game(EXIT_NORMAL, message);
}

// The display is gone: nothing can be shown, and drawing does nothing, so
// the last frame's fade costs only time.
void lost_display_exit()
{
    static char message[512];
    const char *name = getenv("DISPLAY");
    snprintf(message, sizeof message, lost_display, name ? name : "");
    if (fatal_hook)
        fatal_hook(EXIT_ERROR, message);
    leave_game();
    allegro_exit();
    fputs(message, stderr);
    fflush(stderr);
    exit(exit_status_for(EXIT_ERROR));
}

// Whoever sent the signal is not at the game's window, so there is no message box.
void signal_exit(int signal_number)
{
    leave_game();
    allegro_exit();
    fprintf(stderr, "Quarrix stopped by signal %d (%s).\n", signal_number, strsignal(signal_number));
    fflush(stderr);
    exit(128 + signal_number);
}

