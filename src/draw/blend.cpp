// Exact fast translucent drawing: added sprites and flame images, translucent circle fills.
#include "draw/draw_local.h"

#include <stdint.h>
#include <stdlib.h>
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
 * library's own blender for every pair of field values.  The SSE2 form
 * computes the rule eight pixels at a time, and is used for an alpha only
 * after it has given the library's result for every pair of field values;
 * the compiler gets the field positions of the usual layouts as constants.
 * Anything else - another blender or depth, a video bitmap, a sprite of
 * another depth, a circle too large for the shape table - goes to the
 * library, so the pixels are always the library's.
 *
 * A row is blended in groups of eight from its start; the last eight are
 * blended first, from the pixels as they stand, and stored last, so no
 * pixel is blended twice.  Eight source pixels that add nothing (mask or
 * black) are skipped.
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
#define PREPARED_SLOTS 512
#define PREPARED_PROBES 8

// Where the colour fields of a 15- or 16-bit pixel sit.
struct field_layout {
    int depth;
    int shift[FIELDS];
    int bits[FIELDS];
    int mask_colour;
    int key; // depth and shifts in one number, to recognise a layout again
};

#define LAYOUT_KEY(depth, r, g, b) ((depth) << 24 | (r) << 16 | (g) << 8 | (b))

// Additive results for one alpha: field[f][source][existing], 5-bit fields
// use the first 32 x 32 entries.
struct add_tables {
    int key; // layout key; 0 = empty slot
    int alpha;
    bool exact;              // the tables give the library's whole pixels
    bool rule_holds;         // the SSE2 form gives the tables' values
    bool black_adds_nothing; // a black source leaves every pixel as it is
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
    if (depth == 16)
        *l = {16, {_rgb_r_shift_16, _rgb_g_shift_16, _rgb_b_shift_16}, {5, 6, 5}, MASK_COLOR_16, 0};
    else if (depth == 15)
        *l = {15, {_rgb_r_shift_15, _rgb_g_shift_15, _rgb_b_shift_15}, {5, 5, 5}, MASK_COLOR_15, 0};
    else
        return false;
    l->key = LAYOUT_KEY(depth, l->shift[0], l->shift[1], l->shift[2]);
    return true;
}

// A memory bitmap of 15 or 16 bits whose blender of the depth is the given one.
static bool blendable(BITMAP *bmp, BLENDER_FUNC for15, BLENDER_FUNC for16, field_layout *l)
{
    if (!bmp || !is_memory_bitmap(bmp) || !layout_of(bitmap_color_depth(bmp), l))
        return false;
    return l->depth == 16 ? _blender_func16 == for16 : _blender_func15 == for15;
}

static BLENDER_FUNC blender_of(const field_layout &l)
{
    return l.depth == 16 ? _blender_func16 : _blender_func15;
}

static inline int field_of(unsigned int c, const field_layout &l, int f)
{
    return c >> l.shift[f] & ((1 << l.bits[f]) - 1);
}

// The field f of the library's blend of two pixels that hold only field f.
static int library_field(const field_layout &l, int f, int s, int d, int alpha)
{
    unsigned long x = (unsigned long)s << l.shift[f], y = (unsigned long)d << l.shift[f];
    return field_of((unsigned int)blender_of(l)(x, y, alpha), l, f);
}

