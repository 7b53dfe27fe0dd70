// Frame composition and object lighting.
#include "draw/draw_local.h"

#include <cstdio>
#include <allegro/internal/aintern.h>

#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "system/system.h"
#include "map/map.h"

/*
 * A frame is composed in back_buffer: the lit map into both views through
 * the tile engine, then the objects back to front (rings, tanks, turrets,
 * shells, fires, explosions, smoke) with the library's primitives, then the
 * status strips (and the help while its key is held), then the copy to
 * the screen, faded in over the first 32 ticks.  Each object is lit by the
 * one light-map pixel of the tile under its centre, so it darkens and glows
 * exactly like the ground it stands on (in the clear look by the smooth
 * light at its centre, as the ground there).  The clear look's own pieces
 * (smooth map, soft smoke, marks, status display) are drawn by functions of
 * their own, look.cpp and look_status.cpp; the specified look's path is
 * unchanged by them.
 * Objects are culled per view by rectangle tests before the light lookup;
 * tanks are not culled, the view's clipping discards them.  Drawing reads
 * the game state only, except that the tanks' tiles in map_grid get their
 * terrain back while the map is drawn and their markers again afterwards.
 * Rings, fires, explosions and smoke, the bulk of a busy frame's blending,
 * go through the exact fast forms of blend.cpp, and the ground tiles that
 * dissolve over rising turrets through the lighting's: the library's pixels
 * without a blender call per pixel.  What the explosion and fire frames add
 * is worked out once, after they are loaded and made (prepare_pictures).
 */

#define EXPLOSION_FRAMES 30
// Explosions add their frames at this alpha, fires theirs at full strength.
#define EXPLOSION_ALPHA 223
#define FIRE_ALPHA 255

BITMAP *back_buffer;
BITMAP *fade_buffer;
BITMAP *left_view;
BITMAP *right_view;
DATAFILE *explode_data;
int fps_last, fps_total, fps_seconds;

static BITMAP *view_bitmap(int player)
{
    return player == 0 ? left_view : right_view;
}

// The light-map pixel of the tile under a world point.  Points off the map
// take the nearest edge tile, so no read leaves the light map.
static int light_under(int x, int y)
{
    if (!light_map)
        return makecol24(128, 128, 128);
    int column = x / TILE_SIZE;
    int row = y / TILE_SIZE;
    if (column < 0)
        column = 0;
    else if (column >= light_map->w)
        column = light_map->w - 1;
    if (row < 0)
        row = 0;
    else if (row >= light_map->h)
        row = light_map->h - 1;
    return _getpixel24(light_map, column, row);
}

int light_at(int x, int y)
{
    if (current_look() == LOOK_CLEAR)
        return engine_smooth_light_at(x, y);
    return light_under(x, y);
}

static int clamp_alpha(int alpha)
{
    return alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
}

int light_color(int light, int colour)
{
    int lr = getr24(light), lg = getg24(light), lb = getb24(light);
    int r = (getr(colour) * lr) >> 7;
    int g = (getg(colour) * lg) >> 7;
    int b = (getb(colour) * lb) >> 7;
    return makecol(r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b);
}

// Writes a value into the map cell under a tank, if the cell is on the map.
static void mark_tank_cell(const tank &t, int value)
{
    if (!map_grid)
        return;
    int column = static_cast<int>(t.x) >> 5;
    int row = static_cast<int>(t.y) >> 5;
    if (column < 0 || row < 0 || column >= map_grid->w || row >= map_grid->h)
        return;
    map_grid->line[row][column] = static_cast<unsigned char>(value);
}

static void draw_rings(BITMAP *bmp, const view &cam)
{
    for (int i = MAX_RINGS - 1; i >= 0; i--) {
        const ring &r = rings[i];
        if (!r.active)
            continue;
        if (!(r.x + r.radius > cam.cam_x && r.x - r.radius < cam.cam_right &&
              r.y + r.radius > cam.cam_y && r.y - r.radius < cam.cam_bottom))
            continue;
        _blender_alpha = clamp_alpha(r.intensity);
        blend_circle(bmp, r.x - cam.cam_x, r.y - cam.cam_y, r.radius,
                     light_color(light_at(r.x, r.y), r.colour));
    }
}

