// The system layer's own: the kinds of end, the exits the stop handlers take, the start-up seams the tests reach.
#ifndef QUARRIX_SYSTEM_LOCAL_H
#define QUARRIX_SYSTEM_LOCAL_H

#include "system/system.h"

// How the program ends: the player quit (status 0) or an error stopped it (status 1).
enum exit_kind { EXIT_NORMAL, EXIT_ERROR };

// The end after a signal: the exit path of fatal_exit without the message box,
// status 128 + the signal's number.
[[noreturn]] void signal_exit(int signal_number);

// The end after the X display was lost: the exit path of fatal_exit without
// the message box (there is no screen to show it on), status 1.
[[noreturn]] void lost_display_exit();

// Process exit status of an end of this kind.
int exit_status_for(exit_kind kind);

// Test seam for the fuzzers, which must survive bad input: when a hook is
// set, fatal_exit and normal_exit hand the kind of end and the text to the
// hook (which longjmps back) instead of ending the process.  Null restores
// the normal exit.
void set_fatal_exit_hook(void (*hook)(exit_kind kind, const char *message));

// Starts the library with the system driver SYSTEM, as allegro_init does; 0 for success.
int install_system(int system);

// Starts the library's system driver SYSTEM through INSTALL (0 for success), trying up to
// ATTEMPTS times with a short pause between tries; returns the last result.
int install_system_retrying(int (*install)(int system), int system, int attempts);

// The stop handlers alone, without starting the library (start_library puts
// them in place around allegro_init).
void install_stop_handlers();

#endif