// A small generator of its own: drawing must not move the game's rand().
static unsigned int next_check(unsigned int *state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

// What a source field adds under the additive rule: wide(s) * alpha / 256.
static inline uint8_t amount_of(int s, int bits, int alpha)
{
    int wide = s << (8 - bits) | s >> (2 * bits - 8);
    return (uint8_t)(wide * alpha >> 8);
}

static inline int trans_steps(int alpha)
{
    return alpha ? (alpha + 1) / 8 : 0;
}

static int trans_rule_field(int s, int d, int alpha)
{
    int t = (s - d) * trans_steps(alpha);
    return d + (t >= 0 ? t / 32 : -((-t + 31) / 32));
}

// Compares composed per-field results with the library's whole pixels on a
// fixed sample of pixel pairs.
template <typename Compose> static bool whole_pixels_match(const field_layout &l, int alpha, Compose compose)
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

// ---------------------------------------------------------------- SSE2

#ifdef BLEND_SSE2

/*
 * The field positions the SSE2 kernels work with: fixed at compile time for
 * the usual layouts, so that the compiler shifts by constants and keeps its
 * registers for the pixels, or given at run time for any other.  For a
 * field of b bits, k = 8 - b widens it to 8 bits and down = 2b - 8 gives the
 * bits the library's scale repeats at the bottom.
 */
template <int RS, int GS, int BS, int GB> struct fixed_fields {
    static constexpr int shift(int f) { return f == 0 ? RS : f == 1 ? GS : BS; }
    static constexpr int bits(int f) { return f == 1 ? GB : 5; }
    static __m128i max(int f) { return _mm_set1_epi16((short)((1 << bits(f)) - 1)); }
    static __m128i field(__m128i c, int f)
    {
        __m128i x = shift(f) ? _mm_srli_epi16(c, shift(f)) : c;
        return shift(f) + bits(f) == 16 ? x : _mm_and_si128(x, max(f));
    }
    static __m128i place(__m128i x, int f) { return shift(f) ? _mm_slli_epi16(x, shift(f)) : x; }
    static __m128i shl_k(__m128i x, int f) { return _mm_slli_epi16(x, 8 - bits(f)); }
    static __m128i shr_k(__m128i x, int f) { return _mm_srli_epi16(x, 8 - bits(f)); }
    static __m128i shr_down(__m128i x, int f) { return _mm_srli_epi16(x, 2 * bits(f) - 8); }
};

struct any_fields {
    __m128i shift_by[FIELDS], k_by[FIELDS], down_by[FIELDS], max_of[FIELDS];
    explicit any_fields(const field_layout &l)
    {
        for (int f = 0; f < FIELDS; f++) {
            shift_by[f] = _mm_cvtsi32_si128(l.shift[f]);
            k_by[f] = _mm_cvtsi32_si128(8 - l.bits[f]);
            down_by[f] = _mm_cvtsi32_si128(2 * l.bits[f] - 8);
            max_of[f] = _mm_set1_epi16((short)((1 << l.bits[f]) - 1));
        }
    }
    __m128i max(int f) const { return max_of[f]; }
    __m128i field(__m128i c, int f) const { return _mm_and_si128(_mm_srl_epi16(c, shift_by[f]), max_of[f]); }
    __m128i place(__m128i x, int f) const { return _mm_sll_epi16(x, shift_by[f]); }
    __m128i shl_k(__m128i x, int f) const { return _mm_sll_epi16(x, k_by[f]); }
    __m128i shr_k(__m128i x, int f) const { return _mm_srl_epi16(x, k_by[f]); }
    __m128i shr_down(__m128i x, int f) const { return _mm_srl_epi16(x, down_by[f]); }
};

// Runs body with the field positions of the layout.
template <typename Body> static void with_fields(const field_layout &l, Body body)
{
    switch (l.key) {
    case LAYOUT_KEY(16, 11, 5, 0): body(fixed_fields<11, 5, 0, 6>()); break;
    case LAYOUT_KEY(16, 0, 5, 11): body(fixed_fields<0, 5, 11, 6>()); break;
    case LAYOUT_KEY(15, 10, 5, 0): body(fixed_fields<10, 5, 0, 5>()); break;
    case LAYOUT_KEY(15, 0, 5, 10): body(fixed_fields<0, 5, 10, 5>()); break;
    default: body(any_fields(l)); break;
    }
}

/*
 * Eight additive blends from the amounts a = wide(s) * alpha / 256 of the
 * source.  Of wide(d) + a, capped at 255 and narrowed by k bits, d << k
 * passes through whole, so the result is d + (((d >> down) + a) >> k),
 * capped at the field's maximum.  An amount of 0 leaves the field as it is.
 */
template <typename F> static inline __m128i add8_amounts(__m128i d, const __m128i a[FIELDS], const F &v)
{
    __m128i out = _mm_setzero_si128();
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        __m128i e = v.field(d, f);
        __m128i step = v.shr_k(_mm_add_epi16(v.shr_down(e, f), a[f]), f);
        out = _mm_or_si128(out, v.place(_mm_min_epi16(_mm_add_epi16(e, step), v.max(f)), f));
    }
    return out;
}

// The amounts of eight source pixels.
template <typename F> static inline void amounts8(__m128i s, const F &v, __m128i alpha, __m128i a[FIELDS])
{
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        __m128i x = v.field(s, f);
        x = _mm_or_si128(v.shl_k(x, f), v.shr_down(x, f));
        a[f] = _mm_srli_epi16(_mm_mullo_epi16(x, alpha), 8);
    }
}

// Eight additive blends of source pixels; mask pixels keep the existing pixel.
template <typename F>
static inline __m128i add8(__m128i s, __m128i d, const F &v, __m128i alpha, __m128i mask_colour, bool skip_mask)
{
    __m128i a[FIELDS];
    amounts8(s, v, alpha, a);
    __m128i out = add8_amounts(d, a, v);
    if (!skip_mask)
        return out;
    __m128i keep = _mm_cmpeq_epi16(s, mask_colour);
    return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
}

