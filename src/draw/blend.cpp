// Exact fast translucent drawing: added sprites and flame images, translucent circle fills.
#include "draw/draw.h"

#include <stdint.h>
#include <string.h>
#include <allegro/internal/aintern.h>

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define BLEND_SSE2 1
#include <emmintrin.h>
#endif

/*
 * The library blends every pixel of translucent drawing through a call of
 * the installed blender.  Of the two blenders the frame uses on its 15- and
 * 16-bit memory bitmaps, every colour field of the result depends only on
 * the same field of the source and of the existing pixel, and on alpha:
 *
 *   additive:     min(wide(d) + wide(s) * alpha / 256, 255), narrowed back
 *   translucent:  d + floor((s - d) * n / 32), n = (alpha + 1) / 8 (0 for 0)
 *
 * where wide() is the library's scale of a 5- or 6-bit field to 8 bits.
 * The plain form looks each field up in tables made by calling the
 * library's own blender for every pair of field values; the SSE2 form
 * computes the rule eight pixels at a time, and is used for an alpha only
 * after it has matched the library for every pair of field values and for
 * a sample of whole pixels.  Anything else - another blender or depth, a
 * video bitmap, a sprite of another depth, a circle too large for the shape
 * table - goes to the library, so the pixels are always the library's.
 *
 * Circles take their shape from the library as well: the first fill of a
 * radius is drawn by the library's circlefill into an 8-bit scratch bitmap
 * through a colour map that counts, and the rows it covered exactly once
 * become that radius's spans.  A shape that is not one span per row would
 * blend some pixels twice; such a radius stays with the library.
 */

#define FIELDS 3
#define ADD_SLOTS 4
#define MAX_SHAPE_RADIUS 127
#define WHOLE_PIXEL_CHECKS 256
#define MAX_BLEND_IMAGE_WIDTH 1024

// Where the colour fields of a 15- or 16-bit pixel sit.
struct field_layout {
    int depth;
    int shift[FIELDS];
    int bits[FIELDS];
    int mask_colour;
    int key; // depth and shifts in one number, to recognise a layout again
};

// Additive results for one alpha: field[f][source][existing], 5-bit fields
// use the first 32 x 32 entries.
struct add_tables {
    int key; // layout key; 0 = empty slot
    int alpha;
    bool exact;      // the tables give the library's whole pixels
    bool rule_holds; // the SSE2 rule gives the tables' values
    unsigned int used;
    uint8_t field[FIELDS][64][64];
};

static add_tables add_slots[ADD_SLOTS];
static unsigned int add_clock;

// Per layout key, per alpha: 0 not yet checked, 1 the translucent rule gives
// the library's pixels, -1 it does not.
static int trans_key;
static signed char trans_rule[256];

static bool sse2_allowed = true;

// One horizontal span per row of a circle, relative to its centre; a row
// with x1 > x2 is empty.
struct circle_shape {
    signed char state; // 0 not recorded, 1 recorded, -1 left to the library
    int pixels;
    short x1[2 * MAX_SHAPE_RADIUS + 1], x2[2 * MAX_SHAPE_RADIUS + 1];
};

static circle_shape shapes[MAX_SHAPE_RADIUS + 1];
static BITMAP *shape_scratch;
static COLOR_MAP counting_map;
static bool counting_map_made;

void blend_use_sse2(int on)
{
    sse2_allowed = on != 0;
}


static bool layout_of(int depth, field_layout *l)
{
    if (depth == 16) {
        *l = {16, {_rgb_r_shift_16, _rgb_g_shift_16, _rgb_b_shift_16}, {5, 6, 5}, MASK_COLOR_16, 0};
    } else if (depth == 15) {
        *l = {15, {_rgb_r_shift_15, _rgb_g_shift_15, _rgb_b_shift_15}, {5, 5, 5}, MASK_COLOR_15, 0};
    } else {
        return false;
    }
    l->key = depth << 24 | l->shift[0] << 16 | l->shift[1] << 8 | l->shift[2];
    return true;
}

// A memory bitmap of 15 or 16 bits whose blender of the depth is the given one.
static bool blendable(BITMAP *bmp, BLENDER_FUNC add15, BLENDER_FUNC add16, field_layout *l)
{
    if (!bmp || !is_memory_bitmap(bmp) || !layout_of(bitmap_color_depth(bmp), l))
        return false;
    return l->depth == 16 ? _blender_func16 == add16 : _blender_func15 == add15;
}

static BLENDER_FUNC blender_of(const field_layout &l)
{
    return l.depth == 16 ? _blender_func16 : _blender_func15;
}

