// World entities: the pools, the sides, the match palette, the match set-up and the world's tick.
#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

#include <cmath>
#include <cstdlib>

// Indexed by side: init_match gives tanks[0] TEAM_RED and tanks[1] TEAM_BLUE, so a team number
// also picks its tank.
tank tanks[2];
turret turrets[MAX_TURRETS];
// The slots 0 to turret_count - 1 that spawn_map_things filled, in map order; every slot from
// turret_count up is dead after a spawn.
int turret_count;
shell shells[MAX_SHELLS];
explosion explosions[MAX_EXPLOSIONS];
smoke_puff smoke_puffs[MAX_SMOKE];
ring rings[MAX_RINGS];
fire fires[MAX_FIRES];
view views[2];
BITMAP *turret_index_grid;
bool light_flash_requested;

int colour_white, colour_grey, colour_light_blue;

static int palette = 0;

void set_team_palette(int p)
{
    // Any nonzero setting becomes 1, so palette is only ever 0 or 1.
    palette = p != 0 ? 1 : 0;
}

int team_palette()
{
    return palette;
}

const team_look &team_look_of(int team)
{
    return palette ? team_facts_of(team).second : team_facts_of(team).look;
}

static int screen_colour(int c)
{
    // makecol works in the current colour depth, so these colours are only right after the
    // screen's depth is set.
    return makecol(colour_r(c), colour_g(c), colour_b(c));
}

int team_colour(int team)
{
    return screen_colour(team_look_of(team).colour);
}

int team_shade_colour(int team)
{
    return screen_colour(team_look_of(team).shade);
}

int team_text_colour(int team)
{
    return screen_colour(team_look_of(team).text);
}

int team_smoke_colour(int team)
{
    // Reads the first look directly, so the smoke is the same whichever palette is set.
    return screen_colour(team_facts_of(team).look.shade);
}

int tank_team(const tank *t)
{
    return t->team;
}

// Red is (side_a 1, side_b 2), blue (0, 1), neutral (0, 2).
void turret_set_side(turret *t, int team)
{
    if (team == TEAM_RED) {
        t->side_a = 1;
        t->side_b = 2;
    } else if (team == TEAM_BLUE) {
        t->side_a = 0;
        t->side_b = 1;
    } else {
        t->side_a = 0;
        t->side_b = 2;
    }
}

// Every turret a map can list has a slot.
static_assert(MAX_MAP_TURRETS <= MAX_TURRETS, "more map turrets than turret slots");

