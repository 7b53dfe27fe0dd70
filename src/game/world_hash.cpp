// World digest: one 64-bit number for everything the next ticks depend on.
#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

#include <string.h>

/*
 * A 64-bit FNV-1a hash over the game clock, both grids, every record in use
 * of every pool, the tanks' computer-driver state with their distance maps
 * and the rising turret.  Fields are fed one by one, never whole records, so
 * padding and pointers do not count.  Colours are fed in one canonical form:
 * the match palette and the smoke greys are packed for the screen, whose
 * depth (15 or 16 bits) and channel order differ between machines, and the
 * game only ever compares them with each other, so a 15-bit and a 16-bit run
 * of one match hash alike.  The teams' colours are fed from the team list,
 * whatever colours the teams are drawn in.  Left out are the message lists, the cameras and
 * the light map: they follow the screen size, the sound and the lighting
 * switch, and steer only what is seen and heard.
 */

struct digest {
    uint64_t h;
};

static void feed(digest *d, const void *data, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint64_t h = d->h;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    d->h = h;
}

static void feed_int(digest *d, int32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    feed(d, b, 4);
}

static void feed_float(digest *d, float f)
{
    int32_t v;
    memcpy(&v, &f, 4);
    feed_int(d, v);
}

// Red, green and blue at 5 bits each, as makecol was given them (>> 3),
// whatever the depth and channel order of the colour.
static void feed_colour(digest *d, int c)
{
    int r, g, b;
    switch (get_color_depth()) {
    case 15:
        r = c >> _rgb_r_shift_15 & 31;
        g = c >> _rgb_g_shift_15 & 31;
        b = c >> _rgb_b_shift_15 & 31;
        break;
    case 16:
        r = c >> _rgb_r_shift_16 & 31;
        g = (c >> _rgb_g_shift_16 & 63) >> 1;
        b = c >> _rgb_b_shift_16 & 31;
        break;
    default:
        r = getr(c) >> 3;
        g = getg(c) >> 3;
        b = getb(c) >> 3;
        break;
    }
    feed_int(d, r << 10 | g << 5 | b);
}

// A team's colour in the same form, as the team list gives it: how the
// teams are shown does not count.
static void feed_team_colour(digest *d, int c)
{
    feed_int(d, colour_r(c) >> 3 << 10 | colour_g(c) >> 3 << 5 | colour_b(c) >> 3);
}

static void feed_grid8(digest *d, BITMAP *b)
{
    if (!b) {
        feed_int(d, -1);
        return;
    }
    feed_int(d, b->w);
    feed_int(d, b->h);
    for (int y = 0; y < b->h; y++)
        feed(d, b->line[y], b->w);
}

static void feed_tank(digest *d, const tank *t)
{
    const float floats[] = {t->x, t->y, t->vx, t->vy, t->spawn_x, t->spawn_y,
                            t->gun_angle, t->hull_angle, t->aim_x, t->aim_y};
    for (float f : floats)
        feed_float(d, f);
    const int32_t ints[] = {t->strength, t->barrel, t->muzzle_x, t->muzzle_y, t->speed,
                            t->idle_countdown, t->alive, t->light_key_held, t->headlight,
                            t->auto_fire, t->ground, t->control, t->damage_dealt, t->tanks_lost,
                            t->ai_state, t->black_list_size, t->repair_mode, t->waypoint_x,
                            t->waypoint_y, t->target_hostile};
    for (int32_t v : ints)
        feed_int(d, v);
    for (const point32 &p : t->corner) {
        feed_int(d, p.x);
        feed_int(d, p.y);
    }
    feed_team_colour(d, team_facts_of(tank_team(t)).look.colour);
    feed_team_colour(d, team_facts_of(tank_team(t)).look.shade);
    for (int i = 0; i < t->black_list_size && i < BLACK_LIST_SIZE; i++) {
        const black_list_entry &e = t->black_list[i];
        const int32_t entry[] = {e.turret, e.tile_x, e.tile_y, e.cost};
        for (int32_t v : entry)
            feed_int(d, v);
    }
    feed_grid8(d, t->distance_map);
}

static void feed_turret(digest *d, const turret *t)
{
    const int32_t ints[] = {t->alive, t->x, t->y, t->muzzle_x, t->muzzle_y, t->side_a,
                            t->side_b, t->reload, t->hp, t->build_link, t->progress,
                            t->aimed_by, t->damaged, t->hit_timer, t->ground};
    for (int32_t v : ints)
        feed_int(d, v);
    feed_team_colour(d, team_facts_of(turret_team(t)).look.colour);
    feed_float(d, t->gun_angle);
    feed_float(d, t->scan_angle);
}

uint64_t hash_world()
{
    digest d = {14695981039346656037ull};
    feed_int(&d, (int32_t)tick_count);

    feed_grid8(&d, map_grid);
    if (turret_index_grid) {
        for (int y = 0; y < turret_index_grid->h; y++)
            for (int x = 0; x < turret_index_grid->w; x++)
                feed_int(&d, ((const uint16_t *)turret_index_grid->line[y])[x]);
    }

    for (const tank &t : tanks)
        feed_tank(&d, &t);

    feed_int(&d, turret_count);
    for (int i = 0; i < turret_count && i < MAX_TURRETS; i++)
        feed_turret(&d, &turrets[i]);
    // A rising turret's progress means nothing once it has risen.
    int progress;
    bool lost;
    int rising = rising_turret(&progress, &lost);
    feed_int(&d, rising);
    if (rising >= 0) {
        feed_int(&d, progress);
        feed_int(&d, lost);
    }

    for (int i = 0; i < MAX_SHELLS; i++) {
        const shell &s = shells[i];
        if (!s.active)
            continue;
        feed_int(&d, i);
        const float f[] = {s.x, s.y, s.dx, s.dy};
        for (float v : f)
            feed_float(&d, v);
        feed_int(&d, s.steps_left);
        feed_int(&d, s.owner);
        feed_int(&d, s.source);
    }
    for (int i = 0; i < MAX_EXPLOSIONS; i++) {
        const explosion &e = explosions[i];
        if (!e.active)
            continue;
        feed_int(&d, i);
        const float f[] = {e.x, e.y, e.vx, e.vy};
        for (float v : f)
            feed_float(&d, v);
        feed_int(&d, e.age);
        feed_int(&d, e.hissed);
        feed_int(&d, e.owner);
    }
    for (int i = 0; i < MAX_SMOKE; i++) {
        const smoke_puff &p = smoke_puffs[i];
        if (!p.active)
            continue;
        const int32_t v[] = {i, p.x, p.y, p.size, p.max_size, p.life, p.growth};
        for (int32_t x : v)
            feed_int(&d, x);
        feed_colour(&d, p.colour);
    }
    for (int i = 0; i < MAX_RINGS; i++) {
        const ring &r = rings[i];
        if (!r.active)
            continue;
        const int32_t v[] = {i, r.x, r.y, r.growth, r.radius, r.intensity};
        for (int32_t x : v)
            feed_int(&d, x);
        feed_colour(&d, r.colour);
    }
    for (int i = 0; i < MAX_FIRES; i++) {
        const fire &f = fires[i];
        if (!f.active)
            continue;
        const int32_t v[] = {i, f.x, f.y, f.frame};
        for (int32_t x : v)
            feed_int(&d, x);
    }
    return d.h;
}
