// The top of the program: start-up and the main loop, which main() runs.
#ifndef QUARRIX_MAIN_H
#define QUARRIX_MAIN_H

/*
 * The top of the house: it may include every subsystem's header and none
 * includes this one.  Start-up reads quarrix.cfg once, through one table of
 * the numeric settings (a row per key with its default, its limits and
 * whether a value outside them is refused or clamped), and hands each
 * subsystem its values; nothing below reads the configuration.  The main
 * loop runs logic ticks at a fixed rate counted by a timer callback and
 * draws one frame after every batch of due ticks.  Nothing includes this
 * header but main's own files; main_local.h holds the top's parts (the
 * settings table, the start-up flags, the loop's counters, the end of a
 * match, the datafile checks).
 */

// Start-up: configuration, graphics, input, sound, map, data, engine.
void init_game();

// The main loop: runs until Escape (also during the pause), a signal or the
// close button, then returns.
void run_main_loop();

#endif