// Eight translucent blends of one source colour, given as its fields
// times the steps n: e + floor((s - e) n / 32) is (e (32 - n) + s n) / 32.
template <typename F>
static inline __m128i trans8(__m128i d, const F &v, const __m128i source[FIELDS], __m128i rest)
{
    __m128i out = _mm_setzero_si128();
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        __m128i e = v.field(d, f);
        __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(e, rest), source[f]), 5);
        out = _mm_or_si128(out, v.place(r, f));
    }
    return out;
}

// The pair of field values of lane j of round i: over 512 rounds of eight,
// every pair of a 6-bit field, and (repeated) of a 5-bit one.
static inline int pair_source(int i, int j, int bits)
{
    return (i * 8 + j) >> bits & ((1 << bits) - 1);
}

static inline int pair_existing(int i, int j, int bits)
{
    return (i * 8 + j) & ((1 << bits) - 1);
}

static __m128i pair_pixels(const field_layout &l, int i, bool source)
{
    alignas(16) uint16_t p[8];
    for (int j = 0; j < 8; j++) {
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)(source ? pair_source(i, j, l.bits[f]) : pair_existing(i, j, l.bits[f]))
                 << l.shift[f];
        p[j] = (uint16_t)c;
    }
    return _mm_load_si128((const __m128i *)p);
}

// Whether both SSE2 forms, from the source pixels and from their amounts,
// give the tables' result for every pair of field values.
static bool sse2_add_matches(const field_layout &l, const add_tables &t)
{
    bool holds = true;
    with_fields(l, [&](const auto &v) {
        __m128i alpha = _mm_set1_epi16((short)t.alpha), none = _mm_setzero_si128();
        for (int i = 0; i < 512 && holds; i++) {
            alignas(16) uint16_t direct[8], amounts[8], amount[FIELDS][8];
            __m128i d = pair_pixels(l, i, false), a[FIELDS];
            _mm_store_si128((__m128i *)direct, add8(pair_pixels(l, i, true), d, v, alpha, none, false));
            for (int f = 0; f < FIELDS; f++) {
                for (int j = 0; j < 8; j++)
                    amount[f][j] = amount_of(pair_source(i, j, l.bits[f]), l.bits[f], t.alpha);
                a[f] = _mm_load_si128((const __m128i *)amount[f]);
            }
            _mm_store_si128((__m128i *)amounts, add8_amounts(d, a, v));
            for (int j = 0; j < 8; j++)
                for (int f = 0; f < FIELDS; f++) {
                    int want = t.field[f][pair_source(i, j, l.bits[f])][pair_existing(i, j, l.bits[f])];
                    if (field_of(direct[j], l, f) != want || field_of(amounts[j], l, f) != want)
                        holds = false;
                }
        }
    });
    return holds;
}

// The translucent kernel's constants for a colour at this alpha.
template <typename F>
static void trans_constants(const F &, const field_layout &l, unsigned int c, int alpha, __m128i source[FIELDS],
                            __m128i *rest)
{
    int n = trans_steps(alpha);
    for (int f = 0; f < FIELDS; f++)
        source[f] = _mm_set1_epi16((short)(field_of(c, l, f) * n));
    *rest = _mm_set1_epi16((short)(32 - n));
}

// Whether the SSE2 form gives the installed blender's result for every pair
// of field values at this alpha.
static bool sse2_trans_matches(const field_layout &l, int alpha)
{
    bool holds = true;
    with_fields(l, [&](const auto &v) {
        for (int s = 0; s < 64 && holds; s++) {
            __m128i source[FIELDS], rest;
            unsigned int c = 0;
            for (int f = 0; f < FIELDS; f++)
                c |= (unsigned int)(s & ((1 << l.bits[f]) - 1)) << l.shift[f];
            trans_constants(v, l, c, alpha, source, &rest);
            for (int d0 = 0; d0 < 64; d0 += 8) {
                alignas(16) uint16_t d[8], got[8];
                for (int j = 0; j < 8; j++) {
                    d[j] = 0;
                    for (int f = 0; f < FIELDS; f++)
                        d[j] |= (uint16_t)(((d0 + j) & ((1 << l.bits[f]) - 1)) << l.shift[f]);
                }
                _mm_store_si128((__m128i *)got, trans8(_mm_load_si128((const __m128i *)d), v, source, rest));
                for (int j = 0; j < 8; j++)
                    for (int f = 0; f < FIELDS; f++)
                        if (field_of(got[j], l, f) !=
                            library_field(l, f, field_of(c, l, f), field_of(d[j], l, f), alpha))
                            holds = false;
            }
        }
    });
    return holds;
}

