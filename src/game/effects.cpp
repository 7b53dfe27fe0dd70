// Smoke, rings, fires and positional sound.
#include <math.h>
#include <stdlib.h>

#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

/*
 * Smoke puffs rise one pixel a tick, wobble sideways and grow to their
 * size; puffs far from both tanks are never made, since nobody would see
 * them.  Rings grow and fade out over 64 ticks.  A fire burns on a tile
 * until it goes out at random (1 in 512 per tick), chars the vegetation it
 * starts on (the terrain list's burn column says what burns and into what)
 * and hurts whatever stands in its tile every third tick.
 * Sounds are placed between two listeners at the centres of the two views:
 * the louder listener sets the volume and the difference sets the pan.
 */

#define SMOKE_RANGE 320
#define SOUND_RANGE 512

static int sound_volume = MAX_VOLUME;

bool sound_enabled = false;
DATAFILE *sample_data;
int sample_frequency = 1000;

SAMPLE *game_sample(int n)
{
    if (!sound_enabled || !sample_data || n < 0)
        return nullptr;
    for (int i = 0; i <= n; i++)
        if (sample_data[i].type == DAT_END)
            return nullptr;
    if (sample_data[n].type != DAT_SAMPLE)
        return nullptr;
    return static_cast<SAMPLE *>(sample_data[n].dat);
}

void set_sound_volume(int v)
{
    sound_volume = v < 0 ? 0 : v > MAX_VOLUME ? MAX_VOLUME : v;
}

void play_game_sample(int n, int volume, int pan)
{
    if (!sound_enabled)
        return;
    SAMPLE *s = game_sample(n);
    if (s)
        play_sample(s, volume * sound_volume / MAX_VOLUME, pan, sample_frequency, 0);
}

static bool near_a_tank(int x, int y)
{
    for (int i = 0; i < 2; i++) {
        double dx = x - tanks[i].x, dy = y - tanks[i].y;
        if (dx * dx + dy * dy <= (double)SMOKE_RANGE * SMOKE_RANGE)
            return true;
    }
    return false;
}

void spawn_smoke(int32_t x, int32_t y, int16_t max_size, int16_t growth, int32_t colour, int life)
{
    if (life < 6 || life > 255 || !near_a_tank(x, y))
        return;
    for (int i = MAX_SMOKE - 1; i >= 0; i--) {
        smoke_puff *p = &smoke_puffs[i];
        if (p->active)
            continue;
        p->x = x;
        p->y = y;
        p->size = 1;
        p->max_size = max_size;
        p->growth = growth;
        p->colour = colour;
        p->life = life;
        p->active = 255;
        return;
    }
}

void update_smoke()
{
    for (int i = MAX_SMOKE - 1; i >= 0; i--) {
        smoke_puff *p = &smoke_puffs[i];
        if (!p->active)
            continue;
        p->x += rand() % 3 - 1;
        p->size += p->growth;
        p->y -= 1;
        if (p->size > p->max_size) {
            p->size = p->max_size;
            p->growth = 0;
        }
        p->life--;
        if (p->life < 1 || p->y < -p->size || p->x > map_w_px + p->size)
            p->active = 0;
    }
}

void spawn_ring(int32_t x, int32_t y, int32_t growth, int32_t colour, int sound)
{
    int i = MAX_RINGS - 1;
    while (i >= 0 && rings[i].active)
        i--;
    if (i < 0)
        return;
    ring *r = &rings[i];
    r->x = x;
    r->y = y;
    r->growth = growth;
    r->colour = colour;
    r->radius = 1;
    r->intensity = 255;
    r->active = 255;

    if (sound_enabled && sound >= 0) {
        int pan, volume;
        positional_sound(&pan, &volume, x, y, SOUND_RANGE);
        if (volume > 0)
            play_game_sample(sound == 0 ? SAMPLE_WADING : SAMPLE_SPLASH, volume, pan);
    }
}

void update_rings()
{
    for (int i = MAX_RINGS - 1; i >= 0; i--) {
        ring *r = &rings[i];
        if (!r->active)
            continue;
        r->radius += r->growth;
        r->intensity -= 4;
        if (r->intensity < 1)
            r->active = 0;
    }
}

void start_fire(int32_t x, int32_t y)
{
    int slot = MAX_FIRES - 1;
    while (slot >= 0 && fires[slot].active)
        slot--;
    if (slot < 0 || x < 0 || y < 0 || x >= map_w_px || y >= map_h_px)
        return;
    int tx = x / TILE_SIZE, ty = y / TILE_SIZE;
    for (int i = 0; i < MAX_FIRES; i++)
        if (fires[i].active && fires[i].x / TILE_SIZE == tx && fires[i].y / TILE_SIZE == ty)
            return;

    int code = getpixel(map_grid, tx, ty);
    if (code == TERRAIN_TANK0 || code == TERRAIN_TANK1) {
        // A tank standing in water does not make the water burn.
        tank *t = &tanks[code];
        if (terrain_fireproof(t->ground))
            return;
        t->ground = terrain_burnt(t->ground);
    } else if (terrain_fireproof(code)) {
        return;
    } else if (terrain_burnt(code) != code) {
        putpixel(map_grid, tx, ty, terrain_burnt(code));
    }

    fire *f = &fires[slot];
    f->x = x;
    f->y = y;
    f->frame = 0;
    f->active = 255;
}

void update_fires()
{
    for (int i = MAX_FIRES - 1; i >= 0; i--) {
        fire *f = &fires[i];
        if (!f->active)
            continue;
        f->frame = (f->frame + 1) % 256;
        // A fire that goes out still burns for the rest of this tick.
        if ((rand() & 511) == 0)
            f->active = 0;
        if (tick_count % 3 != 0)
            continue;
        int tx = f->x / TILE_SIZE, ty = f->y / TILE_SIZE;
        int code = getpixel(map_grid, tx, ty);
        if (code == TERRAIN_TANK0 || code == TERRAIN_TANK1) {
            tanks[code].strength--;
        } else if (code == TERRAIN_TURRET && turret_index_grid) {
            int index = getpixel(turret_index_grid, tx, ty) - 1;
            if (index >= 0 && index < MAX_TURRETS && turrets[index].alive) {
                turrets[index].hp--;
                turrets[index].damaged = 255;
            }
        }
    }
}

int volume_by_distance(int x1, int y1, int x2, int y2, int range)
{
    double dx = x2 - x1, dy = y2 - y1;
    long v = range - (long)sqrt(dx * dx + dy * dy);
    if (v < 0)
        return 0;
    if (v > 255)
        return 255;
    return (int)v;
}

void positional_sound(int *pan, int *volume, int x, int y, int range)
{
    const view *l = &views[0], *r = &views[1];
    int left = volume_by_distance(l->cam_x + view_w / 2, l->cam_y + view_h / 2, x, y, range);
    int right = volume_by_distance(r->cam_x + view_w / 2, r->cam_y + view_h / 2, x, y, range);
    *volume = left > right ? left : right;
    *pan = (right - left) / 2 + 128;
}
