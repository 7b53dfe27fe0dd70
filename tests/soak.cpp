// Soak: whole matches of two computer tanks, headless, with frames and the world's invariants checked.
#include <allegro.h>

#include <cerrno>
#include <cstdarg>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_local.h"
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "replay/replay_local.h"

/*
 * Every match is set up the way start-up does it, minus the window: a
 * memory bitmap stands in for the screen, the datafiles come from data/,
 * and nobody touches the keys, so both tanks fall to the computer after
 * their first 32 idle ticks.  With --keys a driver holds random keys for
 * both tanks in spells, and leaves them idle long enough between spells
 * for the computer to take over.  The ticks run in their game order
 * through run_tick; a frame is drawn every few ticks.  The tanks are
 * checked every tick, the whole world every few hundred.  Any broken
 * invariant ends the run with a non-zero status and a line naming the
 * match and tick.  A computer-driven tank that is neither fighting nor
 * being repaired but stays in one tile for ten seconds or more is counted
 * as stalled.
 *
 * --brightness measures the mean luminance of both views, once a second,
 * over matches of two computer tanks at 02:00 and at 14:00.
 *
 * --pictures saves one frame of a recording in both looks, at noon and at
 * night (the pictures of docs/playing.md).
 *
 * With --replay the soak plays recordings instead, through the same ticks
 * and frames as the game's window, in three ways that differ in everything
 * that is only seen or heard; each must match every recorded world digest.
 */

namespace {

struct soak_match {
    const char *map;   // "random" or an image path
    int size;          // randommapsize for generated maps
    int seed;
    int hour_light;    // r, g, b of the ambient light, 0..255 each
    bool lighting;
    int cache_size;
};

const int hours[][3] = {{0, 0, 0}, {96, 80, 64}, {128, 128, 128}, {64, 64, 64}};

int failures;
char where[256];

void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "soak: %s: %s\n", where, text);
    failures++;
}

int cell(BITMAP *bmp, int x, int y) { return getpixel(bmp, x, y); }

// Before the first tick the tanks have not marked their cells yet.
// A tank that respawns onto the other tank shares its cell, under the other's
// marker, until one drives off; both may move within the cell meanwhile.
// A sharing that did not begin with one of them at home is a fault.
bool shared_since_respawn;

void follow_sharing()
{
    const tank &a = tanks[0], &b = tanks[1];
    bool same = (int)a.x / TILE_SIZE == (int)b.x / TILE_SIZE && (int)a.y / TILE_SIZE == (int)b.y / TILE_SIZE;
    bool home = (a.x == (int)a.spawn_x && a.y == (int)a.spawn_y) || (b.x == (int)b.spawn_x && b.y == (int)b.spawn_y);
    if (!same)
        shared_since_respawn = false;
    else if (home)
        shared_since_respawn = true;
}

bool sharing_after_respawn(int p)
{
    const tank &a = tanks[p];
    return shared_since_respawn && cell(map_grid, (int)a.x / TILE_SIZE, (int)a.y / TILE_SIZE) == 1 - p;
}

// Each tank's centre 13 px or more inside the map, on an open cell that
// holds its own marker (between ticks).
void check_tanks(bool marked)
{
    follow_sharing();
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        int tx = (int)t.x / TILE_SIZE, ty = (int)t.y / TILE_SIZE;
        if (!(t.x >= 13 && t.y >= 13 && t.x <= map_w_px - 13 && t.y <= map_h_px - 13))
            fail("tank %d at %.2f, %.2f, nearer than 13 px to the map's edge or beyond", p, t.x, t.y);
        else if (marked && cell(map_grid, tx, ty) != p && !sharing_after_respawn(p))
            fail("tank %d at (%.1f, %.1f) cell (%d, %d) holds %d; tank %d at (%.1f, %.1f)", p, t.x,
                 t.y, tx, ty, cell(map_grid, tx, ty), 1 - p, tanks[1 - p].x, tanks[1 - p].y);
        if (t.ground < 2 || t.ground >= TERRAIN_COUNT || !passable[t.ground])
            fail("tank %d at (%.1f, %.1f) on ground %d", p, t.x, t.y, t.ground);
    }
}

