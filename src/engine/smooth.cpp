// Smooth light: the map lit pixel by pixel by light blended between tile centres.
#include "engine/smooth_local.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/*
 * The flat map drawing lights a whole tile by its one light-map pixel, so
 * at night the tile grid shows.  Smooth drawing lights every pixel by the
 * light blended between the centres of the four tiles around it.  With the
 * tile size T = 2^k and h = T / 2, the world pixel (x, y) has u = x - h and
 * v = y - h; the centres around it are the light columns c = u >> k and
 * c + 1 and the rows r = v >> k and r + 1, at fx = u & (T - 1) and
 * fy = v & (T - 1) from column c and row r.  For each light component
 *
 *     left  = ((T - fy) L(c, r)     + fy L(c, r + 1))     >> k
 *     right = ((T - fy) L(c + 1, r) + fy L(c + 1, r + 1)) >> k
 *     N     = (T - fx) left + fx right            (T times the light)
 *
 * with L a light-map pixel, its column and row held inside the light map
 * (the outer half of an edge tile keeps the edge's light).  A field of the
 * tile's palette colour becomes min(field x N / (T x gamma), the field's
 * maximum), rounded down: under an even light N is T times the light and
 * this is the flat shading's field x light / gamma, so both drawings give
 * the same picture.  An object takes N >> k, its light at its centre.
 * Cells outside the map or the light map are black and x starts on an even
 * world pixel, as in the flat drawing.
 *
 * The vertical blends of the light columns a row shows are worked out per
 * row from two numbers per column kept for each band of T rows.  Along a
 * row, N grows by (right - left) per pixel between two centres, so a group
 * of pixels takes three adds for its light; each field is pre-shifted so
 * that one 16-bit multiply-high gives field x N / (T x gamma) when gamma is
 * a power of two (the default 128), or field x N / T, which the
 * multiply-high of flat shading then divides by gamma exactly.  Between
 * two centres lie the right half of one tile and the left half of the
 * next: one such stretch is one set-up and T / W groups of W pixels, W = 1
 * plain, 8 with SSE2, 16 with AVX2 (smooth_local.h).  Each tile is kept
 * beside its packed form as its pixels' palette colours and as three
 * planes of their fields taken out for the drawing, remade only when the
 * layout or the pre-shift changes; nothing is allocated while drawing.
 * Tile sizes 16 to 128 only (others take the flat drawing); the lit-tile
 * cache plays no part.
 */

uint16_t *unpack_tile(const packed_tile *tile)
{
    size_t count = (size_t)tile->width * tile->height;
    uint16_t *out = (uint16_t *)calloc(4 * count, sizeof *out);
    if (!out)
        return nullptr;
    int row_bytes = tile->width / 2;
    for (int y = 0; y < tile->height; y++) {
        const unsigned char *in = tile->pixels + (size_t)y * row_bytes;
        uint16_t *row = out + (size_t)y * tile->width;
        for (int j = 0; j < row_bytes; j++) {
            row[2 * j] = tile->palette[in[j] & 15];
            row[2 * j + 1] = tile->palette[in[j] >> 4];
        }
    }
    return out;
}

static bool smooth_size(int size)
{
    return size >= MIN_SMOOTH_TILE && size <= MAX_SMOOTH_TILE && (size & (size - 1)) == 0;
}

static bool usable_grid(BITMAP *bmp, int depth)
{
    return bmp && is_memory_bitmap(bmp) && bitmap_color_depth(bmp) == depth;
}