static void draw_tank(BITMAP *bmp, const view &cam, const tank &t, int light)
{
    int points[8];
    for (int k = 0; k < 4; k++) {
        points[2 * k] = t.corner[k].x - cam.cam_x;
        points[2 * k + 1] = t.corner[k].y - cam.cam_y;
    }
    polygon(bmp, 4, points, light_color(light, team_shade_colour(tank_team(&t))));
    int cx = static_cast<int>(t.x - cam.cam_x);
    int cy = static_cast<int>(t.y - cam.cam_y);
    if (current_look() == LOOK_CLEAR)
        draw_tank_mark(bmp, points, cx, cy, tank_team(&t), light_color(light, makecol(255, 255, 255)));
    line(bmp, cx, cy, t.muzzle_x - cam.cam_x, t.muzzle_y - cam.cam_y,
         light_color(light, makecol(128, 128, 128)));
    circlefill(bmp, cx, cy, 4, light_color(light, team_colour(tank_team(&t))));
}

// A text over the world; outlined in black in the clear look.
static void world_text(BITMAP *bmp, const char *text, int x, int y, int colour)
{
    if (current_look() == LOOK_CLEAR)
        outlined_text(bmp, text, x, y, colour, 0);
    else
        textout_ex(bmp, font, text, x, y, colour, -1);
}

static void draw_turrets(BITMAP *bmp, const view &cam, int player)
{
    int white = makecol(255, 255, 255);
    bool marked = current_look() == LOOK_CLEAR;
    char text[16];
    for (int i = turret_count - 1; i >= 0; i--) {
        const turret &t = turrets[i];
        if (!t.alive)
            continue;
        int reach = t.reload;
        if (!(t.x + reach > cam.cam_x && t.x - reach < cam.cam_right &&
              t.y + reach > cam.cam_y && t.y - reach < cam.cam_bottom))
            continue;
        int light = light_at(t.x, t.y);
        int colour = team_colour(turret_team(&t));
        int mark = marked ? light_color(light, white) : 0;
        int vx = t.x - cam.cam_x, vy = t.y - cam.cam_y;
        if (t.progress >= 100) {
            line(bmp, vx, vy, t.muzzle_x - cam.cam_x, t.muzzle_y - cam.cam_y, 0);
            circlefill(bmp, vx, vy, 8, light_color(light, colour));
            if (marked)
                draw_turret_mark(bmp, vx, vy, turret_team(&t), mark);
        } else {
            circlefill(bmp, vx, vy, 8, light_color(light, colour));
            if (marked)
                draw_turret_mark(bmp, vx, vy, turret_team(&t), mark);
            // The ground tile dissolves away as the turret rises out of it.
            BITMAP *tile = engine_get_lit_tile(t.ground, getr24(light), getg24(light),
                                               getb24(light));
            if (tile) {
                set_dissolve_blender(0, 0, 0, clamp_alpha((100 - t.progress) * 255 / 100));
                set_dissolve_position(0);
                dissolve_sprite(bmp, tile, vx - 16, vy - 16);
            }
            snprintf(text, sizeof text, "%d%%", t.progress);
            world_text(bmp, text, vx - 16, vy - 16, white);
        }
        if (t.aimed_by == player) {
            snprintf(text, sizeof text, "%d", t.hp);
            world_text(bmp, text, vx, vy, white);
        }
    }
}

static void draw_shells(BITMAP *bmp, const view &cam)
{
    for (int i = MAX_SHELLS - 1; i >= 0; i--) {
        const shell &s = shells[i];
        if (!s.active)
            continue;
        int x = static_cast<int>(s.x) - cam.cam_x;
        int y = static_cast<int>(s.y) - cam.cam_y;
        putpixel(bmp, x, y, 0);
        putpixel(bmp, x + 1, y + 1, 0);
    }
}

// Fires, explosions and smoke are drawn into both views object by object:
// the views do not overlap, so each view gets its objects in the same order
// as when drawn one view after the other, and a picture's prepared form is
// still in the caches when the second view takes it.
static void draw_fires()
{
    // A run whose fire frames could not be made shows no flames.
    if (!fire_frames_ready || !fire_frames[0])
        return;
    int w = fire_frames[0]->w, h = fire_frames[0]->h;
    for (int i = MAX_FIRES - 1; i >= 0; i--) {
        const fire &f = fires[i];
        if (!f.active || f.frame < 0 || f.frame > 255 || !fire_frames[f.frame])
            continue;
        for (int p = 0; p < 2; p++) {
            const view &cam = views[p];
            if (!(f.x + 15 > cam.cam_x && f.x - 15 < cam.cam_right && f.y + 40 > cam.cam_y &&
                  f.y < cam.cam_bottom))
                continue;
            draw_fire_frame(view_bitmap(p), fire_frames[f.frame], f.x - w / 2 - cam.cam_x,
                            f.y - h - cam.cam_y, fire_palette);
        }
    }
}