void check_invariants(bool marked)
{
    if (turret_count < 0 || turret_count > MAX_TURRETS)
        fail("turret_count %d", turret_count);

    check_tanks(marked);
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        if (t.strength > 512)
            fail("tank %d strength %d", p, t.strength);
        if (t.black_list_size < 0 || t.black_list_size > BLACK_LIST_SIZE)
            fail("tank %d black list size %d", p, t.black_list_size);
        int n = 0;
        while (n < MAX_MESSAGES && views[p].messages[n])
            n++;
        for (int i = n; i < MAX_MESSAGES; i++)
            if (views[p].messages[i])
                fail("view %d message slot %d filled after a gap", p, i);
    }

    for (int y = 0; y < map_h; y++) {
        for (int x = 0; x < map_w; x++) {
            int code = cell(map_grid, x, y);
            if (marked && (code == 0 || code == 1))
                code = tanks[code].ground;
            int index = cell(turret_index_grid, x, y);
            if (code < 0 || code >= TERRAIN_COUNT)
                fail("cell (%d, %d) holds %d", x, y, code);
            if ((code == TERRAIN_TURRET) != (index != 0)) {
                fail("cell (%d, %d) code %d but turret index %d", x, y, code, index);
                continue;
            }
            if (index) {
                const turret &t = turrets[index - 1];
                if (index - 1 >= turret_count || !t.alive)
                    fail("cell (%d, %d) names dead turret %d", x, y, index - 1);
                else if (t.x != x * 32 + 16 || t.y != y * 32 + 16)
                    fail("turret %d at (%d, %d) filed under (%d, %d)", index - 1, t.x, t.y, x, y);
            }
        }
    }
    for (int i = 0; i < turret_count; i++) {
        const turret &t = turrets[i];
        if (!t.alive)
            continue;
        int tx = t.x / 32, ty = t.y / 32;
        if (t.x < 0 || t.y < 0 || tx >= map_w || ty >= map_h) {
            fail("turret %d outside the map", i);
            continue;
        }
        if (cell(turret_index_grid, tx, ty) != i + 1)
            fail("live turret %d not in the index grid", i);
        if (t.progress < 0 || t.progress > 100)
            fail("turret %d progress %d", i, t.progress);
    }

    for (const shell &s : shells)
        if (s.active && (s.steps_left < 0 || s.steps_left > 512))
            fail("shell with %d steps left", s.steps_left);
    for (const explosion &e : explosions)
        if (e.active && (e.age < 0 || e.age > 29))
            fail("explosion of age %d", e.age);
    for (const smoke_puff &s : smoke_puffs)
        if (s.active && (s.life < 0 || s.life > 255 || s.size < 0))
            fail("smoke puff life %d size %d", s.life, s.size);
    for (const ring &r : rings)
        if (r.active && (r.radius < 0 || r.intensity < 0 || r.intensity > 255))
            fail("ring radius %d intensity %d", r.radius, r.intensity);
    for (const fire &f : fires)
        if (f.active && (f.frame < 0 || f.frame > 255 || f.x < 0 || f.y < 0 || f.x >= map_w_px ||
                         f.y >= map_h_px))
            fail("fire at (%d, %d) frame %d", f.x, f.y, f.frame);
}

DATAFILE *load_data(const char *name)
{
    std::string path = std::string(QUARRIX_DATA_DIR) + "/" + name;
    DATAFILE *d = load_datafile(path.c_str());
    if (!d) {
        fprintf(stderr, "soak: cannot load %s\n", path.c_str());
        exit(2);
    }
    return d;
}

// The screen's depth (15 or 16, X11's channel order), the data and the bitmaps made in it.
void use_depth(int depth)
{
    if (back_buffer && depth == color_depth)
        return;
    set_color_depth(depth);
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
    _rgb_r_shift_15 = 10;
    _rgb_g_shift_15 = 5;
    _rgb_b_shift_15 = 0;
    color_depth = depth;
    make_fire_palette();
    // The library converts a datafile's bitmaps to the depth set when it is loaded.
    if (land_data) {
        unload_datafile(land_data);
        unload_datafile(explode_data);
    }
    land_data = load_data("land.dat");
    explode_data = load_data("explode.dat");
    if (back_buffer) {
        destroy_bitmap(left_view);
        destroy_bitmap(right_view);
        destroy_bitmap(back_buffer);
        destroy_bitmap(fade_buffer);
        destroy_bitmap(screen);
    }
    back_buffer = create_bitmap(screen_w, screen_h);
    fade_buffer = create_bitmap(screen_w, screen_h);
    screen = create_bitmap(screen_w, screen_h);
    left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
    right_view = create_sub_bitmap(back_buffer, screen_w / 2, 8, view_w, view_h);
    if (!back_buffer || !fade_buffer || !screen || !left_view || !right_view) {
        fprintf(stderr, "soak: out of memory\n");
        exit(2);
    }
    // The explosion frames are new and the fire palette has changed.
    prepare_pictures();
}

