// The clear look of the world: the sides' palettes and shape marks, soft smoke, outlined texts.
#include "draw/draw_local.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "system/system.h"

/*
 * The look is the player's choice and changes only the picture: the
 * specified look (0) is the default, the clear look (1) lights the map
 * smoothly, draws soft smoke, marks each side's tanks and turrets with the
 * shape the team list gives it and draws the status display of
 * look_status.cpp.  The sides' colours come from the team list's palette
 * the player chose, in either look.  The game's rules never see either.
 *
 * Soft smoke: a puff's opacity falls from three quarters of its life (255
 * at most) at its centre to nothing at its edge, as (1 - d^2 / r^2)^2.
 * Each view keeps how much of the picture under its smoke still shows, a
 * byte per pixel, and no puff takes it below a quarter: where puffs pile up
 * the later ones thin out, so a tank under the thickest smoke stays seen.
 * The byte map is made once for the view's size; only the squares of the
 * puffs drawn are reset after each view.
 */

static int chosen_look = LOOK_SPECIFIED;

void set_look(int look)
{
    chosen_look = look == LOOK_CLEAR ? LOOK_CLEAR : LOOK_SPECIFIED;
}

int current_look()
{
    return chosen_look;
}

int smoke_colour(int colour)
{
    // A destroyed tank's smoke is the list's first shade of its side (it is
    // part of the world); the second palette draws it in its own.
    if (team_palette() == 0)
        return colour;
    if (colour == team_smoke_colour(TEAM_RED))
        return team_shade_colour(TEAM_RED);
    if (colour == team_smoke_colour(TEAM_BLUE))
        return team_shade_colour(TEAM_BLUE);
    return colour;
}

void draw_turret_mark(BITMAP *bmp, int x, int y, int team, int colour)
{
    switch (team_facts_of(team).mark) {
    case MARK_BAR:
        rectfill(bmp, x - 6, y - 1, x + 6, y + 1, colour);
        break;
    case MARK_RING:
        circle(bmp, x, y, 5, colour);
        break;
    default:
        break;
    }
}

void draw_tank_mark(BITMAP *bmp, const int points[8], int x, int y, int team, int colour)
{
    switch (team_facts_of(team).mark) {
    case MARK_BAR: {
        // Across the hull, from the middle of one long side to the other's.
        int ax = (points[0] + points[2]) / 2, ay = (points[1] + points[3]) / 2;
        int bx = (points[4] + points[6]) / 2, by = (points[5] + points[7]) / 2;
        for (int d = -1; d <= 1; d++) {
            line(bmp, ax + d, ay, bx + d, by, colour);
            line(bmp, ax, ay + d, bx, by + d, colour);
        }
        break;
    }
    case MARK_RING:
        circle(bmp, x, y, 7, colour);
        circle(bmp, x, y, 8, colour);
        break;
    default:
        break;
    }
}

void outlined_text(BITMAP *bmp, const char *text, int x, int y, int colour, int outline)
{
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy)
                textout_ex(bmp, font, text, x + dx, y + dy, outline, -1);
    textout_ex(bmp, font, text, x, y, colour, -1);
}

// How much of the picture under the smoke still shows, 255 for all of it.
static unsigned char *seen = nullptr;
static int seen_w = 0, seen_h = 0;

static bool prepare_seen(int w, int h)
{
    if (seen && seen_w == w && seen_h == h)
        return true;
    free(seen);
    seen = static_cast<unsigned char *>(malloc(static_cast<size_t>(w) * h));
    if (!seen) {
        seen_w = seen_h = 0;
        return false;
    }
    memset(seen, 255, static_cast<size_t>(w) * h);
    seen_w = w;
    seen_h = h;
    return true;
}

struct smoke_fields {
    int shift[3];
    int max[3];
};

static smoke_fields fields_of(BITMAP *bmp)
{
    if (bitmap_color_depth(bmp) == 16)
        return {{_rgb_r_shift_16, _rgb_g_shift_16, _rgb_b_shift_16}, {31, 63, 31}};
    return {{_rgb_r_shift_15, _rgb_g_shift_15, _rgb_b_shift_15}, {31, 31, 31}};
}

