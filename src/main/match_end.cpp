// The end of a won match: its end screen, and the rematch on a new map of the same kind.
#include "main/main.h"
#include "system/system.h"
#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "map/map.h"
#include "replay/replay.h"

#include <cstdio>

/*
 * Once a side has won, the main loop stops its ticks and calls
 * run_end_screen over and over: each pass draws the frame (the last
 * picture of the match with the end screen over it), handles the program
 * keys (F12 saves the end screen, the gamma keys still work) and looks for
 * a new press of Return.  The window's title names the winner ("Quarrix:
 * red wins", "Quarrix: a draw").  A rematch
 * builds a new map of the kind the first match had, as start-up builds one,
 * and starts the match afresh; a recording ends with the match it recorded,
 * and a recording being played back offers no rematch.
 */

static char map_image[1024];
static bool showing;           // the end screen is up
static bool return_was_down;

void note_match_map(const char *image_path)
{
    snprintf(map_image, sizeof map_image, "%s", image_path);
}

static bool return_down()
{
    return key[KEY_ENTER] || key[KEY_ENTER_PAD];
}

void start_rematch()
{
    // A recording holds one match: it ends with the first.
    replay_end();
    set_input_source(nullptr);

    // The computer driver makes a tank's distance map at its first call on a map.
    for (tank &t : tanks) {
        if (t.distance_map)
            destroy_bitmap(t.distance_map);
        t.distance_map = nullptr;
    }
    if (random_map)
        generate_random_map();
    else
        load_map_from_image(map_image);

    if (light_map)
        destroy_bitmap(light_map);
    light_map = create_bitmap_ex(24, map_w, map_h);
    if (!light_map)
        fatal_exit("Damn, not enough memory.\n");
    clear_to_color(light_map, ambient_light);
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);

    tick_count = 0;
    init_match();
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