#endif

// ---------------------------------------------------------------- tables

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
    slot->key = l.key;
    slot->alpha = alpha;
    slot->used = ++add_clock;
    slot->black_adds_nothing = true;
    for (int f = 0; f < FIELDS; f++) {
        int n = 1 << l.bits[f];
        for (int s = 0; s < n; s++)
            for (int d = 0; d < n; d++) {
                int v = library_field(l, f, s, d, alpha);
                slot->field[f][s][d] = (uint8_t)v;
                if (s == 0 && v != d)
                    slot->black_adds_nothing = false;
            }
    }
    const add_tables *t = slot;
    slot->exact = whole_pixels_match(l, alpha, [&](unsigned int s, unsigned int d) {
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)t->field[f][field_of(s, l, f)][field_of(d, l, f)] << l.shift[f];
        return c;
    });
#ifdef BLEND_SSE2
    slot->rule_holds = sse2_add_matches(l, *slot);
#else
    slot->rule_holds = false;
#endif
    return slot;
}

// Whether the translucent rule, in its scalar and its SSE2 form, gives the
// installed blender's pixels at this alpha.
static bool trans_rule_holds(const field_layout &l, int alpha)
{
    if (trans_key != l.key) {
        memset(trans_rule, 0, sizeof trans_rule);
        trans_key = l.key;
    }
    if (trans_rule[alpha])
        return trans_rule[alpha] > 0;
    bool holds = true;
    for (int f = 0; f < FIELDS && holds; f++) {
        int n = 1 << l.bits[f];
        for (int s = 0; s < n && holds; s++)
            for (int d = 0; d < n && holds; d++)
                holds = library_field(l, f, s, d, alpha) == trans_rule_field(s, d, alpha);
    }
    holds = holds && whole_pixels_match(l, alpha, [&](unsigned int s, unsigned int d) {
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)trans_rule_field(field_of(s, l, f), field_of(d, l, f), alpha) << l.shift[f];
        return c;
    });
#ifdef BLEND_SSE2
    holds = holds && sse2_trans_matches(l, alpha);
#endif
    trans_rule[alpha] = holds ? 1 : -1;
    return holds;
}

// ---------------------------------------------------------------- rows

// The source pixels of one row, from the first visible column: a sprite's
// own, which may be mask pixels, or an image's bytes turned into colours
// through a palette.  keep and same give and compare the copy a prepared
// source keeps of them.
struct sprite_row {
    const uint16_t *p;
    int mask_colour;
    bool black_blank; // black adds nothing, so eight black pixels are skipped
    unsigned int at(int j) const { return p[j]; }
    bool skips(unsigned int c) const { return c == (unsigned int)mask_colour; }
    void keep(unsigned char *copy, size_t k, int j) const { ((uint16_t *)copy)[k] = p[j]; }
    bool same_one(const unsigned char *copy, size_t k, int j) const { return ((const uint16_t *)copy)[k] == p[j]; }
#ifdef BLEND_SSE2
    __m128i eight(int j) const { return _mm_loadu_si128((const __m128i *)(p + j)); }
    bool blank(int j) const
    {
        __m128i s = eight(j);
        __m128i none = _mm_cmpeq_epi16(s, _mm_set1_epi16((short)mask_colour));
        if (black_blank)
            none = _mm_or_si128(none, _mm_cmpeq_epi16(s, _mm_setzero_si128()));
        return _mm_movemask_epi8(none) == 0xFFFF;
    }
    bool same(const unsigned char *copy, size_t k, int j) const
    {
        __m128i kept = _mm_loadu_si128((const __m128i *)((const uint16_t *)copy + k));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(kept, eight(j))) == 0xFFFF;
    }
    __m128i masks(__m128i s, int mask) const { return _mm_cmpeq_epi16(s, _mm_set1_epi16((short)mask)); }
    void keep_eight(unsigned char *copy, size_t k, int j) const
    {
        _mm_storeu_si128((__m128i *)((uint16_t *)copy + k), eight(j));
    }
    bool same_run(const unsigned char *copy, size_t k, int n) const
    {
        return memcmp((const uint16_t *)copy + k, p, n * sizeof(uint16_t)) == 0;
    }
#endif
};