// A puff's opacity out of 256 at a squared distance of q / 256 of its
// radius squared: three quarters of its life at the centre, nothing at the edge.
static int puff_opacity(int life, int q)
{
    int peak = (life < 0 ? 0 : life > 255 ? 255 : life) * MAX_SMOKE_OPACITY / 255;
    return peak * (256 - q) * (256 - q) >> 16;
}

// One puff into a 15- or 16-bit memory bitmap at (x, y) of the view.
static void soft_puff(BITMAP *bmp, int x, int y, int radius, int life, int colour, int *box)
{
    int cl = 0, ct = 0, cr = bmp->w, cb = bmp->h;
    if (bmp->clip) {
        cl = bmp->cl;
        ct = bmp->ct;
        cr = bmp->cr;
        cb = bmp->cb;
    }
    int x1 = x - radius + 1 > cl ? x - radius + 1 : cl;
    int x2 = x + radius - 1 < cr - 1 ? x + radius - 1 : cr - 1;
    int y1 = y - radius + 1 > ct ? y - radius + 1 : ct;
    int y2 = y + radius - 1 < cb - 1 ? y + radius - 1 : cb - 1;
    if (x1 > x2 || y1 > y2)
        return;
    box[0] = x1 < box[0] ? x1 : box[0];
    box[1] = y1 < box[1] ? y1 : box[1];
    box[2] = x2 > box[2] ? x2 : box[2];
    box[3] = y2 > box[3] ? y2 : box[3];

    smoke_fields f = fields_of(bmp);
    int source[3];
    for (int k = 0; k < 3; k++)
        source[k] = (colour >> f.shift[k]) & f.max[k];
    int64_t r2 = static_cast<int64_t>(radius) * radius;
    int64_t scale = (static_cast<int64_t>(256) << 16) / r2;
    for (int py = y1; py <= y2; py++) {
        uint16_t *row = reinterpret_cast<uint16_t *>(bmp->line[py]);
        unsigned char *shows = seen + static_cast<size_t>(py) * seen_w;
        int64_t dy2 = static_cast<int64_t>(py - y) * (py - y);
        for (int px = x1; px <= x2; px++) {
            int64_t d2 = dy2 + static_cast<int64_t>(px - x) * (px - x);
            if (d2 >= r2)
                continue;
            int q = static_cast<int>(d2 * scale >> 16);
            int a = puff_opacity(life, q < 256 ? q : 256);
            // No more than what leaves a quarter of the picture under it.
            int left = shows[px];
            int most = left <= 64 ? 0 : 256 - 64 * 256 / left;
            if (a > most)
                a = most;
            if (a <= 0)
                continue;
            unsigned int c = row[px];
            unsigned int out = 0;
            for (int k = 0; k < 3; k++) {
                int d = (c >> f.shift[k]) & f.max[k];
                out |= static_cast<unsigned int>((d * (256 - a) + source[k] * a + 128) >> 8) << f.shift[k];
            }
            row[px] = static_cast<uint16_t>(out);
            shows[px] = static_cast<unsigned char>(left * (256 - a) >> 8);
        }
    }
}

void draw_soft_smoke(BITMAP *bmp, const view &cam)
{
    int depth = bitmap_color_depth(bmp);
    if (!is_memory_bitmap(bmp) || (depth != 15 && depth != 16) || !prepare_seen(bmp->w, bmp->h))
        return;
    int box[4] = {bmp->w, bmp->h, -1, -1};
    for (int i = MAX_SMOKE - 1; i >= 0; i--) {
        const smoke_puff &s = smoke_puffs[i];
        if (!s.active)
            continue;
        if (!(s.x + s.size > cam.cam_x && s.x - s.size < cam.cam_right &&
              s.y + s.size > cam.cam_y && s.y - s.size < cam.cam_bottom))
            continue;
        int light = light_at(s.x, s.y);
        // In complete darkness a puff is not seen at all.
        if ((light & 0xFFFFFF) == 0)
            continue;
        soft_puff(bmp, s.x - cam.cam_x, s.y - cam.cam_y, s.size, s.life,
                  light_color(light, smoke_colour(s.colour)), box);
    }
    for (int y = box[1]; y <= box[3]; y++)
        memset(seen + static_cast<size_t>(y) * seen_w + box[0], 255,
               static_cast<size_t>(box[2] - box[0] + 1));
}
