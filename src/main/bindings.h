// Key bindings: the tanks' and the program's keys, set by name in quarrix.cfg.
#ifndef QUARRIX_BINDINGS_H
#define QUARRIX_BINDINGS_H

/*
 * Every key the match reads is an action with a setting name and a default
 * key; quarrix.cfg may give it another key by the library's name for it
 * ("red_fire = LSHIFT").  A name that is no key or a key given to two
 * actions ends the start with a message naming the line.  With nothing set
 * every action has the keys the game always had.
 */

enum action {
    // Each tank's seven keys, red first, in this order.
    ACTION_RED_FORWARD,
    ACTION_RED_REVERSE,
    ACTION_RED_LEFT,
    ACTION_RED_RIGHT,
    ACTION_RED_FIRE,
    ACTION_RED_LIGHT,
    ACTION_RED_HOLD,
    ACTION_BLUE_FORWARD,
    ACTION_BLUE_REVERSE,
    ACTION_BLUE_LEFT,
    ACTION_BLUE_RIGHT,
    ACTION_BLUE_FIRE,
    ACTION_BLUE_LIGHT,
    ACTION_BLUE_HOLD,
    // The program keys of the match.
    ACTION_QUIT,
    ACTION_PAUSE,
    ACTION_SCREENSHOT,
    ACTION_FASTER,
    ACTION_SLOWER,
    ACTION_NORMAL_SPEED,
    ACTION_BRIGHTER,
    ACTION_DARKER,
    ACTION_QUIETER,
    ACTION_LOUDER,
    ACTION_COMPUTER_MAP,
    ACTION_COUNT
};
#define TANK_ACTIONS 7

// The key of an action (a KEY_ number of the library).
int action_key(int a);

// Whether the action's key is held.  A left Shift or Ctrl key is read only
// while the right one is up when that is bound too: under X11 the library
// sets the left key together with the right one.
bool action_down(int a);

// The library's name of a key ("LSHIFT"), or null for a number that is no key.
const char *key_name(int k);

// The key of a name, in any case; 0 for none.
int key_by_name(const char *name);

// Sets every action's key from the configuration installed by load_config
// (defaults where nothing is set): 0, or 1 with the message naming the first
// line that gives an unknown name or a key that is bound already in why.
int load_bindings(char *why, int size);

#endif