struct image_row {
    const unsigned char *p;
    const int *palette;
    unsigned int limit;
    bool zero_blank; // byte 0 adds nothing
    unsigned int at(int j) const { return palette[p[j]] & limit; }
    bool skips(unsigned int) const { return false; }
    void keep(unsigned char *copy, size_t k, int j) const { copy[k] = p[j]; }
    bool same_one(const unsigned char *copy, size_t k, int j) const { return copy[k] == p[j]; }
#ifdef BLEND_SSE2
    __m128i eight(int j) const
    {
        return _mm_setr_epi16((short)at(j), (short)at(j + 1), (short)at(j + 2), (short)at(j + 3),
                              (short)at(j + 4), (short)at(j + 5), (short)at(j + 6), (short)at(j + 7));
    }
    bool blank(int j) const
    {
        uint64_t bytes;
        memcpy(&bytes, p + j, sizeof bytes);
        return zero_blank && bytes == 0;
    }
    bool same(const unsigned char *copy, size_t k, int j) const
    {
        uint64_t kept, now;
        memcpy(&kept, copy + k, sizeof kept);
        memcpy(&now, p + j, sizeof now);
        return kept == now;
    }
    __m128i masks(__m128i, int) const { return _mm_setzero_si128(); }
    void keep_eight(unsigned char *copy, size_t k, int j) const { memcpy(copy + k, p + j, 8); }
    bool same_run(const unsigned char *copy, size_t k, int n) const { return memcmp(copy + k, p, n) == 0; }
#endif
};

template <typename Row>
static void add_row_plain(uint16_t *dst, const Row &row, int n, const field_layout &l, const add_tables &t)
{
    for (int i = 0; i < n; i++) {
        unsigned int s = row.at(i), d = dst[i];
        if (row.skips(s))
            continue;
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)t.field[f][field_of(s, l, f)][field_of(d, l, f)] << l.shift[f];
        dst[i] = (uint16_t)c;
    }
}

#ifdef BLEND_SSE2

template <typename Row, typename F>
static void add_row_sse2(uint16_t *dst, const Row &row, int n, const field_layout &l, const F &v,
                         const add_tables &t, bool skip_mask)
{
    if (n < 8) {
        add_row_plain(dst, row, n, l, t);
        return;
    }
    __m128i alpha = _mm_set1_epi16((short)t.alpha), mask = _mm_set1_epi16((short)l.mask_colour);
    __m128i last = add8(row.eight(n - 8), _mm_loadu_si128((const __m128i *)(dst + n - 8)), v, alpha, mask, skip_mask);
    for (int i = 0; i + 8 <= n; i += 8) {
        if (row.blank(i))
            continue;
        __m128i d = _mm_loadu_si128((const __m128i *)(dst + i));
        _mm_storeu_si128((__m128i *)(dst + i), add8(row.eight(i), d, v, alpha, mask, skip_mask));
    }
    _mm_storeu_si128((__m128i *)(dst + n - 8), last);
}

/*
 * Prepared sources.  What a source pixel adds to each field depends only on
 * the pixel and alpha, so for a sprite or flame image drawn again and again
 * (the explosion and fire frames) it is worked out once and kept, with a
 * copy of the pixels (and palette) it was worked out from, and per row the
 * columns that add anything at all.  The visible part of each row is
 * compared with the copy as it is drawn, and worked out afresh where the
 * source has changed, so a prepared source always adds what the source
 * itself would; then only the columns that add anything are blended.  A
 * source's buffers are made at its first drawing and kept; a slot goes to
 * another source when its probe run is full.
 */
struct prepared_source {
    const BITMAP *source; // null: the slot is empty
    const int *palette;   // an image's palette; null for a sprite
    int key, alpha, w, h;
    unsigned int used;
    void *buffer; // holds the four below
    size_t size;
    int *palette_copy;   // 256 entries for an image
    short *span;         // per row: the first column that adds anything and the one after the last
    unsigned char *copy; // the pixels worked out from: 2 bytes each for a sprite, 1 for an image
    uint8_t *amount;     // FIELDS planes of w x h
};

static prepared_source prepared[PREPARED_SLOTS];
static unsigned int prepared_clock;

// Works out pixel j of a row of the source, pixel k of the whole source.
template <typename Row>
static void prepare_pixel(prepared_source &p, const Row &row, int j, size_t k, const field_layout &l)
{
    unsigned int c = row.at(j);
    row.keep(p.copy, k, j);
    for (int f = 0; f < FIELDS; f++)
        p.amount[f * (size_t)p.w * p.h + k] = row.skips(c) ? 0 : amount_of(field_of(c, l, f), l.bits[f], p.alpha);
}