void set_up_once()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "soak: install_allegro failed\n");
        exit(2);
    }
    screen_w = 640;
    screen_h = 480;
    view_w = screen_w / 2;
    view_h = screen_h - 24;
    sound_enabled = false;

    use_depth(16);
    fire_frames_ready = make_fire_frames(fire_frames, 256, 64, 64, 4, 48, 8, nullptr) == 0;
    prepare_pictures();
    set_trans_blender(0, 0, 0, 0);
    if (make_light_sprites() != 0) {
        fprintf(stderr, "soak: light sprites\n");
        exit(2);
    }
}

// The tile engine as start-up makes it, before a match begins.
void start_engine(int cache_size)
{
    if (engine_init(32) != 0 || engine_init_cache(cache_size, 8) != 0) {
        fprintf(stderr, "soak: engine\n");
        exit(2);
    }
    for (int i = 0; i < TERRAIN_COUNT; i++)
        if (engine_upload_tile(i, (BITMAP *)land_data[i].dat) != 0) {
            fprintf(stderr, "soak: tile %d\n", i);
            exit(2);
        }
    engine_set_gamma(128);
}

// The goal of every match (with --rematch: the larger total after a minute).
goal_settings soak_goal;

void set_up_match(const soak_match &m)
{
    match_setup s;
    s.seed = (uint32_t)m.seed;
    s.generated = strcmp(m.map, "random") == 0;
    s.map_size = m.size;
    s.variety = 6;
    char why[1200];
    if (!s.generated && read_match_image(m.map, &s, why, sizeof why) != 0) {
        fprintf(stderr, "soak: %s\n", why);
        exit(2);
    }
    s.base_building = true;
    s.goal = soak_goal;
    s.lighting = m.lighting;
    s.ambient[0] = m.hour_light >> 16 & 255;
    s.ambient[1] = m.hour_light >> 8 & 255;
    s.ambient[2] = m.hour_light & 255;
    start_engine(m.cache_size);
    begin_match(s);
    set_logic_rate(30);
}

// The keys of each tank, in control-bit order, then the hold key.
const int tank_keys[2][7] = {
    {KEY_W, KEY_S, KEY_A, KEY_D, KEY_LSHIFT, KEY_Z, KEY_LCONTROL},
    {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_RSHIFT, KEY_SLASH, KEY_RCONTROL},
};

// A player who plays in spells: random keys held for random short times,
// then hands off for longer than the take-over time, so the computer
// drives in between.  Draws from its own generator, so the game's own
// rand() sequence is the same whatever the driver does.
struct key_player {
    unsigned state;
    bool playing;
    int spell_end, hold_end;
    bool held[7];

    int draw(int n)
    {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 8) % (unsigned)n);
    }
};

key_player players[2];

void start_players(int seed)
{
    for (int p = 0; p < 2; p++) {
        players[p] = {};
        players[p].state = (unsigned)seed * 2654435761u + (unsigned)p;
        players[p].spell_end = players[p].draw(300);
    }
}

void play_keys(int tick)
{
    for (int p = 0; p < 2; p++) {
        key_player &k = players[p];
        if (tick >= k.spell_end) {
            k.playing = !k.playing;
            k.spell_end = tick + (k.playing ? 200 + k.draw(2800) : 1800 + k.draw(4000));
            k.hold_end = tick;
            memset(k.held, 0, sizeof k.held);
        }
        if (k.playing && tick >= k.hold_end) {
            for (bool &h : k.held)
                h = k.draw(3) == 0;
            k.hold_end = tick + 1 + k.draw(60);
        }
        for (int i = 0; i < 7; i++)
            key[tank_keys[p][i]] = k.held[i];
    }
    // X11 sets the left Shift and Ctrl keys together with the right ones.
    key[KEY_LSHIFT] = players[0].held[4] || players[1].held[4];
    key[KEY_LCONTROL] = players[0].held[6] || players[1].held[6];
}

// Whether any of the four cells beside a tile lets a tank through.
bool way_out(int tx, int ty)
{
    const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto &o : d) {
        int code = cell(map_grid, tx + o[0], ty + o[1]);
        if (code >= 0 && code < 128 && passable[code])
            return true;
    }
    return false;
}