static int clamp(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

struct light_rgb {
    int c[3];
};

// The light-map pixel at (column, row), both held inside the light map.
static light_rgb light_pixel(BITMAP *light, int column, int row)
{
    column = clamp(column, 0, light->w - 1);
    row = clamp(row, 0, light->h - 1);
    const unsigned char *p = light->line[row] + 3 * column;
    int colour = p[0] | p[1] << 8 | p[2] << 16;
    return {{(colour >> _rgb_r_shift_24) & 255, (colour >> _rgb_g_shift_24) & 255,
             (colour >> _rgb_b_shift_24) & 255}};
}

int engine_smooth_light_at(int x, int y)
{
    BITMAP *light = usable_grid(engine.light_map, 24) ? engine.light_map : nullptr;
    if (!light)
        return makecol24(128, 128, 128);
    int size = engine.tile_size;
    int k = engine.tile_shift;
    if (!smooth_size(size)) {
        light_rgb l = light_pixel(light, (x >> k) + engine.light_column, (y >> k) + engine.light_row);
        return makecol24(l.c[0], l.c[1], l.c[2]);
    }
    int u = x - size / 2, v = y - size / 2;
    int c = (u >> k) + engine.light_column, r = (v >> k) + engine.light_row;
    int fx = u & (size - 1), fy = v & (size - 1);
    light_rgb a = light_pixel(light, c, r), b = light_pixel(light, c, r + 1);
    light_rgb d = light_pixel(light, c + 1, r), e = light_pixel(light, c + 1, r + 1);
    int out[3];
    for (int i = 0; i < 3; i++) {
        int left = ((size - fy) * a.c[i] + fy * b.c[i]) >> k;
        int right = ((size - fy) * d.c[i] + fy * e.c[i]) >> k;
        out[i] = ((size - fx) * left + fx * right) >> k;
    }
    return makecol24(out[0], out[1], out[2]);
}

// One lane of plain C, with the arithmetic of the vector forms: 16-bit
// values, sums and products modulo 2^16.
struct lanes_plain {
    typedef uint32_t vec;
    typedef int count;
    enum { W = 1, SHIFT = 0 };
    static vec load(const uint16_t *p) { return *p; }
    static void store(uint16_t *p, vec v) { *p = (uint16_t)v; }
    static vec set1(int x) { return (uint32_t)x & 0xFFFF; }
    static vec iota() { return 0; }
    static count make_count(int n) { return n; }
    static vec add(vec a, vec b) { return (a + b) & 0xFFFF; }
    static vec sub(vec a, vec b) { return (a - b) & 0xFFFF; }
    static vec mullo(vec a, vec b) { return (a * b) & 0xFFFF; }
    static vec mulhi(vec a, vec b) { return a * b >> 16; }
    static vec and_(vec a, vec b) { return a & b; }
    static vec or_(vec a, vec b) { return a | b; }
    static vec min(vec a, vec b) { return (int16_t)a < (int16_t)b ? a : b; }
    static vec srl(vec a, count n) { return a >> n; }
    static vec sll(vec a, count n) { return (a << n) & 0xFFFF; }
    template <int N> static vec srli(vec a) { return a >> N; }
    template <int N> static vec slli(vec a) { return (a << N) & 0xFFFF; }
};

void smooth_rows_plain(const smooth_frame &f)
{
    rows_for<lanes_plain>(f);
}

#if defined(__SSE2__)

struct lanes_sse2 {
    typedef __m128i vec;
    typedef __m128i count;
    enum { W = 8, SHIFT = 3 };
    static vec load(const uint16_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static void store(uint16_t *p, vec v) { _mm_storeu_si128((__m128i *)p, v); }
    static vec set1(int x) { return _mm_set1_epi16((short)x); }
    static vec iota() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
    static count make_count(int n) { return _mm_cvtsi32_si128(n); }
    static vec add(vec a, vec b) { return _mm_add_epi16(a, b); }
    static vec sub(vec a, vec b) { return _mm_sub_epi16(a, b); }
    static vec mullo(vec a, vec b) { return _mm_mullo_epi16(a, b); }
    static vec mulhi(vec a, vec b) { return _mm_mulhi_epu16(a, b); }
    static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
    static vec min(vec a, vec b) { return _mm_min_epi16(a, b); }
    static vec srl(vec a, count n) { return _mm_srl_epi16(a, n); }
    static vec sll(vec a, count n) { return _mm_sll_epi16(a, n); }
    template <int N> static vec srli(vec a) { return _mm_srli_epi16(a, N); }
    template <int N> static vec slli(vec a) { return _mm_slli_epi16(a, N); }
};

void smooth_rows_sse2(const smooth_frame &f)
{
    rows_for<lanes_sse2>(f);
}

#endif

// The forms this build and processor have, best last.
static bool has_form(int form)
{
    switch (form) {
    case SMOOTH_PLAIN:
        return true;
    case SMOOTH_SSE2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case SMOOTH_AVX2:
#if defined(QUARRIX_SMOOTH_AVX2)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    default:
        return false;
    }
}

// Fills every tile's field planes as the frame's layout and pre-shift ask,
// unless they hold that already: once, and again when gamma passes a power
// of two or the colour layout changes.
static void take_fields(const smooth_frame &f)
{
    int key = f.a | f.shift[0] << 4 | f.shift[1] << 9 | f.shift[2] << 14 | (f.max[1] == 63) << 19 | f.k << 20;
    if (key == engine.planes_key)
        return;
    engine.planes_key = key;
    size_t count = (size_t)f.size * f.size;
    for (tile_slot &slot : engine.tile_set) {
        if (!slot.unpacked)
            continue;
        uint16_t *planes = smooth_planes(slot.unpacked, f.size);
        for (size_t p = 0; p < count; p++) {
            // Row by row: the row's red fields, then its green, then its blue.
            uint16_t *row = planes + 3 * (p - p % f.size) + p % f.size;
            for (int i = 0; i < 3; i++)
                row[i * f.size] = (uint16_t)(((slot.unpacked[p] >> f.shift[i]) & (unsigned int)f.max[i]) << f.a);
        }
    }
}

static int chosen_form = -1;

int engine_smooth_form(int form)
{
    if (form > SMOOTH_AVX2)
        form = SMOOTH_AVX2;
    while (form > SMOOTH_PLAIN && !has_form(form))
        form--;
    chosen_form = form;
    return form;
}

void engine_draw_map_smooth(int scroll_x, int scroll_y)
{
    BITMAP *dest = engine.target;
    int size = engine.tile_size;
    if (!dest || size <= 0 || !is_memory_bitmap(dest))
        return;
    int depth = bitmap_color_depth(dest);
    if (depth != 15 && depth != 16)
        return;

    smooth_frame f;
    f.dest = dest;
    f.left = 0, f.top = 0, f.right = dest->w, f.bottom = dest->h;
    if (dest->clip) {
        f.left = dest->cl;
        f.top = dest->ct;
        f.right = dest->cr;
        f.bottom = dest->cb;
    }
    if (f.left >= f.right || f.top >= f.bottom)
        return;
    // Even x, as in the flat drawing, so both show the world at one place.
    f.scroll_x = scroll_x & ~1;
    f.scroll_y = scroll_y;
    f.size = size;
    f.k = engine.tile_shift;
    f.half = size / 2;
    f.mask = size - 1;
    int width = f.right - f.left;
    f.first_centre = (f.scroll_x - f.half) >> f.k;
    f.centres = ((f.scroll_x + width - 1 - f.half) >> f.k) + 2 - f.first_centre;
    // From the tile of the centre at or left of the first pixel to the tile
    // after the last pixel's.
    f.first_tile = (f.scroll_x - ((f.scroll_x - f.half) & f.mask)) >> f.k;
    f.tiles = ((f.scroll_x + width - 1) >> f.k) + 2 - f.first_tile;
    if (!smooth_size(size) || f.centres + 17 > MAX_SMOOTH_COLUMNS || f.tiles > MAX_SMOOTH_COLUMNS) {
        engine_draw_map(scroll_x, scroll_y);
        return;
    }
    f.map = usable_grid(engine.map, 8) ? engine.map : nullptr;
    f.light = usable_grid(engine.light_map, 24) ? engine.light_map : nullptr;

    if (depth == 16) {
        f.shift[0] = _rgb_r_shift_16, f.shift[1] = _rgb_g_shift_16, f.shift[2] = _rgb_b_shift_16;
        f.max[0] = 31, f.max[1] = 63, f.max[2] = 31;
    } else {
        f.shift[0] = _rgb_r_shift_15, f.shift[1] = _rgb_g_shift_15, f.shift[2] = _rgb_b_shift_15;
        f.max[0] = f.max[1] = f.max[2] = 31;
    }
    f.gamma = engine.gamma;
    f.power_of_two = (f.gamma & (f.gamma - 1)) == 0;
    if (f.power_of_two) {
        int total = 16 - f.k - __builtin_ctz(f.gamma);
        f.b = total < 8 - f.k ? total : 8 - f.k;
        f.a = total - f.b;
    } else {
        f.b = 8 - f.k;
        f.a = 8;
    }
    f.stride = (size_t)size;
    take_fields(f);
    gamma_divisor g = divisor_of(f.gamma);
    f.divisor_m = (int)g.m;
    f.divisor_s = g.s;

    if (chosen_form < 0)
        engine_smooth_form(SMOOTH_AVX2);
    // A form works in whole groups of a half tile.
    int form = chosen_form;
    if (form == SMOOTH_AVX2 && f.half % 16)
        form = SMOOTH_SSE2;
    if (form == SMOOTH_SSE2 && f.half % 8)
        form = SMOOTH_PLAIN;
    switch (form) {
#if defined(QUARRIX_SMOOTH_AVX2)
    case SMOOTH_AVX2:
        smooth_rows_avx2(f);
        break;
#endif
#if defined(__SSE2__)
    case SMOOTH_SSE2:
        smooth_rows_sse2(f);
        break;
#endif
    default:
        smooth_rows_plain(f);
        break;
    }
}
