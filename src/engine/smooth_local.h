// Smooth light's row drawing, shared by the files that compile it for one instruction set each.
#ifndef QUARRIX_SMOOTH_LOCAL_H
#define QUARRIX_SMOOTH_LOCAL_H

#include "engine/engine_local.h"

#include <algorithm>
#include <cstring>

/*
 * smooth.cpp sets up a smooth_frame for one drawing and hands it to the
 * row drawing of the chosen form.  The row drawing is written once, over a
 * small set of lane operations (OPS): one lane of plain C, eight lanes of
 * SSE2, sixteen of AVX2.  Each file that includes this header compiles its
 * own copy (the templates live in an unnamed namespace) for the
 * instruction set it is built with.
 *
 * Each field f is taken out of a pixel pre-shifted by a bits and N by b
 * bits, so that the 16-bit multiply-high (f << a) (N << b) >> 16 is
 * f N / 2^(16 - a - b): with gamma = 2^g the choice a + b = 16 - k - g
 * gives the lit field at once, otherwise a + b = 16 - k gives f N / T
 * (below 2^14), which the multiply-high of flat shading divides by gamma
 * exactly.  N << b stays below 2^16 with b <= 8 - k, and f << a with
 * a <= 10.  Sums and products of N are taken modulo 2^16, which is exact
 * because every true value lies in 0..65535.
 */

enum {
    MIN_SMOOTH_TILE = 16,
    MAX_SMOOTH_TILE = 128,
    // Light columns or tile columns a row of the widest target (4096) can
    // show, both ends included, with room for a last group of sixteen.
    MAX_SMOOTH_COLUMNS = 4096 / MIN_SMOOTH_TILE + 4 + 16,
};

// One drawing: the target's clip rectangle (right and bottom exclusive),
// the world position it shows, the map, and how fields are lit.
struct smooth_frame {
    BITMAP *dest, *map, *light;
    int left, top, right, bottom;
    int scroll_x, scroll_y;
    int size, k, half, mask;
    int first_centre, centres; // light columns the rows blend, before holding them inside the light map
    int first_tile, tiles;     // tile columns the rows show
    int shift[3], max[3];      // the target's fields
    unsigned int gamma;
    int a, b;           // pre-shifts of the fields (in the tiles' planes) and of N
    bool power_of_two;  // gamma is 2^g
    int divisor_m, divisor_s;
    size_t stride; // from a row of a tile's red field to its green, and green to blue
};

void smooth_rows_plain(const smooth_frame &f);
void smooth_rows_sse2(const smooth_frame &f);
// Defined only in a build that can compile AVX2.
void smooth_rows_avx2(const smooth_frame &f);