static inline int field_of(unsigned int c, const field_layout &l, int f)
{
    return c >> l.shift[f] & ((1 << l.bits[f]) - 1);
}

// A small generator of its own: drawing must not move the game's rand().
static unsigned int next_check(unsigned int *state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// The library's 5- or 6-bit to 8-bit scale, as the rules use it.
static inline int wide(int v, int bits)
{
    return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
}

static int add_rule(int s, int d, int bits, int alpha)
{
    int sum = wide(d, bits) + wide(s, bits) * alpha / 256;
    return (sum < 255 ? sum : 255) >> (8 - bits);
}

static int trans_rule_field(int s, int d, int alpha)
{
    int n = alpha ? (alpha + 1) / 8 : 0;
    int t = (s - d) * n;
    return d + (t >= 0 ? t / 32 : -((-t + 31) / 32));
}

// Compares composed per-field results with the library's whole pixels on a
// fixed sample of pixel pairs.
template <typename F> static bool whole_pixels_match(const field_layout &l, int alpha, F compose)
{
    BLENDER_FUNC blender = blender_of(l);
    unsigned int state = 0x9E3779B9u ^ (unsigned int)alpha;
    int limit = l.depth == 16 ? 0x10000 : 0x8000;
    for (int i = 0; i < WHOLE_PIXEL_CHECKS; i++) {
        unsigned int s = next_check(&state) % limit, d = next_check(&state) % limit;
        if ((unsigned int)blender(s, d, alpha) != compose(s, d))
            return false;
    }
    return true;
}

// The additive tables of this layout and alpha, made on first use from the
// installed (additive) blender.
static const add_tables *additive_tables(const field_layout &l, int alpha)
{
    add_tables *slot = &add_slots[0];
    for (add_tables &t : add_slots) {
        if (t.key == l.key && t.alpha == alpha) {
            t.used = ++add_clock;
            return &t;
        }
        if (t.used < slot->used)
            slot = &t;
    }
    BLENDER_FUNC blender = blender_of(l);
    slot->key = l.key;
    slot->alpha = alpha;
    slot->used = ++add_clock;
    slot->rule_holds = true;
    for (int f = 0; f < FIELDS; f++) {
        int n = 1 << l.bits[f];
        for (int s = 0; s < n; s++)
            for (int d = 0; d < n; d++) {
                int v = field_of((unsigned int)blender((unsigned long)s << l.shift[f],
                                                        (unsigned long)d << l.shift[f], alpha),
                                 l, f);
                slot->field[f][s][d] = (uint8_t)v;
                if (v != add_rule(s, d, l.bits[f], alpha))
                    slot->rule_holds = false;
            }
    }
    const add_tables *t = slot;
    slot->exact = whole_pixels_match(l, alpha, [&](unsigned int s, unsigned int d) {
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)t->field[f][field_of(s, l, f)][field_of(d, l, f)] << l.shift[f];
        return c;
    });
    return slot;
}

// Whether the translucent rule gives the installed blender's pixels at this alpha.
static bool trans_rule_holds(const field_layout &l, int alpha)
{
    if (trans_key != l.key) {
        memset(trans_rule, 0, sizeof trans_rule);
        trans_key = l.key;
    }
    if (trans_rule[alpha])
        return trans_rule[alpha] > 0;
    BLENDER_FUNC blender = blender_of(l);
    bool holds = true;
    for (int f = 0; f < FIELDS && holds; f++) {
        int n = 1 << l.bits[f];
        for (int s = 0; s < n && holds; s++)
            for (int d = 0; d < n && holds; d++)
                holds = field_of((unsigned int)blender((unsigned long)s << l.shift[f],
                                                        (unsigned long)d << l.shift[f], alpha),
                                 l, f) == trans_rule_field(s, d, alpha);
    }
    holds = holds && whole_pixels_match(l, alpha, [&](unsigned int s, unsigned int d) {
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)trans_rule_field(field_of(s, l, f), field_of(d, l, f), alpha)
                 << l.shift[f];
        return c;
    });
    trans_rule[alpha] = holds ? 1 : -1;
    return holds;
}

// ---------------------------------------------------------------- rows

static void add_row_plain(uint16_t *dst, const uint16_t *src, int n, const field_layout &l,
                          const add_tables &t, bool skip_mask)
{
    for (int i = 0; i < n; i++) {
        unsigned int s = src[i], d = dst[i];
        if (skip_mask && s == (unsigned int)l.mask_colour)
            continue;
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)t.field[f][field_of(s, l, f)][field_of(d, l, f)] << l.shift[f];
        dst[i] = (uint16_t)c;
    }
}

