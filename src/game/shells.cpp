// Shells, explosions and damage.
#include <math.h>
#include <stdlib.h>

#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

/*
 * A shell walks its line one pixel at a time, 30 steps a tick, and bursts
 * on the first blocked tile or when its range runs out; a tank's own shell
 * passes through the cell its tank stands in.  Over water a burst is only a
 * splash; what a burst does to the ground is the terrain list's (scar,
 * splash).  Explosions do all the weapon damage: during their first ten
 * updates they take 10, 9, ... 1 points from whatever marker the map shows
 * in their cell, so a tank that drives out of the burning cell escapes the
 * rest.  Damage to tanks is scaled by the two tanks' losses, so the side
 * that has been destroyed more often takes less and deals more.
 */

#define SHELL_STEPS_PER_TICK 30
#define EXPLOSION_AGE_LIMIT 29
#define DAMAGE_TICKS 10
#define STEAM_TICKS 16
#define SOUND_RANGE 512

int spawn_shell(int32_t x, int32_t y, float angle, int32_t steps, int16_t owner, int32_t source)
{
    for (int i = MAX_SHELLS - 1; i >= 0; i--) {
        shell *s = &shells[i];
        if (s->active)
            continue;
        s->x = x;
        s->y = y;
        s->dx = cosf(angle);
        s->dy = sinf(angle);
        s->steps_left = steps;
        s->owner = owner;
        s->source = source;
        s->active = 255;
        return i;
    }
    return -1;
}

void spawn_explosion(float x, float y, float vx, float vy, int16_t owner, int32_t sound)
{
    int i = MAX_EXPLOSIONS - 1;
    while (i >= 0 && explosions[i].active)
        i--;
    if (i < 0)
        return;
    explosion *e = &explosions[i];
    e->x = x;
    e->y = y;
    e->vx = vx;
    e->vy = vy;
    e->owner = owner;
    e->age = 0;
    e->hissed = 0;
    e->active = 255;

    if (sound_enabled && sound >= 0) {
        int pan, volume;
        positional_sound(&pan, &volume, (int)x, (int)y, SOUND_RANGE);
        if (volume > 0 && sound < 3)
            play_game_sample(SAMPLE_EXPLOSION + sound, volume, pan);
    }
}

static void burst(shell *s, int code)
{
    s->active = 0;
    if (terrain_splashes(code)) {
        spawn_ring((int)s->x, (int)s->y, 1, colour_light_blue, 1);
        return;
    }
    spawn_explosion(s->x, s->y, 10 * s->dx, 10 * s->dy, s->owner, rand() % 3);
    if (s->owner >= 0 && s->source == -1 && (rand() & 7) == 0) {
        float a = (rand() % 361) * (float)M_PI / 180;
        int d = rand() % 21;
        float ox = d * cosf(a) - s->dx, oy = d * sinf(a) - s->dy;
        spawn_explosion(s->x + ox, s->y + oy, ox, oy, s->owner, -1);
    }
}

void update_shells()
{
    for (int i = MAX_SHELLS - 1; i >= 0; i--) {
        shell *s = &shells[i];
        if (!s->active)
            continue;
        for (int step = 0; step < SHELL_STEPS_PER_TICK; step++) {
            if (!(s->x > 0 && s->x < map_w_px && s->y > 0 && s->y < map_h_px)) {
                s->active = 0;
                break;
            }
            int code = getpixel(map_grid, (int)s->x / TILE_SIZE, (int)s->y / TILE_SIZE);
            bool own_tank = s->source == -1 && code == s->owner;
            if (!terrain_open(code) && !own_tank) {
                burst(s, code);
                break;
            }
            if (s->steps_left < 1) {
                burst(s, code);
                break;
            }
            s->x += s->dx;
            s->y += s->dy;
            s->steps_left--;
        }
    }
}

// Takes this tick's damage from whatever stands in the explosion's cell.
static void hurt(explosion *e, int code, int tx, int ty)
{
    int d = DAMAGE_TICKS - e->age;
    if (code == TERRAIN_TANK0 || code == TERRAIN_TANK1) {
        tank *victim = &tanks[code];
        const tank *other = &tanks[1 - code];
        if (abs((int)victim->x - (int)e->x) < 32 && abs((int)victim->y - (int)e->y) < 32) {
            d = d * (other->tanks_lost + 1) / (victim->tanks_lost + 1);
            victim->strength -= d;
            goal_note_tank_hit(code, e->owner);
            if (e->owner >= 0 && e->owner < 2)
                tanks[e->owner].damage_dealt += d;
        }
    } else if (code == TERRAIN_TURRET && turret_index_grid) {
        // A cell without a live turret behind it takes no damage.
        int index = getpixel(turret_index_grid, tx, ty) - 1;
        if (index < 0 || index >= MAX_TURRETS || !turrets[index].alive)
            return;
        turrets[index].hp -= d;
        turrets[index].hit_timer = 128;
        goal_note_turret_hit(index, e->owner);
        if (e->owner >= 0 && e->owner < 2)
            tanks[e->owner].damage_dealt += d;
    }
}

void update_explosions()
{
    for (int i = MAX_EXPLOSIONS - 1; i >= 0; i--) {
        explosion *e = &explosions[i];
        if (!e->active)
            continue;

        bool inside = e->x >= 0 && e->x < map_w_px && e->y >= 0 && e->y < map_h_px;
        int tx = (int)e->x / TILE_SIZE, ty = (int)e->y / TILE_SIZE;
        int code = inside ? getpixel(map_grid, tx, ty) : -1;
        if (!terrain_open(code))
            e->vx = e->vy = 0;

        if ((rand() & 511) == 0)
            start_fire((int)e->x, (int)e->y);

        e->vx *= 0.9f;
        e->vy *= 0.9f;

        if (inside && e->age < DAMAGE_TICKS) {
            if (e->age == 0) {
                if (code == TERRAIN_TANK0 || code == TERRAIN_TANK1)
                    tanks[code].ground = terrain_scarred(tanks[code].ground);
                else if (terrain_scarred(code) != code)
                    putpixel(map_grid, tx, ty, terrain_scarred(code));
            }
            hurt(e, code, tx, ty);
        }

        if (terrain_splashes(code) && e->age < STEAM_TICKS) {
            // The hiss is only heard: its choice of sample comes from the
            // sound's own generator and the flag is set with sound off too,
            // so the match goes the same way with or without sound.
            if (e->age > 4 && !e->hissed) {
                if (sound_enabled) {
                    int pan, volume;
                    positional_sound(&pan, &volume, (int)e->x, (int)e->y, SOUND_RANGE);
                    if (volume > 0)
                        play_game_sample(SAMPLE_HISS + (cosmetic_rand() & 1), volume, pan);
                }
                e->hissed = 255;
            }
            if (tick_count % 2 == 1) {
                int v = rand() % 129 + 127;
                int m = 61 - 2 * e->age;
                int sx = (int)e->x + rand() % m - rand() % m;
                int sy = (int)e->y + rand() % m - rand() % m;
                int16_t max_size = rand() % 16 + 10;
                spawn_smoke(sx, sy, max_size, 1, makecol(v, v, v), 96);
            }
        }

        e->x += e->vx;
        e->y += e->vy;
        e->age++;
        if (e->age > EXPLOSION_AGE_LIMIT)
            e->active = 0;
    }
}
