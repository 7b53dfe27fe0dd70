// The end of a won match: its end screen, and the rematch on a new map of the same kind.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "game/game.h"
#include "match/match.h"
#include "replay/replay.h"

#include <cstdio>

/*
 * Once a side has won, the main loop stops its ticks and calls
 * run_end_screen over and over: each pass draws the frame (the last
 * picture of the match with the end screen over it), handles the program
 * keys (F12 saves the end screen, the gamma keys still work) and looks for
 * a new press of Return.  A short fanfare sounds as it appears.  The
 * window's title names the winner ("Quarrix: red wins", "Quarrix: a
 * draw").  A rematch begins a new match of the kind the first had (a new
 * generated map, or the same image) with a seed of its own, and with what
 * the options changed for the next match; a recording ends with the match
 * it recorded, and a recording being played back offers no rematch.
 */

static bool showing;           // the end screen is up
static bool return_was_down;

static bool return_down()
{
    return key[KEY_ENTER] || key[KEY_ENTER_PAD];
}

void start_rematch()
{
    // A recording holds one match: it ends with the first.
    replay_end();
    set_input_source(nullptr);
    match_setup next = rematch_setup(current_match());
    take_match_changes(&next);
    begin_match(next);
}

void run_end_screen()
{
    if (!showing) {
        showing = true;
        return_was_down = return_down();
        char verdict[48], window_title[64];
        format_goal_progress(verdict, sizeof verdict);
        snprintf(window_title, sizeof window_title, "Quarrix: %s", verdict);
        set_window_title(window_title);
        play_game_sample(SAMPLE_WIN, 255, 128);
    }
    draw_frame();
    frames_this_second++;
    handle_control_keys();
    bool pressed = return_down() && !return_was_down;
    return_was_down = return_down();
    if (pressed && !replay_playing() && !online()) {
        start_rematch();
        showing = false;
        pending_ticks = 1;
        set_window_title("Quarrix");
        return;
    }
    rest(10);
}