// Works out eight pixels from column j of a row, from pixel k of the whole
// source on: the amounts as add8 finds them, 0 for mask pixels.
template <typename Row, typename F>
static void prepare_eight(prepared_source &p, const Row &row, int j, size_t k, const F &v, int mask_colour)
{
    __m128i s = row.eight(j), a[FIELDS];
    amounts8(s, v, _mm_set1_epi16((short)p.alpha), a);
    __m128i keep = row.masks(s, mask_colour);
    size_t plane = (size_t)p.w * p.h;
    for (int f = 0; f < FIELDS; f++)
        _mm_storel_epi64((__m128i *)(p.amount + f * plane + k),
                         _mm_packus_epi16(_mm_andnot_si128(keep, a[f]), _mm_setzero_si128()));
    row.keep_eight(p.copy, k, j);
}

// The prepared form of a source, found or made (fresh: not worked out yet);
// null when there is no memory for it.
static prepared_source *prepare(const BITMAP *source, const int *palette, const field_layout &l, int alpha,
                                bool *fresh)
{
    uintptr_t h = ((uintptr_t)source >> 4) ^ ((uintptr_t)palette >> 4) * 31 ^ (uintptr_t)alpha * 131;
    prepared_source *pick = nullptr;
    for (int probe = 0; probe < PREPARED_PROBES; probe++) {
        prepared_source &p = prepared[(h + probe) % PREPARED_SLOTS];
        if (p.source == source && p.palette == palette && p.key == l.key && p.alpha == alpha &&
            p.w == source->w && p.h == source->h) {
            p.used = ++prepared_clock;
            *fresh = palette && memcmp(p.palette_copy, palette, 256 * sizeof(int)) != 0;
            if (*fresh)
                memcpy(p.palette_copy, palette, 256 * sizeof(int));
            return &p;
        }
        if (!pick || (pick->source && (!p.source || p.used < pick->used)))
            pick = &p;
    }
    size_t pixels = (size_t)source->w * source->h;
    size_t palette_bytes = palette ? 256 * sizeof(int) : 0, span_bytes = 2 * source->h * sizeof(short);
    size_t size = palette_bytes + span_bytes + pixels * ((palette ? 1 : 2) + FIELDS);
    if (pick->size < size) {
        void *buffer = realloc(pick->buffer, size);
        if (!buffer)
            return nullptr;
        pick->buffer = buffer;
        pick->size = size;
    }
    pick->source = source;
    pick->palette = palette;
    pick->key = l.key;
    pick->alpha = alpha;
    pick->w = source->w;
    pick->h = source->h;
    pick->used = ++prepared_clock;
    pick->palette_copy = palette ? (int *)pick->buffer : nullptr;
    pick->span = (short *)((unsigned char *)pick->buffer + palette_bytes);
    pick->copy = (unsigned char *)pick->span + span_bytes;
    pick->amount = pick->copy + pixels * (palette ? 1 : 2);
    if (palette)
        memcpy(pick->palette_copy, palette, 256 * sizeof(int));
    *fresh = true;
    return pick;
}

// Finds the columns of row i that add anything.
static void find_span(prepared_source &p, int i)
{
    size_t plane = (size_t)p.w * p.h, row = (size_t)i * p.w;
    int first = p.w, end = 0;
    for (int j = 0; j < p.w; j++)
        if (p.amount[row + j] | p.amount[plane + row + j] | p.amount[2 * plane + row + j]) {
            if (first == p.w)
                first = j;
            end = j + 1;
        }
    p.span[2 * i] = (short)first;
    p.span[2 * i + 1] = (short)end;
}

