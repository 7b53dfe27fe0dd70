// Start-up: configuration, graphics mode, input, sound, map, time of day, data and engine.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "map/map.h"
#include "match/match.h"
#include "replay/replay.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

/*
 * init_game runs once, first of all, and takes the program from its entry
 * point to the moment before the first tick.  Every failure on the way ends
 * the program through fatal_exit with a fixed message; only sound switches
 * itself off silently.  The datafiles are checked object by object before
 * anything uses them, so a short or foreign file is reported by name instead
 * of being read beyond its end (datafile.cpp).
 */

int color_depth = 16;
bool fullscreen;
bool random_map = true;
bool play_intro = true;
bool frame_cap;
DATAFILE *land_data;

match_setup match_from_settings(uint32_t clock)
{
    match_setup s;
    // A seed kept within 31 bits, so that the one shown can be set again.
    s.seed = setting(SETTING_SEED) != 0 ? (uint32_t)setting(SETTING_SEED) : clock & 0x7fffffffu;
    s.generated = random_map;
    s.map_size = setting(SETTING_RANDOMMAPSIZE);
    s.variety = setting(SETTING_RANDOM_VARIETY);
    s.base_building = setting(SETTING_BUILDABASE) != 0;
    s.goal.goal = setting(SETTING_MATCH_GOAL);
    s.goal.kills = setting(SETTING_GOAL_KILLS);
    s.goal.minutes = setting(SETTING_GOAL_MINUTES);
    s.lighting = lighting_enabled;
    return s;
}

static int count_file(const char *, int, void *)
{
    return 0;
}

// Standard error shut while the sound drivers are tried, and opened again:
// ALSA's library reports a machine without a sound card there ("Unknown PCM
// default", "Invalid CTL default"), and a missing sound device is a normal
// case in which sound just switches itself off.
static int hush_stderr()
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
    return saved;
}