#ifdef BLEND_SSE2

struct sse2_layout {
    __m128i shift[FIELDS], max[FIELDS], up[FIELDS], down[FIELDS];
    __m128i mask_colour;
};

static sse2_layout sse2_layout_of(const field_layout &l)
{
    sse2_layout v;
    for (int f = 0; f < FIELDS; f++) {
        int bits = l.bits[f];
        v.shift[f] = _mm_cvtsi32_si128(l.shift[f]);
        v.max[f] = _mm_set1_epi16((short)((1 << bits) - 1));
        v.up[f] = _mm_cvtsi32_si128(8 - bits);
        v.down[f] = _mm_cvtsi32_si128(2 * bits - 8);
    }
    v.mask_colour = _mm_set1_epi16((short)l.mask_colour);
    return v;
}

static inline __m128i field8(__m128i c, const sse2_layout &v, int f)
{
    return _mm_and_si128(_mm_srl_epi16(c, v.shift[f]), v.max[f]);
}

static inline __m128i wide8(__m128i x, const sse2_layout &v, int f)
{
    return _mm_or_si128(_mm_sll_epi16(x, v.up[f]), _mm_srl_epi16(x, v.down[f]));
}

// Eight additive blends; mask pixels of the source keep the existing pixel.
static inline __m128i add8(__m128i s, __m128i d, const sse2_layout &v, __m128i alpha, bool skip_mask)
{
    const __m128i top = _mm_set1_epi16(255);
    __m128i out = _mm_setzero_si128();
    for (int f = 0; f < FIELDS; f++) {
        __m128i amount = _mm_srli_epi16(_mm_mullo_epi16(wide8(field8(s, v, f), v, f), alpha), 8);
        __m128i sum = _mm_min_epi16(_mm_add_epi16(wide8(field8(d, v, f), v, f), amount), top);
        out = _mm_or_si128(out, _mm_sll_epi16(_mm_srl_epi16(sum, v.up[f]), v.shift[f]));
    }
    if (!skip_mask)
        return out;
    __m128i keep = _mm_cmpeq_epi16(s, v.mask_colour);
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
}

static void add_row_sse2(uint16_t *dst, const uint16_t *src, int n, const sse2_layout &v, int alpha,
                         bool skip_mask)
{
    __m128i a = _mm_set1_epi16((short)alpha);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i s = _mm_loadu_si128((const __m128i *)(src + i));
        if (skip_mask && _mm_movemask_epi8(_mm_cmpeq_epi16(s, v.mask_colour)) == 0xFFFF)
            continue;
        __m128i d = _mm_loadu_si128((const __m128i *)(dst + i));
        _mm_storeu_si128((__m128i *)(dst + i), add8(s, d, v, a, skip_mask));
    }
    if (i < n) {
        // The last few pixels go through buffers of eight; the lanes beyond
        // the row are blended too but never copied back.
        alignas(16) uint16_t s[8] = {}, d[8] = {};
        int rest = n - i;
        memcpy(s, src + i, rest * sizeof(uint16_t));
        memcpy(d, dst + i, rest * sizeof(uint16_t));
        __m128i r = add8(_mm_load_si128((const __m128i *)s), _mm_load_si128((const __m128i *)d), v, a,
                         skip_mask);
        _mm_store_si128((__m128i *)d, r);
        memcpy(dst + i, d, rest * sizeof(uint16_t));
    }
}

// Eight translucent blends of one source colour, whose fields are given.
static inline __m128i trans8(__m128i d, const sse2_layout &v, const __m128i source[FIELDS], __m128i n)
{
    __m128i out = _mm_setzero_si128();
    for (int f = 0; f < FIELDS; f++) {
        __m128i e = field8(d, v, f);
        __m128i step = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(source[f], e), n), 5);
        out = _mm_or_si128(out, _mm_sll_epi16(_mm_add_epi16(e, step), v.shift[f]));
    }
    return out;
}

static void trans_row_sse2(uint16_t *dst, int count, const sse2_layout &v, const __m128i source[FIELDS],
                           __m128i n)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i d = _mm_loadu_si128((const __m128i *)(dst + i));
        _mm_storeu_si128((__m128i *)(dst + i), trans8(d, v, source, n));
    }
    if (i < count) {
        alignas(16) uint16_t d[8] = {};
        int rest = count - i;
        memcpy(d, dst + i, rest * sizeof(uint16_t));
        _mm_store_si128((__m128i *)d, trans8(_mm_load_si128((const __m128i *)d), v, source, n));
        memcpy(dst + i, d, rest * sizeof(uint16_t));
    }
}

#endif