// Stretches of ten seconds or more in which a computer-driven tank travels
// or plans (neither fighting nor in repair mode) but stays in one tile.  A
// tank walled in (turrets may be built all round a tank left standing)
// stays put by design and is not counted.
struct stall_watch {
    int tile = -1, since = 0;
    bool counted = false;
};

stall_watch watches[2];
int stalls, longest_stall;

void watch_stalls(int tick)
{
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        stall_watch &w = watches[p];
        int tile = (int)t.y / TILE_SIZE * 4096 + (int)t.x / TILE_SIZE;
        bool travelling = t.alive && t.idle_countdown == 0 && t.ai_state != 3 && !t.repair_mode &&
                          way_out((int)t.x / TILE_SIZE, (int)t.y / TILE_SIZE);
        if (!travelling || tile != w.tile) {
            w.tile = travelling ? tile : -1;
            w.since = tick;
            w.counted = false;
            continue;
        }
        int length = tick - w.since;
        if (length >= 300) {
            if (!w.counted) {
                stalls++;
                w.counted = true;
                fprintf(stderr, "soak: %s: tank %d stalled in tile (%d, %d), waypoint (%d, %d) code %d\n",
                        where, p, (int)t.x / TILE_SIZE, (int)t.y / TILE_SIZE, t.waypoint_x,
                        t.waypoint_y, cell(map_grid, t.waypoint_x, t.waypoint_y));
            }
            longest_stall = std::max(longest_stall, length);
        }
    }
}

// Runs one match; returns the ticks run (a match stops at its first broken invariant).
// With --rematch every match is played to a goal (the larger total after a
// minute) and continued in rematches, as Return starts them on the end screen.
bool rematches;
int rematches_played;

long run_match(const soak_match &m, int ticks, int frame_every, int check_every, bool keys)
{
    snprintf(where, sizeof where, "%s %d seed %d light %06x cache %d%s", m.map, m.size, m.seed,
             m.hour_light, m.cache_size, keys ? " keys" : "");
    set_up_match(m);
    start_players(m.seed);
    shared_since_respawn = false;
    for (stall_watch &w : watches)
        w = {};
    int before = failures;
    check_invariants(false);
    int i;
    for (i = 1; i <= ticks && failures == before; i++) {
        if (keys)
            play_keys(i);
        run_tick();
        if (goal_winner() != GOAL_NO_WINNER) {
            draw_frame();
            start_rematch();
            rematches_played++;
            shared_since_respawn = false;
            for (stall_watch &w : watches)
                w = {};
            check_invariants(false);
            continue;
        }
        if (i % frame_every == 0)
            draw_frame();
        snprintf(where, sizeof where, "%s %d seed %d light %06x cache %d%s tick %d", m.map, m.size,
                 m.seed, m.hour_light, m.cache_size, keys ? " keys" : "", i);
        check_tanks(true);
        watch_stalls(i);
        if (i % check_every == 0)
            check_invariants(true);
    }
    memset((char *)key, 0, KEY_MAX);
    if (failures == before)
        check_invariants(true);
    return i - 1;
}

// Mean luminance of both views, 0..1, as the player sees them.
double view_luminance()
{
    double sum = 0;
    for (BITMAP *v : {left_view, right_view})
        for (int y = 0; y < v->h; y++)
            for (int x = 0; x < v->w; x++) {
                int c = getpixel(v, x, y);
                sum += 0.2126 * getr(c) + 0.7152 * getg(c) + 0.0722 * getb(c);
            }
    return sum / (255.0 * 2 * view_w * view_h);
}

// Two computer tanks on a generated map of 50 tiles, at 02:00 and at 14:00,
// one frame a second: prints the curves as ten-second buckets (min mean max).
void measure_brightness(int seconds, int seeds)
{
    const struct {
        const char *name;
        int light;
    } hours_probed[] = {{"02:00", 0x000000}, {"14:00", 0x808080}};
    for (int seed = 1; seed <= seeds; seed++) {
        for (const auto &h : hours_probed) {
            soak_match m = {"random", 50, seed, h.light, true, 0};
            snprintf(where, sizeof where, "brightness %s seed %d", h.name, seed);
            set_up_match(m);
            std::vector<double> curve;
            for (int i = 1; i <= seconds * 30; i++) {
                run_tick();
                if (i % 30 == 0) {
                    draw_frame();
                    curve.push_back(view_luminance());
                }
            }
            double all = 0;
            for (double v : curve)
                all += v;
            printf("brightness %s seed %d: mean %.3f over %d s, lost %d + %d tanks; by ten seconds:",
                   h.name, seed, all / curve.size(), seconds, tanks[0].tanks_lost, tanks[1].tanks_lost);
            for (size_t b = 0; b < curve.size(); b += 10) {
                size_t e = std::min(curve.size(), b + 10);
                double lo = 1, hi = 0, sum = 0;
                for (size_t i = b; i < e; i++) {
                    lo = std::min(lo, curve[i]);
                    hi = std::max(hi, curve[i]);
                    sum += curve[i];
                }
                printf(" %.2f/%.2f/%.2f", lo, sum / (e - b), hi);
            }
            printf("\n");
        }
    }
}