// Adds row i of a prepared source from column sx, n pixels, as add_row_sse2
// does.  The visible pixels are compared with the copy first, and groups of
// eight that changed are worked out afresh; then only the part of the row
// that adds anything is blended.
template <typename Row, typename F>
static void add_row_prepared(uint16_t *dst, const Row &row, prepared_source &p, int i, int sx, int n,
                             const field_layout &l, const F &v, const add_tables &t)
{
    size_t first = (size_t)i * p.w + sx;
    if (!row.same_run(p.copy, first, n)) {
        int j = 0;
        for (; j + 8 <= n; j += 8)
            if (!row.same(p.copy, first + j, j))
                prepare_eight(p, row, j, first + j, v, l.mask_colour);
        for (; j < n; j++)
            prepare_pixel(p, row, j, first + j, l);
        find_span(p, i);
    }
    if (n < 8) {
        add_row_plain(dst, row, n, l, t);
        return;
    }
    int a = p.span[2 * i] - sx, b = p.span[2 * i + 1] - sx;
    if (a < 0)
        a = 0;
    if (b > n)
        b = n;
    if (a >= b)
        return;
    // Fewer than eight: take eight around them; the others add nothing.
    if (b - a < 8) {
        a = b - 8 < 0 ? 0 : b - 8;
        b = a + 8;
    }
    size_t plane = (size_t)p.w * p.h;
    const uint8_t *amount = p.amount + first;
    // The amounts of the eight from column j; false when all are 0.
    auto group = [&](int j, __m128i a[FIELDS]) {
        uint64_t red, green, blue;
        memcpy(&red, amount + j, sizeof red);
        memcpy(&green, amount + plane + j, sizeof green);
        memcpy(&blue, amount + 2 * plane + j, sizeof blue);
        if (!(red | green | blue))
            return false;
        a[0] = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)red), _mm_setzero_si128());
        a[1] = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)green), _mm_setzero_si128());
        a[2] = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)blue), _mm_setzero_si128());
        return true;
    };
    __m128i add[FIELDS];
    __m128i last = _mm_loadu_si128((const __m128i *)(dst + b - 8));
    if (group(b - 8, add))
        last = add8_amounts(last, add, v);
    for (int j = a; j + 8 <= b; j += 8) {
        if (!group(j, add))
            continue;
        __m128i d = _mm_loadu_si128((const __m128i *)(dst + j));
        _mm_storeu_si128((__m128i *)(dst + j), add8_amounts(d, add, v));
    }
    _mm_storeu_si128((__m128i *)(dst + b - 8), last);
}

#endif

// ---------------------------------------------------------------- clipping

// The clip rectangle of a target: the whole bitmap when clipping is off.
static void clip_of(const BITMAP *target, int *cl, int *ct, int *cr, int *cb)
{
    *cl = target->clip ? target->cl : 0;
    *ct = target->clip ? target->ct : 0;
    *cr = target->clip ? target->cr : target->w;
    *cb = target->clip ? target->cb : target->h;
}

// The part of a w x h image at (x, y) inside the target's clip rectangle:
// image columns sx..sx+cw-1 and rows sy..sy+ch-1.  False when nothing shows.
static bool clip_image(BITMAP *target, int x, int y, int w, int h, int *sx, int *sy, int *cw, int *ch)
{
    int cl, ct, cr, cb;
    clip_of(target, &cl, &ct, &cr, &cb);
    *sx = x < cl ? cl - x : 0;
    *sy = y < ct ? ct - y : 0;
    *cw = (x + w > cr ? cr - x : w) - *sx;
    *ch = (y + h > cb ? cb - y : h) - *sy;
    return *cw > 0 && *ch > 0;
}

// Adds the visible part of a source at (x, y); row_at(i, sx) gives source
// row i from column sx.  A source drawn through a palette names it, so that
// its prepared form is worked out afresh when the palette changes.
template <typename RowAt>
static void add_rows(BITMAP *target, int x, int y, const BITMAP *source, const int *palette,
                     const field_layout &l, const add_tables &t, bool skip_mask, RowAt row_at)
{
    int sx, sy, cw, ch;
    if (!clip_image(target, x, y, source->w, source->h, &sx, &sy, &cw, &ch))
        return;
#ifdef BLEND_SSE2
    if (sse2_allowed && t.rule_holds) {
        bool fresh = false;
        prepared_source *p = prepare(source, palette, l, t.alpha, &fresh);
        with_fields(l, [&](const auto &v) {
            // A fresh one is worked out whole, so that later drawings find it so.
            if (p && fresh)
                for (int i = 0; i < source->h; i++) {
                    auto row = row_at(i, 0);
                    int j = 0;
                    for (; j + 8 <= source->w; j += 8)
                        prepare_eight(*p, row, j, (size_t)i * p->w + j, v, l.mask_colour);
                    for (; j < source->w; j++)
                        prepare_pixel(*p, row, j, (size_t)i * p->w + j, l);
                    find_span(*p, i);
                }
            for (int i = sy; i < sy + ch; i++) {
                uint16_t *dst = (uint16_t *)target->line[y + i] + x + sx;
                if (p)
                    add_row_prepared(dst, row_at(i, sx), *p, i, sx, cw, l, v, t);
                else
                    add_row_sse2(dst, row_at(i, sx), cw, l, v, t, skip_mask);
            }
        });
        return;
    }
#else
    (void)palette;
    (void)skip_mask;
#endif
    for (int i = sy; i < sy + ch; i++)
        add_row_plain((uint16_t *)target->line[y + i] + x + sx, row_at(i, sx), cw, l, t);
}