// ---------------------------------------------------------------- clipping

// The part of a w x h image at (x, y) that lies inside the target's clip
// rectangle (or the whole target when clipping is off): image columns
// sx..sx+cw-1 and rows sy..sy+ch-1.  False when nothing shows.
static bool clip_image(BITMAP *target, int x, int y, int w, int h, int *sx, int *sy, int *cw, int *ch)
{
    int cl = 0, ct = 0, cr = target->w, cb = target->h;
    if (target->clip) {
        cl = target->cl;
        ct = target->ct;
        cr = target->cr;
        cb = target->cb;
    }
    *sx = x < cl ? cl - x : 0;
    *sy = y < ct ? ct - y : 0;
    *cw = (x + w > cr ? cr - x : w) - *sx;
    *ch = (y + h > cb ? cb - y : h) - *sy;
    return *cw > 0 && *ch > 0;
}

// Adds rows of 15/16-bit source pixels onto the target; row i of the
// source is source_row(i).
template <typename Rows>
static void add_rows(BITMAP *target, int x, int y, int w, int h, int alpha, bool skip_mask,
                     const field_layout &l, Rows source_row)
{
    int sx, sy, cw, ch;
    if (!clip_image(target, x, y, w, h, &sx, &sy, &cw, &ch))
        return;
    const add_tables *t = additive_tables(l, alpha);
#ifdef BLEND_SSE2
    if (sse2_allowed && t->rule_holds) {
        sse2_layout v = sse2_layout_of(l);
        for (int i = sy; i < sy + ch; i++)
            add_row_sse2((uint16_t *)target->line[y + i] + x + sx, source_row(i) + sx, cw, v, alpha,
                         skip_mask);
        return;
    }
#endif
    for (int i = sy; i < sy + ch; i++)
        add_row_plain((uint16_t *)target->line[y + i] + x + sx, source_row(i) + sx, cw, l, *t, skip_mask);
}

// ---------------------------------------------------------------- public

int blend_add_sprite(BITMAP *target, BITMAP *sprite, int x, int y)
{
    field_layout l;
    int alpha = _blender_alpha;
    if (!sprite)
        return 0;
    if (!blendable(target, _blender_add15, _blender_add16, &l) || !is_memory_bitmap(sprite) ||
        bitmap_color_depth(sprite) != l.depth || alpha < 0 || alpha > 255 ||
        !additive_tables(l, alpha)->exact) {
        draw_trans_sprite(target, sprite, x, y);
        return 0;
    }
    add_rows(target, x, y, sprite->w, sprite->h, alpha, true, l,
             [&](int i) { return (const uint16_t *)sprite->line[i]; });
    return 1;
}

// One putpixel per image pixel, as the plain form of draw_fire_frame.
static void put_image_pixels(BITMAP *target, BITMAP *image, int x, int y, const int *palette)
{
    for (int i = 0; i < image->h; i++) {
        const unsigned char *line = image->line[i];
        for (int j = 0; j < image->w; j++)
            putpixel(target, x + j, y + i, palette[line[j]]);
    }
}

int blend_add_image(BITMAP *target, BITMAP *image, int x, int y, const int *palette)
{
    field_layout l;
    int alpha = _blender_alpha;
    // The colours of one row, turned from the image's bytes through the palette.
    static uint16_t row[MAX_BLEND_IMAGE_WIDTH];
    if (!image)
        return 0;
    if (!blendable(target, _blender_add15, _blender_add16, &l) || _drawing_mode != DRAW_MODE_TRANS ||
        !is_memory_bitmap(image) || bitmap_color_depth(image) != 8 ||
        image->w > MAX_BLEND_IMAGE_WIDTH || alpha < 0 || alpha > 255 || !additive_tables(l, alpha)->exact) {
        put_image_pixels(target, image, x, y, palette);
        return 0;
    }
    int limit = l.depth == 16 ? 0xFFFF : 0x7FFF;
    add_rows(target, x, y, image->w, image->h, alpha, false, l, [&](int i) {
        const unsigned char *line = image->line[i];
        for (int j = 0; j < image->w; j++)
            row[j] = (uint16_t)(palette[line[j]] & limit);
        return (const uint16_t *)row;
    });
    return 1;
}

// A colour map that counts how often each pixel was drawn with colour 1.
static void make_counting_map()
{
    for (int c = 0; c < PAL_SIZE; c++)
        for (int d = 0; d < PAL_SIZE; d++)
            counting_map.data[c][d] = (unsigned char)(c == 1 && d < 255 ? d + 1 : d);
    counting_map_made = true;
}