// How a recording is played back: what is drawn, lit and heard must not change the match.
struct playback {
    int depth;
    int frame_every;
    bool lighting;
    int cache_size;
    bool sound;
    int look, palette;
};

const playback playbacks[] = {
    {16, 1, true, 2048, true, LOOK_SPECIFIED, 0},
    {16, 7, false, 0, false, LOOK_SPECIFIED, 0},
    {15, 3, true, 0, false, LOOK_CLEAR, 1},
};

// Plays a recording as the game's window does, with frames, and checks its
// world digests and the invariants; returns the ticks run.
long run_replay(const char *path, const playback &p, int check_every)
{
    snprintf(where, sizeof where, "%s depth %d frames every %d lighting %d cache %d sound %d look %d",
             path, p.depth, p.frame_every, p.lighting, p.cache_size, p.sound, p.look);
    replay_data r;
    std::string message;
    if (!replay_read(path, &r, &message)) {
        fail("%s", message.c_str());
        return 0;
    }
    use_depth(p.depth);
    start_engine(p.cache_size);
    match_setup s = r.setup;
    s.lighting = p.lighting;
    begin_match(s);
    set_logic_rate(30);
    sound_enabled = p.sound;
    set_look(p.look);
    set_team_palette(p.palette);
    replay_feed(&r);
    replay_checker checker;
    checker.r = &r;
    int state = r.ticks ? REPLAY_GO_ON : REPLAY_FAULT;
    message = r.problem;
    while (state == REPLAY_GO_ON) {
        run_tick();
        if (tick_count % p.frame_every == 0)
            draw_frame();
        state = replay_check_tick(&checker, path, &message);
        if (tick_count % check_every == 0)
            check_invariants(true);
    }
    replay_feed(nullptr);
    sound_enabled = false;
    set_look(LOOK_SPECIFIED);
    set_team_palette(0);
    if (state != REPLAY_ENDED)
        fail("%s", message.c_str());
    return tick_count;
}

// Plays a recording to TICK at noon and at night and saves the frame of
// that tick in each look, as DIR/look<look>-<hour>.bmp: the pictures of
// docs/playing.md.  Only the light differs from the recording, which the world never sees.
void make_pictures(const char *path, int tick, const char *dir)
{
    const struct {
        const char *name;
        int r, g, b;
    } hours[] = {{"noon", 128, 128, 96}, {"night", 32, 32, 32}};
    for (const auto &hour : hours) {
        replay_data r;
        std::string message;
        if (!replay_read(path, &r, &message)) {
            fail("%s", message.c_str());
            return;
        }
        use_depth(16);
        start_engine(0);
        match_setup s = r.setup;
        s.lighting = true;
        s.ambient[0] = hour.r;
        s.ambient[1] = hour.g;
        s.ambient[2] = hour.b;
        begin_match(s);
        set_logic_rate(30);
        replay_feed(&r);
        while ((int)tick_count < tick && (int)tick_count < (int)r.ticks)
            run_tick();
        replay_feed(nullptr);
        fps_last = fps_total = 60;
        fps_seconds = 1;
        for (int look : {LOOK_SPECIFIED, LOOK_CLEAR}) {
            set_look(look);
            draw_frame();
            std::string out = std::string(dir) + "/look" + std::to_string(look) + "-" + hour.name + ".bmp";
            if (save_bitmap(out.c_str(), back_buffer, nullptr) != 0)
                fail("cannot write %s", out.c_str());
        }
        set_look(LOOK_SPECIFIED);
    }
}

