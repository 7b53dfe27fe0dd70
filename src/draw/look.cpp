// The clear look of the world: the sides' palettes and shape marks, soft smoke, outlined texts.
#include "draw/draw_local.h"

#include <cmath>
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

// The most opacity (out of 256) a puff may add where SHOWS (out of 255) of
// the picture still shows, so that a quarter of it (64) stays.
static unsigned char most_opacity[256];

static void make_most_opacity()
{
    static bool made = false;
    if (made)
        return;
    for (int shows = 0; shows < 256; shows++)
        most_opacity[shows] = (unsigned char)(shows <= 64 ? 0 : 256 - 64 * 256 / shows);
    made = true;
}

// One puff into a 15- or 16-bit memory bitmap, centred at (x, y) of the
// view: its opacity out of 256 at a squared distance of q / 256 of its
// radius squared is peak (256 - q)^2 / 2^16, peak three quarters of its life.
static void soft_puff(BITMAP *bmp, int x, int y, int radius, int life, int colour, int *box)
{
    if (radius <= 0)
        return;
    // No puff of the game comes near this; it keeps the sums in 32 bits.
    if (radius > 2048)
        radius = 2048;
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
    int peak = (life < 0 ? 0 : life > 255 ? 255 : life) * MAX_SMOKE_OPACITY / 255;
    int r2 = radius * radius;
    // q = d^2 * scale >> 16 stays below 256 for d^2 < r^2, and the product below 2^24.
    uint32_t scale = (256u << 16) / (uint32_t)r2;
    for (int py = y1; py <= y2; py++) {
        int dy2 = (py - y) * (py - y);
        // The row's span inside the circle.
        int rest = r2 - 1 - dy2;
        if (rest < 0)
            continue;
        int reach = (int)std::sqrt((double)rest);
        while (reach * reach > rest)
            reach--;
        while ((reach + 1) * (reach + 1) <= rest)
            reach++;
        int from = x - reach > x1 ? x - reach : x1, to = x + reach < x2 ? x + reach : x2;
        uint16_t *row = reinterpret_cast<uint16_t *>(bmp->line[py]);
        unsigned char *shows = seen + static_cast<size_t>(py) * seen_w;
        for (int px = from; px <= to; px++) {
            uint32_t q = (uint32_t)(dy2 + (px - x) * (px - x)) * scale >> 16;
            int a = peak * (int)((256 - q) * (256 - q)) >> 16;
            int left = shows[px];
            if (a > most_opacity[left])
                a = most_opacity[left];
            if (a <= 0)
                continue;
            unsigned int c = row[px], out = 0;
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
    make_most_opacity();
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