// The picture of an explosion of this age, or null when the datafile lacks it.
static BITMAP *explosion_frame(int age)
{
    if (!explode_data || age < 0 || age >= EXPLOSION_FRAMES)
        return nullptr;
    for (int k = 0; k <= age; k++) {
        if (explode_data[k].type == DAT_END)
            return nullptr;
    }
    if (explode_data[age].type != DAT_BITMAP)
        return nullptr;
    return static_cast<BITMAP *>(explode_data[age].dat);
}

static void draw_explosions()
{
    for (int i = MAX_EXPLOSIONS - 1; i >= 0; i--) {
        const explosion &e = explosions[i];
        if (!e.active)
            continue;
        BITMAP *picture = nullptr;
        for (int p = 0; p < 2; p++) {
            const view &cam = views[p];
            if (!(e.x + 24 > cam.cam_x && e.x - 24 < cam.cam_right && e.y + 24 > cam.cam_y &&
                  e.y - 24 < cam.cam_bottom))
                continue;
            if (!picture && !(picture = explosion_frame(e.age)))
                break;
            blend_add_sprite(view_bitmap(p), picture, static_cast<int>(e.x - cam.cam_x - 60),
                             static_cast<int>(e.y - cam.cam_y - 60));
        }
    }
}

static void draw_smoke()
{
    for (int i = MAX_SMOKE - 1; i >= 0; i--) {
        const smoke_puff &s = smoke_puffs[i];
        if (!s.active)
            continue;
        bool lit = false;
        int colour = 0;
        for (int p = 0; p < 2; p++) {
            const view &cam = views[p];
            if (!(s.x + s.size > cam.cam_x && s.x - s.size < cam.cam_right &&
                  s.y + s.size > cam.cam_y && s.y - s.size < cam.cam_bottom))
                continue;
            if (!lit) {
                lit = true;
                int light = light_at(s.x, s.y);
                // In complete darkness a puff is not seen at all.
                if ((light & 0xFFFFFF) == 0)
                    break;
                colour = light_color(light, smoke_colour(s.colour));
            }
            _blender_alpha = clamp_alpha(s.life);
            blend_circlefill(view_bitmap(p), s.x - cam.cam_x, s.y - cam.cam_y, s.size, colour);
        }
    }
}

void draw_frame()
{
    // The map shows the terrain under the tanks, not their markers.
    for (int p = 0; p < 2; p++)
        mark_tank_cell(tanks[p], tanks[p].ground);
    bool clear = current_look() == LOOK_CLEAR;
    for (int p = 0; p < 2; p++) {
        engine_set_target(view_bitmap(p));
        if (clear)
            engine_draw_map_smooth(views[p].cam_x, views[p].cam_y);
        else
            engine_draw_map(views[p].cam_x, views[p].cam_y);
    }
    for (int p = 0; p < 2; p++)
        mark_tank_cell(tanks[p], p);

    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    set_trans_blender(0, 0, 0, 0);
    for (int p = 0; p < 2; p++)
        draw_rings(view_bitmap(p), views[p]);
    solid_mode();

    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        int light = light_at(static_cast<int>(t.x), static_cast<int>(t.y));
        draw_tank(view_bitmap(p), views[p], t, light);
        draw_tank(view_bitmap(1 - p), views[1 - p], t, light);
    }

    for (int p = 0; p < 2; p++) {
        draw_turrets(view_bitmap(p), views[p], p);
        draw_shells(view_bitmap(p), views[p]);
    }
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    set_add_blender(0, 0, 0, 0);
    draw_fires();
    set_add_blender(0, 0, 0, EXPLOSION_ALPHA);
    draw_explosions();
    set_trans_blender(0, 0, 0, 0);
    if (clear) {
        for (int p = 0; p < 2; p++)
            draw_soft_smoke(view_bitmap(p), views[p]);
    } else {
        draw_smoke();
    }
    solid_mode();

    if (clear)
        draw_clear_status();
    else
        draw_status();
    if (goal_winner() != GOAL_NO_WINNER)
        draw_end_screen(back_buffer);
    if (action_down(ACTION_HELP))
        draw_help(back_buffer);

    if (!screen)
        return;
    if (tick_count < 32) {
        scale_brightness_any_width(back_buffer, fade_buffer, tick_count);
        present_frame(fade_buffer);
    } else {
        present_frame(back_buffer);
    }
}

void prepare_pictures()
{
    blend_forget_prepared();
    for (int age = 0; age < EXPLOSION_FRAMES; age++)
        blend_prepare_sprite(explosion_frame(age), EXPLOSION_ALPHA);
    for (int i = 0; fire_frames_ready && i < 256; i++)
        blend_prepare_image(fire_frames[i], fire_palette, FIRE_ALPHA);
}