static void restore_stderr(int saved)
{
    if (saved < 0)
        return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

static void setup_sound(char *path, int size)
{
    int saved = hush_stderr();
    int voices = detect_digi_driver(DIGI_AUTODETECT);
    bool installed = false;
    if (voices != 0) {
        reserve_voices(voices < 0 ? 0 : (voices > 42 ? 42 : voices), -1);
        installed = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
    }
    restore_stderr(saved);
    if (!installed) {
        sound_enabled = false;
        return;
    }
    set_volume(255, -1);
    char why[128];
    canonicalize_filename(path, "./data/samples.dat", size);
    if (scan_datafile(path, why, sizeof why) == 0)
        sample_data = load_datafile(path);
    if (!sample_data)
        sound_enabled = false;
}

static DATAFILE *load_checked(char *path, int size, const char *name, int count, int width, int height)
{
    canonicalize_filename(path, name, size);
    char why[128];
    if (scan_datafile(path, why, sizeof why) != 0)
        fatal_exit("%s: %s.\n", path, why);
    errno = 0;
    DATAFILE *data = load_datafile(path);
    if (!data)
        fatal_exit("%s: %s\n", path, strerror(errno ? errno : ENOENT));
    if (check_datafile(data, count, width, height, why, sizeof why) >= 0)
        fatal_exit("%s: %s.\n", path, why);
    return data;
}

static void fade_out()
{
    if (!screen || tick_count <= 31 || !back_buffer || !fade_buffer)
        return;
    int depth = bitmap_color_depth(back_buffer);
    if (depth != 15 && depth != 16)
        return;
    for (int level = 31; level >= 0; level--) {
        scale_brightness_any_width(back_buffer, fade_buffer, level);
        present_frame(fade_buffer);
        if (sound_enabled)
            set_volume(255 * level / 32, -1);
    }
}
// What every way out does first: the settings, the engine, the fade.
static void leave_game()
{
    char why[256];
    if (save_setting(SETTING_GAMMA, why, sizeof why) != 0)
        fprintf(stderr, "Gamma not saved in %s: %s\n", CONFIG_FILE, why);
    if (save_setting(SETTING_VOLUME, why, sizeof why) != 0)
        fprintf(stderr, "Volume not saved in %s: %s\n", CONFIG_FILE, why);
    engine_reset();
    fade_out();
}

// The library and the settings; a recording being played plays no intro and offers no rematch.
static void start_library_and_settings()
{
    set_exit_cleanup(leave_game);
    set_uformat(U_ASCII);
    if (start_library() != 0) {
        char why[256];
        if (x_display_problem(why, sizeof why) != 0)
            fprintf(stderr, "Quarrix needs a graphical desktop, an X display to open its window on, "
                            "and finds none (%s).\nStart it from a terminal of the desktop, or set "
                            "DISPLAY to a display it may use.\n", why);
        else
            fprintf(stderr, "Error initializing the Allegro library: %s\n", allegro_error);
        exit(1);
    }
    read_settings();
    fputs(config_notes(), stderr);
    if (replay_playing()) {
        play_intro = false;
        lighting_enabled = replay_recorded_setup().lighting;
    }
    set_rematch_offered(!replay_playing() && !online());
    set_playback_shown(replay_playing());
}

// The window or full screen, at the configured size times the presentation scale.
static void open_screen()
{
    set_window_title("Quarrix (loading)");
    int desktop_w = 0, desktop_h = 0;
    if (get_desktop_resolution(&desktop_w, &desktop_h) != 0)
        desktop_w = desktop_h = 0;
    int wanted = setting(SETTING_SCALE);
    present_scale = choose_scale(wanted, screen_w, screen_h, desktop_w, desktop_h);
    if (wanted > present_scale) {
        char bound[64] = "4096x4096 (the desktop's size is unknown)";
        if (desktop_w > 0 && desktop_h > 0)
            snprintf(bound, sizeof bound, "the desktop (%dx%d)", desktop_w, desktop_h);
        fprintf(stderr, "%s: scale = %d makes a %dx%d window, larger than %s; the game uses scale %d.\n",
                CONFIG_FILE, wanted, screen_w * wanted, screen_h * wanted, bound, present_scale);
    }
    if (present_set_mode(fullscreen ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED,
                         screen_w * present_scale, screen_h * present_scale, color_depth) < 0)
        fatal_exit("Error setting %dx%dx%d (%s) graphics mode:\n%s\n", screen_w * present_scale,
                   screen_h * present_scale, color_depth, fullscreen ? "fullscreen" : "windowed", allegro_error);
    clear_bitmap(screen);
    take_keyboard_focus();
    gui_fg_color = makecol(0, 0, 0);
    gui_bg_color = makecol(255, 255, 255);
}

static void start_input()
{
    install_timer();
    install_keyboard();
    // From here to the match a press of the quit key ends the loading road.
    watch_quit_key(true);
    install_mouse();
    setup_pads();
}

// The match to start: the recording's, or the settings' with the map image
// the player picks and the hour (a picked image is built at once, so that a
// bad one is named before the time-of-day dialog).
static void choose_match(match_setup *m)
{
    static char path[1024] = "./data/default.bmp";
    if (replay_playing()) {
        *m = replay_recorded_setup();
        return;
    }
    if (online_joining()) {
        *m = online_host_setup();
        return;
    }
    *m = match_from_settings((uint32_t)time(nullptr));
    if (!m->generated) {
        // Escape cancels a dialog.
        watch_quit_key(false);
        begin_dialogs();
        clear_to_color(dialog_surface(), makecol(128, 128, 128));
        int w, h;
        file_selector_size(&w, &h);
        int picked = file_select_ex("Select map", path, "BMP;PCX;TGA;LBM", sizeof path, w, h);
        end_dialogs();
        if (!picked) {
            end_if_stopped();
            fatal_exit("I suggest you accidentally pressed the cancel button?\n");
        }
        watch_quit_key(true);
        char why[1200];
        if (read_match_image(path, m, why, sizeof why) != 0)
            fatal_exit("%s\n", why);
        load_map_from_image(path);
        end_if_stopped();
    }
    if (m->lighting) {
        int ambient;
        watch_quit_key(false);
        if (!select_time_of_day(&ambient)) {
            end_if_stopped();
            fatal_exit("I suggest you accidentally pressed the cancel button?\n");
        }
        watch_quit_key(true);
        m->ambient[0] = getr24(ambient);
        m->ambient[1] = getg24(ambient);
        m->ambient[2] = getb24(ambient);
        // The options opened from the dialog come before the first match:
        // what they change for a match applies to this one.
        take_match_changes(m);
    }
}

static void load_game_data(char *data_path, int size)
{
    clear_bitmap(screen);
    textout_centre_ex(screen, font, "PLEASE WAIT WHILE LOADING DATA...", SCREEN_W / 2, SCREEN_H / 2,
                      present_colour(255, 255, 255), -1);
    land_data = load_checked(data_path, size, "./data/land.dat", TERRAIN_COUNT, TILE_SIZE, TILE_SIZE);
    explode_data = load_checked(data_path, size, "./data/explode.dat", 30, 0, 0);
    end_if_stopped();
}

// The lighted tile engine with its cache, the tiles, the gamma, the map and the light map.
static void start_engine()
{
    textout_centre_ex(screen, font, "PLEASE WAIT WHILE INITIALIZING DATA...", SCREEN_W / 2,
                      SCREEN_H / 2 + 10, present_colour(255, 255, 255), -1);
    if (engine_init(TILE_SIZE) != 0)
        fatal_exit("Error initializing lighted tilemap engine.\n");
    if (engine_init_cache(setting(SETTING_CACHE_SIZE), setting(SETTING_CACHE_ACCURACY)) != 0)
        fatal_exit("Error initializing lighted tilemap engine.\n");
    for (int i = 0; i < TERRAIN_COUNT; i++)
        if (engine_upload_tile(i, static_cast<BITMAP *>(land_data[i].dat)) != 0)
            fatal_exit("Error uploading tiles to engine: failed to upload tile #%d.\n", i);

    engine_set_gamma(setting(SETTING_GAMMA));
}

// The back and fade buffers with the two views inside the back buffer.
static void make_buffers()
{
    view_w = screen_w / 2;
    view_h = screen_h - 24;
    back_buffer = create_bitmap(screen_w, screen_h);
    fade_buffer = back_buffer ? create_bitmap(screen_w, screen_h) : nullptr;
    left_view = fade_buffer ? create_sub_bitmap(back_buffer, 0, 8, view_w, view_h) : nullptr;
    right_view = left_view ? create_sub_bitmap(back_buffer, screen_w / 2, 8, view_w, view_h) : nullptr;
    if (!right_view)
        fatal_exit("Damn, not enough memory.\n");
    clear_bitmap(back_buffer);
    shot_number = for_each_file_ex("shot*.*", 0, FA_DIREC, count_file, nullptr);
}

// The fire animation and its palette, the pictures worked out for drawing, the light sprites.
static void make_sprites()
{
    fire_frames_ready = make_fire_frames(fire_frames, 256, 64, 64, 4, 48, 8, nullptr) == 0;
    make_fire_palette();
    prepare_pictures();
    set_trans_blender(0, 0, 0, 0);
    if (make_light_sprites() != 0)
        fatal_exit("Damn, not enough memory.\n");
}

void init_game()
{
    // A buffer of its own for resolved data paths keeps the map selector's path.
    static char data_path[1024];

    start_library_and_settings();
    open_screen();
    start_input();
    online_prepare();
    if (sound_enabled)
        setup_sound(data_path, sizeof data_path);
    match_setup first;
    choose_match(&first);
    load_game_data(data_path, sizeof data_path);
    start_engine();
    make_buffers();
    make_sprites();
    if (first.generated && !replay_playing())
        textout_centre_ex(screen, font, "PLEASE WAIT WHILE CREATING RANDOM MAP...", SCREEN_W / 2,
                          SCREEN_H / 2 + 20, present_colour(0, 255, 0), 0);
    begin_match(first);
    end_if_stopped();
    clear_keybuf();
    watch_quit_key(false);
    end_if_stopped();
}