namespace {

// Field layouts the forms know at compile time (the X11 screen's 5-6-5
// and 5-5-5); any other is worked with shift counts held in registers.
enum { LAYOUT_ANY, LAYOUT_565, LAYOUT_555 };

constexpr int layout_shift(int layout, int field)
{
    return field == 0 ? (layout == LAYOUT_565 ? 11 : 10) : field == 1 ? 5 : 0;
}

constexpr int layout_max(int layout, int field)
{
    return field == 1 && layout == LAYOUT_565 ? 63 : 31;
}

inline int layout_of(const smooth_frame &f)
{
    if (f.shift[0] == 11 && f.shift[1] == 5 && f.shift[2] == 0 && f.max[1] == 63)
        return LAYOUT_565;
    if (f.shift[0] == 10 && f.shift[1] == 5 && f.shift[2] == 0 && f.max[1] == 31)
        return LAYOUT_555;
    return LAYOUT_ANY;
}

template <class V> struct field_consts {
    typename V::vec max[3], divisor_m;
    typename V::count put[3], divisor_s, k_shift;
};

template <class V> struct lane_lights {
    typename V::vec n[3], step[3];
};

template <class V> field_consts<V> consts_of(const smooth_frame &f)
{
    field_consts<V> c;
    for (int i = 0; i < 3; i++) {
        c.max[i] = V::set1(f.max[i]);
        c.put[i] = V::make_count(f.shift[i]);
    }
    c.divisor_m = V::set1(f.divisor_m);
    c.divisor_s = V::make_count(f.divisor_s);
    c.k_shift = V::make_count(f.k);
    return c;
}

// Field F of W pixels (taken out of the tile's plane, pre-shifted) lit by
// the numerators N.  L: the layout; P: gamma a power of two.
template <class V, int L, bool P, int F>
inline typename V::vec lit_field(typename V::vec field, typename V::vec n, const field_consts<V> &c)
{
    typename V::vec q = V::mulhi(field, n);
    if (!P)
        q = V::srl(V::mulhi(q, c.divisor_m), c.divisor_s);
    q = V::min(q, L == LAYOUT_ANY ? c.max[F] : V::set1(layout_max(L, F)));
    if constexpr (L == LAYOUT_ANY)
        return V::sll(q, c.put[F]);
    else if constexpr (layout_shift(L, F) == 0)
        return q;
    else
        return V::template slli<layout_shift(L, F)>(q);
}

// GROUPS times W pixels from the planes at IMAGE (STRIDE apart), the
// numerators growing by their steps.
template <class V, int L, bool P>
inline void groups_of(uint16_t *out, const uint16_t *image, size_t stride, int groups, lane_lights<V> &l,
                      const field_consts<V> &c)
{
    for (int g = 0; g < groups; g++, out += V::W, image += V::W) {
        typename V::vec r = lit_field<V, L, P, 0>(V::load(image), l.n[0], c);
        typename V::vec gr = lit_field<V, L, P, 1>(V::load(image + stride), l.n[1], c);
        typename V::vec b = lit_field<V, L, P, 2>(V::load(image + 2 * stride), l.n[2], c);
        V::store(out, V::or_(V::or_(r, gr), b));
        l.n[0] = V::add(l.n[0], l.step[0]);
        l.n[1] = V::add(l.n[1], l.step[1]);
        l.n[2] = V::add(l.n[2], l.step[2]);
    }
}

// The light of a row: per light column T times the light row above the
// band and the change to the one below; per stretch from a column to the
// next what its numerators start at (T times the left blend, pre-shifted),
// grow by per pixel, and how that growth differs from the stretch before.
struct row_lights {
    int16_t upper[3][MAX_SMOOTH_COLUMNS], change[3][MAX_SMOOTH_COLUMNS];
    int16_t start[3][MAX_SMOOTH_COLUMNS], slope[3][MAX_SMOOTH_COLUMNS], bend[3][MAX_SMOOTH_COLUMNS];
};

inline void light_of(BITMAP *light, int column, int row, int out[3])
{
    column = column < 0 ? 0 : column >= light->w ? light->w - 1 : column;
    row = row < 0 ? 0 : row >= light->h ? light->h - 1 : row;
    const unsigned char *p = light->line[row] + 3 * column;
    int colour = p[0] | p[1] << 8 | p[2] << 16;
    out[0] = (colour >> _rgb_r_shift_24) & 255;
    out[1] = (colour >> _rgb_g_shift_24) & 255;
    out[2] = (colour >> _rgb_b_shift_24) & 255;
}

// T times the light row above a band of rows, and the change to the one
// below, from one column before the first on.
inline void start_band(row_lights &l, const smooth_frame &f, int light_row)
{
    for (int c = 0; c <= f.centres + 1; c++) {
        int above[3], below[3];
        light_of(f.light, f.first_centre + c - 1 + engine.light_column, light_row, above);
        light_of(f.light, f.first_centre + c - 1 + engine.light_column, light_row + 1, below);
        for (int i = 0; i < 3; i++) {
            l.upper[i][c] = (int16_t)(f.size * above[i]);
            l.change[i][c] = (int16_t)(below[i] - above[i]);
        }
    }
}

// The vertical blend of the columns from upper[at] on, row fy of the band.
template <class V>
inline typename V::vec blend_at(const row_lights &l, int i, int at, typename V::vec row, const field_consts<V> &c)
{
    return V::srl(V::add(V::load((const uint16_t *)&l.upper[i][at]),
                         V::mullo(V::load((const uint16_t *)&l.change[i][at]), row)),
                  c.k_shift);
}

// Every blend lies in 0..255 T (at most 32640) before its shift, and the
// rest are differences of blends times at most 2^(b + 1): held in 16 bits
// modulo 2^16.  The blends of the columns before and after are worked out
// again, not read back from what was just stored.
template <class V> void blend_row(row_lights &l, const smooth_frame &f, int fy, const field_consts<V> &c)
{
    typename V::vec row = V::set1(fy);
    typename V::count start_shift = V::make_count(f.k + f.b), slope_shift = V::make_count(f.b);
    for (int col = 0; col < f.centres; col += V::W) {
        for (int i = 0; i < 3; i++) {
            typename V::vec before = blend_at<V>(l, i, col, row, c);
            typename V::vec here = blend_at<V>(l, i, col + 1, row, c);
            typename V::vec next = blend_at<V>(l, i, col + 2, row, c);
            typename V::vec slope = V::sub(next, here);
            V::store((uint16_t *)&l.start[i][col], V::sll(here, start_shift));
            V::store((uint16_t *)&l.slope[i][col], V::sll(slope, slope_shift));
            V::store((uint16_t *)&l.bend[i][col], V::sll(V::sub(slope, V::sub(here, before)), slope_shift));
        }
    }
}

// The numerators of W pixels of stretch COL from fx on.
template <class V> inline lane_lights<V> lights_at(const row_lights &l, int col, int fx)
{
    lane_lights<V> out;
    typename V::vec x = V::add(V::set1(fx), V::iota());
    for (int i = 0; i < 3; i++) {
        typename V::vec slope = V::set1(l.slope[i][col]);
        out.n[i] = V::add(V::set1(l.start[i][col]), V::mullo(x, slope));
        out.step[i] = V::template slli<V::SHIFT>(slope);
    }
    return out;
}

// The numerators of the first W pixels of stretch COL, from those the
// stretch before left after its end: the same start, a slope changed by
// the bend.
template <class V> inline void next_stretch(lane_lights<V> &lights, const row_lights &l, int col)
{
    for (int i = 0; i < 3; i++) {
        typename V::vec bend = V::set1(l.bend[i][col]);
        lights.n[i] = V::add(lights.n[i], V::mullo(V::iota(), bend));
        lights.step[i] = V::add(lights.step[i], V::template slli<V::SHIFT>(bend));
    }
}

// One group of W pixels at world x GX of a row that shows FROM to TO
// (world x): lit into OUT where the row shows it whole, else into a buffer
// of which the part shown is copied; black without an image.  The
// numerators advance by one group either way.
template <class V, int L, bool P>
inline void group_at(uint16_t *row, int gx, int from, int to, const uint16_t *image, size_t stride,
                     lane_lights<V> &lights, const field_consts<V> &c)
{
    int first = gx > from ? gx : from, last = gx + V::W < to ? gx + V::W : to;
    if (first >= last || !image) {
        if (first < last)
            memset(row + (first - from), 0, (size_t)(last - first) * 2);
        for (int i = 0; i < 3; i++)
            lights.n[i] = V::add(lights.n[i], lights.step[i]);
        return;
    }
    if (first == gx && last == gx + V::W) {
        groups_of<V, L, P>(row + (gx - from), image, stride, 1, lights, c);
        return;
    }
    uint16_t lit[V::W];
    groups_of<V, L, P>(lit, image, stride, 1, lights, c);
    uint16_t *out = row + (first - from);
    for (int i = first - gx; i < last - gx; i++)
        *out++ = lit[i];
}

// A stretch the row shows only in part, or over a cell off the map: group
// by group.  Kept out of line, so that the whole stretches keep their
// numerators in registers.
template <class V, int L, bool P>
__attribute__((noinline)) void part_stretch(uint16_t *row, int wx, int from, int to, int half,
                                            const uint16_t *first, const uint16_t *second, size_t stride,
                                            lane_lights<V> &lights, const field_consts<V> &c)
{
    for (int g = 0; g < 2 * half; g += V::W) {
        const uint16_t *image = g < half ? (first ? first + g : nullptr) : (second ? second + (g - half) : nullptr);
        group_at<V, L, P>(row, wx + g, from, to, image, stride, lights, c);
    }
}

template <class V, int L, bool P> void rows_of(const smooth_frame &f)
{
    static row_lights l;
    static const uint16_t *images[MAX_SMOOTH_COLUMNS];
    field_consts<V> c = consts_of<V>(f);
    int band = -0x7FFFFFFF, images_row = -0x7FFFFFFF;
    int half = f.half, size = f.size;
    int from = f.scroll_x, to = f.scroll_x + (f.right - f.left);

    for (int y = f.top; y < f.bottom; y++) {
        uint16_t *row_out = (uint16_t *)f.dest->line[y] + f.left;
        int wy = f.scroll_y + (y - f.top);
        int tile_row = wy >> f.k;
        int map_row = tile_row + engine.map_row, own_light_row = tile_row + engine.light_row;
        if (!f.map || !f.light || map_row < 0 || map_row >= f.map->h || own_light_row < 0 ||
            own_light_row >= f.light->h) {
            memset(row_out, 0, (size_t)(to - from) * 2);
            continue;
        }
        int light_row = ((wy - half) >> f.k) + engine.light_row;
        if (light_row != band) {
            band = light_row;
            start_band(l, f, light_row);
        }
        blend_row<V>(l, f, (wy - half) & f.mask, c);
        // The tiles' images of this map row; null where the row leaves the map.
        if (map_row != images_row) {
            images_row = map_row;
            const unsigned char *cells = f.map->line[map_row];
            for (int t = 0; t < f.tiles; t++) {
                int map_column = f.first_tile + t + engine.map_column;
                int light_column = f.first_tile + t + engine.light_column;
                bool inside = map_column >= 0 && map_column < f.map->w && light_column >= 0 &&
                              light_column < f.light->w;
                uint16_t *unpacked = inside ? engine.tile_set[cells[map_column]].unpacked : nullptr;
                images[t] = unpacked ? smooth_planes(unpacked, f.size) : nullptr;
            }
        }
        int image_row = 3 * ((wy & f.mask) << f.k);

        // Stretch by stretch from the centre at or left of the row's start:
        // the right half of one tile, then the left half of the next, each
        // whole groups; the groups the row does not show are skipped.
        int wx = from - ((from - half) & f.mask);
        lane_lights<V> lights = lights_at<V>(l, 0, 0);
        for (int col = 0; wx < to; col++, wx += size) {
            if (col > 0)
                next_stretch<V>(lights, l, col);
            int t = (wx >> f.k) - f.first_tile;
            const uint16_t *first = images[t] ? images[t] + image_row + half : nullptr;
            const uint16_t *second = images[t + 1] ? images[t + 1] + image_row : nullptr;
            if (wx < from || wx + size > to || !first || !second) {
                part_stretch<V, L, P>(row_out, wx, from, to, half, first, second, f.stride, lights, c);
                continue;
            }
            uint16_t *out = row_out + (wx - from);
            groups_of<V, L, P>(out, first, f.stride, half / V::W, lights, c);
            groups_of<V, L, P>(out + half, second, f.stride, half / V::W, lights, c);
        }
    }
}

// The form for the frame's layout and gamma.
template <class V> void rows_for(const smooth_frame &f)
{
    switch (layout_of(f)) {
    case LAYOUT_565:
        f.power_of_two ? rows_of<V, LAYOUT_565, true>(f) : rows_of<V, LAYOUT_565, false>(f);
        break;
    case LAYOUT_555:
        f.power_of_two ? rows_of<V, LAYOUT_555, true>(f) : rows_of<V, LAYOUT_555, false>(f);
        break;
    default:
        f.power_of_two ? rows_of<V, LAYOUT_ANY, true>(f) : rows_of<V, LAYOUT_ANY, false>(f);
        break;
    }
}

} // namespace

#endif
