// Light map pass and light sprites.
#include "lighting/lighting_local.h"

#include <allegro/internal/aintern.h>
#include <math.h>

#include "game/game.h"
#include "system/system.h"
#include "map/map.h"

/*
 * The light map is a persistent 24-bit picture with one pixel per tile that
 * is changed in place on every second tick, never rebuilt.  Lights are
 * painted into it with translucent drawing: headlight beams cell by cell
 * with the lighten blender (strength halving every three cells, stopped by
 * walls and the map edge), round light sprites for the tanks, turrets and
 * fires, and the library's additive blender for young explosions (small
 * discs, as that blender has no ceiling but white).  Then the
 * neighbourhood of each view is pulled a step toward the ambient light with
 * the darken blender and smoothed, so light fades out slowly after its
 * source has gone.  Light painted far from both views is neither faded nor
 * smoothed until a view comes near; in exchange the pass costs the same on
 * every map size.
 */

BITMAP *light_map;
int ambient_light;
bool lighting_enabled = true;
BITMAP *fire_light;
BITMAP *explosion_lights[30];
BITMAP *red_light;
BITMAP *green_light;
BITMAP *blue_light;
// A fifth of the flash's size: explosion light is added with no ceiling and
// fades only a few per cent per pass, so discs as wide as the views (25
// tiles) lit whole views beyond daylight at any hour after a few shots.
// Discs the size of the glows light the blast's surroundings and fade
// within seconds.
const int explosion_light_radius[30] = {5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2,
                                        2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

#define BEAM_LENGTH 24
#define SIDE_LIGHT_RADIUS 5
#define FIRE_LIGHT_RADIUS 12
// How far beyond a view turrets still glow, in pixels.
#define GLOW_MARGIN 160
// Views nearer than this (in pixels, on both sides) share one smoothed area without an outline.
#define OUTLINE_GAP 128

// Origin tile of the beam being traced by headlight_ray.
static int ray_origin_x, ray_origin_y;

BITMAP *make_light_sprite(int radius, int red, int green, int blue)
{
    // A radius of 0 or less gives no light: a single transparent pixel, so
    // the sprite still exists and draws nothing.
    if (radius <= 0) {
        BITMAP *empty = create_bitmap_ex(24, 1, 1);
        if (empty)
            putpixel(empty, 0, 0, MASK_COLOR_24);
        return empty;
    }

    BITMAP *bmp = create_bitmap_ex(24, 2 * radius, 2 * radius);
    if (!bmp)
        return nullptr;

    float inverse = (float)(1.0 / radius);
    for (int y = 0; y < 2 * radius; y++) {
        for (int x = 0; x < 2 * radius; x++) {
            int d = (int)sqrt((double)((x - radius) * (x - radius) + (y - radius) * (y - radius)));
            float f = (float)(radius - d) * inverse;
            if (f < 0.0f)
                f = 0.0f;
            if (f > 1.0f)
                f = 1.0f;
            int c = makecol24((int)(f * red), (int)(f * green), (int)(f * blue));
            if (c == 0)
                c = MASK_COLOR_24;
            putpixel(bmp, x, y, c);
        }
    }
    return bmp;
}

// The glow of a team's tank and turrets, in the team's light tint.
static BITMAP *make_team_light(int team)
{
    int c = team_look_of(team).light;
    return make_light_sprite(SIDE_LIGHT_RADIUS, colour_r(c), colour_g(c), colour_b(c));
}

int make_light_sprites()
{
    fire_light = make_light_sprite(FIRE_LIGHT_RADIUS, 255, 192, 128);
    if (!fire_light)
        return 1;
    for (int k = 0; k < 30; k++) {
        explosion_lights[k] = make_light_sprite(explosion_light_radius[k], (255 - k) / 5,
                                                (255 - 4 * k) / 5, (255 - 8 * k) / 5);
        if (!explosion_lights[k])
            return 1;
    }
    red_light = make_team_light(TEAM_RED);
    green_light = make_team_light(TEAM_NEUTRAL);
    blue_light = make_team_light(TEAM_BLUE);
    return (red_light && green_light && blue_light) ? 0 : 1;
}

void set_headlight_origin(int column, int row)
{
    ray_origin_x = column;
    ray_origin_y = row;
}

// One cell-wide beam from the origin tile toward the arc point (x, y),
// lightening each cell toward mid grey; expects translucent mode with the
// lighten blender installed.
void headlight_ray(BITMAP *bmp, int x, int y, int)
{
    const float step = 1.0f / BEAM_LENGTH;
    float fx = (float)ray_origin_x, fy = (float)ray_origin_y;
    float sx = (float)(x - ray_origin_x) * step;
    float sy = (float)(y - ray_origin_y) * step;
    int grey = makecol24(128, 128, 128);

    _blender_alpha = 255;
    for (int n = BEAM_LENGTH - 1; n >= 0; n--) {
        int cx = (int)fx, cy = (int)fy;
        if (cx < 0 || cx >= map_w || cy < 0 || cy >= map_h || cx >= bmp->w || cy >= bmp->h)
            return;
        int code = map_grid->line[cy][cx];
        putpixel(bmp, cx, cy, grey);
        if (n % 3 == 0)
            _blender_alpha /= 2;
        if (terrain_blocks_light(code))
            return;
        fx += sx;
        fy += sy;
    }
}

static void trace_headlight(const tank *t)
{
    double a = t->gun_angle * 128.0 / M_PI;
    fixed a1 = ftofix(a - 1.0);
    fixed a2 = ftofix(a + 1.0);

    set_headlight_origin((int)t->x / TILE_SIZE, (int)t->y / TILE_SIZE);
    do_arc(light_map, ray_origin_x, ray_origin_y, itofix(256) - a2, itofix(256) - a1, BEAM_LENGTH,
           0, headlight_ray);
}

static BITMAP *team_light(int team)
{
    if (team == TEAM_RED)
        return red_light;
    if (team == TEAM_BLUE)
        return blue_light;
    return green_light;
}

static bool strictly_inside(int x, int y, int left, int top, int right, int bottom)
{
    return left < x && x < right && top < y && y < bottom;
}

static void paint_turret_glows()
{
    for (int i = turret_count - 1; i >= 0; i--) {
        const turret *t = &turrets[i];
        if (!t->alive)
            continue;
        bool near = false;
        for (int v = 0; v < 2 && !near; v++) {
            const view *w = &views[v];
            near = strictly_inside(t->x, t->y, w->cam_x - GLOW_MARGIN, w->cam_y - GLOW_MARGIN,
                                   w->cam_right + GLOW_MARGIN, w->cam_bottom + GLOW_MARGIN);
        }
        if (!near)
            continue;
        _blender_alpha = t->hp * 64 / 256;
        draw_trans_sprite(light_map, team_light(turret_team(t)), t->x / TILE_SIZE - SIDE_LIGHT_RADIUS,
                          t->y / TILE_SIZE - SIDE_LIGHT_RADIUS);
    }
}

// True when the two camera rectangles, each widened by the gap, do not overlap.
static bool views_far_apart(const view *self, const view *other)
{
    return other->cam_right + OUTLINE_GAP <= self->cam_x - OUTLINE_GAP ||
           other->cam_bottom + OUTLINE_GAP <= self->cam_y - OUTLINE_GAP ||
           other->cam_x - OUTLINE_GAP >= self->cam_right + OUTLINE_GAP ||
           other->cam_y - OUTLINE_GAP >= self->cam_bottom + OUTLINE_GAP;
}

void update_lighting()
{
    // A tank destroyed in this tick lights the whole land for a moment.
    if (light_flash_requested) {
        light_flash_requested = false;
        if (lighting_enabled && light_map)
            clear_to_color(light_map, makecol24(255, 255, 255));
    }
    if (!lighting_enabled || !(tick_count & 1))
        return;

    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    set_lighten_blender(0, 0, 0, 0);

    for (int i = 0; i < 2; i++)
        if (tanks[i].alive && tanks[i].headlight)
            trace_headlight(&tanks[i]);

    _blender_alpha = 255;
    for (int i = 0; i < 2; i++)
        if (tanks[i].alive)
            draw_trans_sprite(light_map, team_light(tank_team(&tanks[i])),
                              (int)tanks[i].x / TILE_SIZE - SIDE_LIGHT_RADIUS,
                              (int)tanks[i].y / TILE_SIZE - SIDE_LIGHT_RADIUS);

    paint_turret_glows();

    set_lighten_blender(0, 0, 0, 8);
    for (int i = MAX_FIRES - 1; i >= 0; i--)
        if (fires[i].active)
            draw_trans_sprite(light_map, fire_light, fires[i].x / TILE_SIZE - FIRE_LIGHT_RADIUS,
                              fires[i].y / TILE_SIZE - FIRE_LIGHT_RADIUS);

    set_add_blender(0, 0, 0, 223);
    for (int i = MAX_EXPLOSIONS - 1; i >= 0; i--) {
        const explosion *e = &explosions[i];
        // Only the first eight ticks of an explosion give light.
        if (!e->active || e->age < 0 || e->age >= 8)
            continue;
        int r = explosion_light_radius[e->age];
        draw_trans_sprite(light_map, explosion_lights[e->age], (int)e->x / TILE_SIZE - r,
                          (int)e->y / TILE_SIZE - r);
    }

    for (int v = 0; v < 2; v++) {
        const view *w = &views[v];
        set_darken_blender(0, 0, 0, 8);
        rectfill(light_map, w->cam_x / TILE_SIZE - 3, w->cam_y / TILE_SIZE - 3,
                 w->cam_right / TILE_SIZE + 3, w->cam_bottom / TILE_SIZE + 3, ambient_light);
    }

    solid_mode();

    // The smoothed area reaches one tile beyond the faded one.  Where the
    // views are apart, that unfaded ring is reset to the ambient light so the
    // smoothing cannot feed old light back in; where they are near, the ring
    // may lie in the other view's faded area and is left alone.
    for (int v = 0; v < 2; v++) {
        const view *w = &views[v];
        int x1 = w->cam_x / TILE_SIZE - 4, y1 = w->cam_y / TILE_SIZE - 4;
        int x2 = w->cam_right / TILE_SIZE + 4, y2 = w->cam_bottom / TILE_SIZE + 4;
        if (views_far_apart(w, &views[1 - v]))
            rect(light_map, x1, y1, x2, y2, ambient_light);
        blur_rect(light_map, x1, y1, x2, y2);
    }
}