void usage()
{
    fprintf(stderr,
            "usage: quarrix_soak [--ticks N] [--seeds N] [--sizes a,b,...] [--no-image]\n"
            "                    [--check-every N] [--keys] [--brightness SECONDS]\n"
            "                    [--rematch] [--replay FILE ...] [--pictures FILE TICK DIR]\n"
            "  runs matches of two computer tanks on generated maps of each size and on\n"
            "  data/default.bmp, for seeds 1..N, N ticks each (defaults: 2000 ticks, 1 seed,\n"
            "  sizes 10,50,200); the tanks are checked every tick, the whole world every\n"
            "  N ticks (300).  --keys also holds random keys for both tanks in spells.\n"
            "  --rematch plays each match to a goal (the larger total after a minute)\n"
            "  and goes on in rematches on new maps of the same kind.\n"
            "  --brightness prints the views' mean luminance at 02:00 and 14:00 instead.\n"
            "  --replay FILE: instead plays each recording three ways (frames every 1, 7\n"
            "  and 3 ticks; lighting on and off; cache on and off; sound on and off; 16\n"
            "  and 15 bits; the specified look and the clear look), checking that every\n"
            "  world digest matches.\n"
            "  --pictures FILE TICK DIR: plays the recording to TICK at noon and at night\n"
            "  and saves that frame in both looks into DIR (the pictures of docs/playing.md).\n");
}

} // namespace

int main(int argc, char **argv)
{
    int ticks = 2000, seeds = 1, check_every = 300, brightness = 0, picture_tick = 0;
    const char *picture_recording = nullptr, *picture_dir = nullptr;
    bool image = true, keys = false;
    std::vector<int> sizes = {10, 50, 200};
    std::vector<const char *> replays;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--ticks") && i + 1 < argc)
            ticks = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seeds") && i + 1 < argc)
            seeds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--check-every") && i + 1 < argc)
            check_every = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--replay") && i + 1 < argc)
            replays.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--pictures") && i + 3 < argc) {
            picture_recording = argv[++i];
            picture_tick = atoi(argv[++i]);
            picture_dir = argv[++i];
        }
        else if (!strcmp(argv[i], "--no-image"))
            image = false;
        else if (!strcmp(argv[i], "--keys"))
            keys = true;
        else if (!strcmp(argv[i], "--rematch"))
            rematches = true;
        else if (!strcmp(argv[i], "--brightness") && i + 1 < argc)
            brightness = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--sizes") && i + 1 < argc) {
            sizes.clear();
            for (char *s = strtok(argv[++i], ","); s; s = strtok(nullptr, ","))
                sizes.push_back(atoi(s));
        } else {
            usage();
            return 2;
        }
    }
    if (ticks < 1 || seeds < 1 || check_every < 1 || sizes.empty()) {
        usage();
        return 2;
    }

    set_up_once();
    if (rematches) {
        soak_goal.goal = GOAL_TIME;
        soak_goal.minutes = 1;
    }
    if (picture_recording) {
        make_pictures(picture_recording, picture_tick, picture_dir);
        return failures ? 1 : 0;
    }
    if (brightness > 0) {
        measure_brightness(brightness, seeds);
        return 0;
    }
    if (!replays.empty()) {
        auto start = std::chrono::steady_clock::now();
        long total = 0;
        for (const char *path : replays)
            for (const playback &p : playbacks)
                total += run_replay(path, p, check_every);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("soak: %zu recordings played %zu ways, %ld ticks in %.1f s, %d failures\n",
               replays.size(), sizeof playbacks / sizeof playbacks[0], total, seconds, failures);
        return failures ? 1 : 0;
    }
    std::string default_map = std::string(QUARRIX_DATA_DIR) + "/default.bmp";
    auto start = std::chrono::steady_clock::now();
    long total = 0;
    int n = 0;
    for (int seed = 1; seed <= seeds; seed++) {
        std::vector<soak_match> matches;
        for (int size : sizes)
            matches.push_back({"random", size, seed, 0, true, 0});
        if (image)
            matches.push_back({default_map.c_str(), 0, seed, 0, true, 0});
        for (soak_match &m : matches) {
            const int *h = hours[n % 4];
            m.hour_light = h[0] << 16 | h[1] << 8 | h[2];
            m.lighting = n % 4 != 3;
            if (!m.lighting)
                m.hour_light = 0x808080;
            m.cache_size = n % 2 ? 2048 : 0;
            n++;
            total += run_match(m, ticks, 5, check_every, keys);
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("soak: %d matches, %ld ticks in %.1f s, %d failures; %d stalls of 10 s or more, longest %d ticks\n",
           n, total, seconds, failures, stalls, longest_stall);
    if (rematches)
        printf("soak: %d rematches\n", rematches_played);
    return failures ? 1 : 0;
}