// ---------------------------------------------------------------- sprites and images

int blend_add_sprite(BITMAP *target, BITMAP *sprite, int x, int y)
{
    field_layout l;
    int alpha = _blender_alpha;
    if (!sprite)
        return 0;
    const add_tables *t = nullptr;
    if (!blendable(target, _blender_add15, _blender_add16, &l) || !is_memory_bitmap(sprite) ||
        bitmap_color_depth(sprite) != l.depth || alpha < 0 || alpha > 255 ||
        !(t = additive_tables(l, alpha))->exact) {
        draw_trans_sprite(target, sprite, x, y);
        return 0;
    }
    add_rows(target, x, y, sprite, nullptr, l, *t, true, [&](int i, int sx) {
        return sprite_row{(const uint16_t *)sprite->line[i] + sx, l.mask_colour, t->black_adds_nothing};
    });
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
    if (!image)
        return 0;
    const add_tables *t = nullptr;
    if (!blendable(target, _blender_add15, _blender_add16, &l) || _drawing_mode != DRAW_MODE_TRANS ||
        !is_memory_bitmap(image) || bitmap_color_depth(image) != 8 || alpha < 0 || alpha > 255 ||
        !(t = additive_tables(l, alpha))->exact) {
        put_image_pixels(target, image, x, y, palette);
        return 0;
    }
    unsigned int limit = l.depth == 16 ? 0xFFFF : 0x7FFF;
    bool zero_blank = t->black_adds_nothing && (palette[0] & limit) == 0;
    add_rows(target, x, y, image, palette, l, *t, false, [&](int i, int sx) {
        return image_row{image->line[i] + sx, palette, limit, zero_blank};
    });
    return 1;
}

// ---------------------------------------------------------------- circles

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

// Calls span(row, x1, n) for every visible span of the circle.
template <typename Span>
static void circle_spans(BITMAP *target, int x, int y, int radius, const circle_shape *shape, Span span)
{
    int cl, ct, cr, cb;
    clip_of(target, &cl, &ct, &cr, &cb);
    for (int row = 0; row <= 2 * radius; row++) {
        int ty = y - radius + row;
        if (ty < ct || ty >= cb)
            continue;
        int x1 = x + shape->x1[row], x2 = x + shape->x2[row];
        if (x1 < cl)
            x1 = cl;
        if (x2 >= cr)
            x2 = cr - 1;
        if (x1 <= x2)
            span((uint16_t *)target->line[ty] + x1, x2 - x1 + 1);
    }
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
    unsigned int c = (unsigned int)colour & (l.depth == 16 ? 0xFFFF : 0x7FFF);

#ifdef BLEND_SSE2
    if (vector) {
        with_fields(l, [&](const auto &v) {
            __m128i source[FIELDS], rest;
            trans_constants(v, l, c, alpha, source, &rest);
            circle_spans(target, x, y, radius, shape, [&](uint16_t *d, int n) {
                if (n < 8) {
                    alignas(16) uint16_t few[8] = {};
                    for (int i = 0; i < n; i++)
                        few[i] = d[i];
                    _mm_store_si128((__m128i *)few, trans8(_mm_load_si128((const __m128i *)few), v, source, rest));
                    for (int i = 0; i < n; i++)
                        d[i] = few[i];
                    return;
                }
                __m128i last = trans8(_mm_loadu_si128((const __m128i *)(d + n - 8)), v, source, rest);
                for (int i = 0; i + 8 <= n; i += 8)
                    _mm_storeu_si128((__m128i *)(d + i),
                                     trans8(_mm_loadu_si128((const __m128i *)(d + i)), v, source, rest));
                _mm_storeu_si128((__m128i *)(d + n - 8), last);
            });
        });
        return 1;
    }
#endif

    // The plain form: this colour's result for every value of each field,
    // from the library's blender.
    uint16_t table[FIELDS][64];
    BLENDER_FUNC blender = blender_of(l);
    for (int f = 0; f < FIELDS; f++)
        for (int d = 0; d < 1 << l.bits[f]; d++) {
            unsigned int r = (unsigned int)blender(c, (unsigned long)d << l.shift[f], alpha);
            table[f][d] = (uint16_t)(field_of(r, l, f) << l.shift[f]);
        }
    circle_spans(target, x, y, radius, shape, [&](uint16_t *d, int n) {
        for (int i = 0; i < n; i++)
            d[i] = table[0][field_of(d[i], l, 0)] | table[1][field_of(d[i], l, 1)] | table[2][field_of(d[i], l, 2)];
    });
    return 1;
}