// The shape of the library's filled circle of this radius, recorded on first use.
static const circle_shape *shape_of(int radius)
{
    if (radius < 0 || radius > MAX_SHAPE_RADIUS)
        return nullptr;
    circle_shape *s = &shapes[radius];
    if (s->state)
        return s->state > 0 ? s : nullptr;
    s->state = -1;
    if (!shape_scratch) {
        shape_scratch = create_bitmap_ex(8, 2 * MAX_SHAPE_RADIUS + 1, 2 * MAX_SHAPE_RADIUS + 1);
        if (!shape_scratch)
            return nullptr;
    }
    if (!counting_map_made)
        make_counting_map();

    // The caller is in translucent mode, where 8-bit drawing goes through
    // the colour map.
    int size = 2 * radius + 1;
    clear_bitmap(shape_scratch);
    COLOR_MAP *old_map = color_map;
    color_map = &counting_map;
    circlefill(shape_scratch, radius, radius, radius, 1);
    color_map = old_map;

    s->pixels = 0;
    for (int row = 0; row < shape_scratch->h; row++) {
        const unsigned char *line = shape_scratch->line[row];
        int first = -1, last = -2;
        for (int col = 0; col < shape_scratch->w; col++) {
            if (!line[col])
                continue;
            // Outside the square, drawn twice, or a second run in the row.
            if (row >= size || col >= size || line[col] != 1 || (first >= 0 && col != last + 1))
                return nullptr;
            if (first < 0)
                first = col;
            last = col;
        }
        if (row < size) {
            s->x1[row] = (short)(first < 0 ? 1 : first - radius);
            s->x2[row] = (short)(first < 0 ? 0 : last - radius);
            s->pixels += last - first + 1;
        }
    }
    s->state = 1;
    return s;
}

int blend_circlefill(BITMAP *target, int x, int y, int radius, int colour)
{
    field_layout l;
    int alpha = _blender_alpha;
    const circle_shape *shape = nullptr;
    bool fast = blendable(target, _blender_trans15, _blender_trans16, &l) &&
                _drawing_mode == DRAW_MODE_TRANS && alpha >= 0 && alpha <= 255 &&
                (shape = shape_of(radius)) != nullptr && trans_rule_holds(l, alpha);
#ifdef BLEND_SSE2
    bool vector = sse2_allowed;
#else
    bool vector = false;
#endif
    // The plain form makes a table per circle: not worth it for a few pixels.
    if (fast && !vector && shape->pixels < 128)
        fast = false;
    if (!fast) {
        circlefill(target, x, y, radius, colour);
        return 0;
    }

    int cl = 0, ct = 0, cr = target->w, cb = target->h;
    if (target->clip) {
        cl = target->cl;
        ct = target->ct;
        cr = target->cr;
        cb = target->cb;
    }
    unsigned int c = (unsigned int)colour & (l.depth == 16 ? 0xFFFF : 0x7FFF);
#ifdef BLEND_SSE2
    sse2_layout v = sse2_layout_of(l);
    __m128i source[FIELDS];
    for (int f = 0; f < FIELDS; f++)
        source[f] = _mm_set1_epi16((short)field_of(c, l, f));
    __m128i n = _mm_set1_epi16((short)(alpha ? (alpha + 1) / 8 : 0));
#endif
    // The plain form: this colour's result for every value of each field,
    // from the library's blender.
    uint16_t table[FIELDS][64];
    if (!vector) {
        BLENDER_FUNC blender = blender_of(l);
        for (int f = 0; f < FIELDS; f++)
            for (int d = 0; d < 1 << l.bits[f]; d++) {
                unsigned int r = (unsigned int)blender(c, (unsigned long)d << l.shift[f], alpha);
                table[f][d] = (uint16_t)(field_of(r, l, f) << l.shift[f]);
            }
    }

    for (int row = 0; row <= 2 * radius; row++) {
        int ty = y - radius + row;
        if (ty < ct || ty >= cb)
            continue;
        int x1 = x + shape->x1[row], x2 = x + shape->x2[row];
        if (x1 < cl)
            x1 = cl;
        if (x2 >= cr)
            x2 = cr - 1;
        if (x1 > x2)
            continue;
        uint16_t *d = (uint16_t *)target->line[ty] + x1;
#ifdef BLEND_SSE2
        if (vector) {
            trans_row_sse2(d, x2 - x1 + 1, v, source, n);
            continue;
        }
#endif
        for (int i = 0; i <= x2 - x1; i++)
            d[i] = table[0][field_of(d[i], l, 0)] | table[1][field_of(d[i], l, 1)] |
                   table[2][field_of(d[i], l, 2)];
    }
    return 1;
}