// The team of a turret thing, from the list of map marks.
static int thing_team(int kind)
{
// Expands to one test per mark in the list; a kind the list doesn't name falls through to neutral.
#define MARK_TEAM(name, team, tank) \
    if (kind == THING_##name)       \
        return TEAM_##team;
    MAP_MARK_LIST(MARK_TEAM)
#undef MARK_TEAM
    return TEAM_NEUTRAL;
}

void spawn_map_things()
{
    // Made anew for every map, with the map's size; tests build many.
    if (turret_index_grid)
        destroy_bitmap(turret_index_grid);
    // One pixel per tile, 16 bits deep so slot + 1 can reach 256; an 8-bit grid could not hold the
    // last slot.
    turret_index_grid = create_bitmap_ex(16, map_w, map_h);
    if (!turret_index_grid)
        fatal_exit("Damn, not enough memory.\n");
    // Zero means no turret, so the grid must start cleared.
    clear_bitmap(turret_index_grid);

    for (int i = 0; i < MAX_TURRETS; i++)
        turrets[i].alive = 0;
    turret_count = 0;
    for (int i = 0; i < map_thing_count; i++) {
        const map_thing &m = map_things[i];
        int x = m.tile_x * TILE_SIZE + TILE_SIZE / 2, y = m.tile_y * TILE_SIZE + TILE_SIZE / 2;
        int start = thing_start_tank(m.kind);
        // A start mark places a tank and takes no turret slot.
        if (start >= 0) {
            tanks[start].x = x;
            tanks[start].y = y;
            continue;
        }
        turret *t = &turrets[turret_count];
        t->x = x;
        t->y = y;
        turret_set_side(t, thing_team(m.kind));
        t->alive = 255;
        // Stored as slot + 1, so slot 0 writes 1 and readers subtract 1, leaving 0 for an empty
        // tile.
        putpixel(turret_index_grid, m.tile_x, m.tile_y, turret_count + 1);
        turret_count++;
    }
}

void compute_match_palette()
{
    colour_white = makecol(255, 255, 255);
    colour_grey = makecol(128, 128, 128);
    colour_light_blue = makecol(64, 64, 255);
}

static float wrap_angle(float a)
{
    // atan2f gives -pi..pi; a negative angle gains 2pi, so -pi/2 becomes 3pi/2 and the result lies
    // in 0..2pi.
    return a < 0 ? a + 2 * (float)M_PI : a;
}

static void set_up_tank(int i)
{
    tank *t = &tanks[i];
    view *v = &views[i];

    for (int m = 0; m < MAX_MESSAGES; m++) {
        // Freed and nulled so a later set-up of the same view neither leaks nor frees twice.
        free(v->messages[m]);
        v->messages[m] = nullptr;
    }
    v->message_timer = 0;

    t->spawn_x = t->x;
    t->spawn_y = t->y;
    t->vx = t->vy = 0;
    t->barrel = 20;
    t->gun_angle = t->hull_angle;
    t->aim_x = t->x;
    t->aim_y = t->y;
    // The muzzle sits barrel (20) pixels along the gun: at x 100 and angle 0, muzzle_x is 120.
    t->muzzle_x = (int)(t->x + t->barrel * cosf(t->gun_angle));
    t->muzzle_y = (int)(t->y + t->barrel * sinf(t->gun_angle));
    t->alive = 255;
    t->speed = 0;
    t->strength = 512;
    // The terrain code under the tank, read from the map grid before the tank moves.
    t->ground = (uint8_t)getpixel(map_grid, (int)t->x / TILE_SIZE, (int)t->y / TILE_SIZE);
    t->headlight = 255;
    t->light_key_held = 0;
    t->auto_fire = 0;
    t->control = 0;
    t->idle_countdown = 32;
    t->damage_dealt = 0;
    t->tanks_lost = 0;
    t->ai_state = 0;
    t->black_list_size = 0;
    t->repair_mode = 0;
    t->waypoint_x = t->waypoint_y = 0;
    t->target_hostile = 0;

    // The camera is placed last, once the tank's position is final.
    place_camera(i);
}

void init_match()
{
    spawn_map_things();
    compute_match_palette();

    tank *red = &tanks[0], *blue = &tanks[1];
    // Each tank starts facing the other; this needs spawn_map_things to have set both positions
    // first.
    red->hull_angle = wrap_angle(atan2f(blue->y - red->y, blue->x - red->x));
    blue->hull_angle = wrap_angle(atan2f(red->y - blue->y, red->x - blue->x));
    red->team = TEAM_RED;
    blue->team = TEAM_BLUE;
    // Set up after the hull angles, since set_up_tank copies hull_angle into gun_angle.
    set_up_tank(0);
    set_up_tank(1);

    for (int i = 0; i < MAX_TURRETS; i++) {
        turret *t = &turrets[i];
        // Passing a turret's own team back through turret_set_side rewrites its side codes to the
        // fixed pair of that team.
        turret_set_side(t, turret_team(t));
        t->hit_timer = 0;
        t->progress = 100;
        t->reload = 23;
        t->hp = 256;
        // The C library's rand() may reach beyond 32767; keep the low 15 bits.
        t->gun_angle = t->scan_angle = (rand() % 32768) * 2.0f / 32767 * (float)M_PI;
        t->muzzle_x = t->x + (int)(t->reload * cosf(t->gun_angle));
        t->muzzle_y = t->y + (int)(t->reload * sinf(t->gun_angle));
        t->build_link = -1;
        // A destroyed map turret always leaves a wreck, even on water.
        t->ground = 0;
        t->damaged = 0;
        t->aimed_by = 255;
    }

    for (int i = 0; i < MAX_SHELLS; i++)
        shells[i].active = 0;
    for (int i = 0; i < MAX_EXPLOSIONS; i++)
        explosions[i].active = 0;
    for (int i = 0; i < MAX_SMOKE; i++)
        smoke_puffs[i].active = 0;
    for (int i = 0; i < MAX_RINGS; i++)
        rings[i].active = 0;
    for (int i = 0; i < MAX_FIRES; i++)
        fires[i].active = 0;
    // Called last, because the goal snapshots every turret and each tank's tanks_lost as they now
    // stand.
    goal_start_match();
}

void update_world()
{
    update_shells();
    update_explosions();
    update_smoke();
    update_rings();
    update_fires();
    update_turrets();
    update_tanks();
}
