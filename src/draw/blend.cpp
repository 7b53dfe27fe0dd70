// Exact fast translucent drawing: added sprites and flame images, translucent circle fills.
#include "draw/draw_local.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>
#include <allegro/internal/aintern.h>

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define BLEND_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 kernels are compiled for that target and used where the processor has it.
#define BLEND_AVX2 1
#define AVX2_FUNCTION __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline))
#include <immintrin.h>
#endif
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
 * Where the processor has AVX2, prepared pictures in those layouts are added
 * thirty-two pixels at a time, a byte per field with saturating byte adds
 * (sixteen for the rest of a row, by the same rule as SSE2), again only
 * after each form has given the tables' result for every pair.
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
    bool wide_rule_holds;    // and so does the AVX2 form
    bool black_adds_nothing; // a black source leaves every pixel as it is
    unsigned int used;
    uint8_t field[FIELDS][64][64];
};

static add_tables add_slots[ADD_SLOTS];
static unsigned int add_clock;

// Per layout key, per alpha: 0 not yet checked, 1 the translucent rule gives
// the library's pixels, -1 it does not; the same for its AVX2 form.
static int trans_key;
static signed char trans_rule[256], wide_trans_rule[256];

static bool sse2_allowed = true;
static bool avx2_allowed = true;

// One horizontal span per row of a circle, relative to its centre; a row
// with x1 > x2 is empty.
struct circle_shape {
    signed char state; // 0 not recorded, 1 recorded, -1 left to the library
    int pixels;
    short x1[2 * MAX_SHAPE_RADIUS + 1], x2[2 * MAX_SHAPE_RADIUS + 1];
};

static circle_shape shapes[MAX_SHAPE_RADIUS + 1];

// The pixels of a circle's outline relative to its centre, each with the
// number of times the library draws it.
struct ring_point {
    short dx, dy;
    unsigned char times;
};

struct ring_shape {
    signed char state; // 0 not recorded, 1 recorded, -1 left to the library
    int count;
    ring_point *points;
};

static ring_shape ring_shapes[MAX_SHAPE_RADIUS + 1];
static BITMAP *shape_scratch;
static COLOR_MAP counting_map;
static bool counting_map_made;

void blend_use_sse2(int on)
{
    sse2_allowed = on != 0;
}

void blend_use_avx2(int on)
{
    avx2_allowed = on != 0;
}

// Whether the AVX2 kernels may run here.
static bool avx2_usable()
{
#ifdef BLEND_AVX2
    static const bool cpu = __builtin_cpu_supports("avx2");
    return cpu && avx2_allowed && sse2_allowed;
#else
    return false;
#endif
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
    static constexpr bool fixed = true;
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
    static constexpr bool fixed = false;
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

#ifdef BLEND_AVX2

// Sixteen additive blends from amounts, as add8_amounts does eight, for a layout F of constant fields.
template <typename F> AVX2_INLINE static inline __m256i add16_amounts(__m256i d, const __m256i a[FIELDS])
{
    __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        const int shift = F::shift(f), bits = F::bits(f);
        __m256i max = _mm256_set1_epi16((short)((1 << bits) - 1));
        __m256i e = shift ? _mm256_srli_epi16(d, shift) : d;
        if (shift + bits != 16)
            e = _mm256_and_si256(e, max);
        __m256i step = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(e, 2 * bits - 8), a[f]), 8 - bits);
        __m256i r = _mm256_min_epi16(_mm256_add_epi16(e, step), max);
        out = _mm256_or_si256(out, shift ? _mm256_slli_epi16(r, shift) : r);
    }
    return out;
}

/*
 * Thirty-two additive blends at once, a byte per pixel and field.  Each
 * existing field is widened by one multiply (the field moved to the top of
 * its 16 bits times (2^b + 1) << s keeps wide(e) in the high half), the
 * widened fields of thirty-two pixels are packed into bytes and the amounts
 * added with unsigned saturation, which is the cap at 255; the top b bits of
 * each byte are the new field, put together into the pixels' low and high
 * bytes.  The pixels go in two halves so that packing keeps their order: lo
 * holds pixels 0-7 and 16-23, hi pixels 8-15 and 24-31.
 */
template <typename F> static constexpr int wide_shift(int f)
{
    // Where the field stands when it is multiplied: in place, or moved to the top.
    return F::shift(f) ? F::shift(f) : 16 - F::bits(f);
}

// The multipliers that widen each field; with exact false they only shift
// the field up, without the library's repeat of its top bits (a wrong form
// for the tests).
template <typename F> AVX2_FUNCTION static void wide_multipliers(__m256i mul[FIELDS], bool exact)
{
    for (int f = 0; f < FIELDS; f++) {
        int bits = F::bits(f);
        mul[f] = _mm256_set1_epi16((short)(((1 << bits) + (exact ? 1 : 0)) << (24 - 2 * bits - wide_shift<F>(f))));
    }
}

// x shifted left by n bits in each 16-bit lane, right for a negative n.
AVX2_INLINE static inline __m256i shift16(__m256i x, int n)
{
    return n > 0 ? _mm256_slli_epi16(x, n) : n < 0 ? _mm256_srli_epi16(x, -n) : x;
}

template <typename F>
AVX2_INLINE static inline void add32_amounts(__m256i *lo, __m256i *hi, const __m256i a[FIELDS],
                                             const __m256i mul[FIELDS])
{
    // The low and the high bytes of the thirty-two new pixels, in byte order.
    __m256i low = _mm256_setzero_si256(), high = low;
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        const int shift = F::shift(f), bits = F::bits(f), field = ((1 << bits) - 1) << shift;
        __m256i x = shift ? _mm256_and_si256(*lo, _mm256_set1_epi16((short)field)) : _mm256_slli_epi16(*lo, 16 - bits);
        __m256i y = shift ? _mm256_and_si256(*hi, _mm256_set1_epi16((short)field)) : _mm256_slli_epi16(*hi, 16 - bits);
        __m256i wide = _mm256_packus_epi16(_mm256_mulhi_epu16(x, mul[f]), _mm256_mulhi_epu16(y, mul[f]));
        __m256i sum = _mm256_adds_epu8(wide, a[f]);
        // The top b bits of each sum are the field: moved to its place in
        // the pixel's low and high byte; what a shift carries over from
        // the next byte falls outside the field and is masked off.
        if (field & 0xFF)
            low = _mm256_or_si256(low, _mm256_and_si256(shift16(sum, shift + bits - 8),
                                                        _mm256_set1_epi8((char)(field & 0xFF))));
        if (field >> 8)
            high = _mm256_or_si256(high, _mm256_and_si256(shift16(sum, shift + bits - 16),
                                                          _mm256_set1_epi8((char)(field >> 8))));
    }
    *lo = _mm256_unpacklo_epi8(low, high);
    *hi = _mm256_unpackhi_epi8(low, high);
}

// The thirty-two pixels from p, in the halves add32_amounts takes.
AVX2_INLINE static inline void load32(const uint16_t *p, __m256i *lo, __m256i *hi)
{
    *lo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
                                  _mm_loadu_si128((const __m128i *)(p + 16)), 1);
    *hi = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 8))),
                                  _mm_loadu_si128((const __m128i *)(p + 24)), 1);
}

AVX2_INLINE static inline void store32(uint16_t *p, __m256i lo, __m256i hi)
{
    _mm_storeu_si128((__m128i *)p, _mm256_castsi256_si128(lo));
    _mm_storeu_si128((__m128i *)(p + 16), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128((__m128i *)(p + 8), _mm256_castsi256_si128(hi));
    _mm_storeu_si128((__m128i *)(p + 24), _mm256_extracti128_si256(hi, 1));
}

// The number of pairs of field values for which the thirty-two-pixel form
// differs from the tables.
template <typename F> AVX2_FUNCTION static int add32_differences(const field_layout &l, const add_tables &t, bool exact)
{
    __m256i mul[FIELDS];
    wide_multipliers<F>(mul, exact);
    int wrong = 0;
    for (int i = 0; i < 512; i += 4) {
        alignas(32) uint16_t pixels[32];
        alignas(32) uint8_t amount[FIELDS][32];
        for (int k = 0; k < 32; k++) {
            int round = i + k / 8, lane = k % 8;
            unsigned int c = 0;
            for (int f = 0; f < FIELDS; f++) {
                c |= (unsigned int)pair_existing(round, lane, l.bits[f]) << l.shift[f];
                amount[f][k] = amount_of(pair_source(round, lane, l.bits[f]), l.bits[f], t.alpha);
            }
            pixels[k] = (uint16_t)c;
        }
        __m256i a[FIELDS], lo, hi;
        for (int f = 0; f < FIELDS; f++)
            a[f] = _mm256_load_si256((const __m256i *)amount[f]);
        load32(pixels, &lo, &hi);
        add32_amounts<F>(&lo, &hi, a, mul);
        store32(pixels, lo, hi);
        for (int k = 0; k < 32; k++) {
            int round = i + k / 8, lane = k % 8;
            for (int f = 0; f < FIELDS; f++)
                if (field_of(pixels[k], l, f) !=
                    t.field[f][pair_source(round, lane, l.bits[f])][pair_existing(round, lane, l.bits[f])])
                    wrong++;
        }
    }
    return wrong;
}

// Whether the AVX2 form gives the tables' result for every pair of field values.
template <typename F> AVX2_FUNCTION static bool avx2_add_matches(const field_layout &l, const add_tables &t)
{
    for (int i = 0; i < 512; i += 2) {
        alignas(32) uint16_t existing[16], amount[FIELDS][16], got[16];
        __m256i a[FIELDS];
        for (int half = 0; half < 2; half++) {
            alignas(16) uint16_t d[8];
            _mm_store_si128((__m128i *)d, pair_pixels(l, i + half, false));
            for (int j = 0; j < 8; j++) {
                existing[8 * half + j] = d[j];
                for (int f = 0; f < FIELDS; f++)
                    amount[f][8 * half + j] = amount_of(pair_source(i + half, j, l.bits[f]), l.bits[f], t.alpha);
            }
        }
        for (int f = 0; f < FIELDS; f++)
            a[f] = _mm256_load_si256((const __m256i *)amount[f]);
        _mm256_store_si256((__m256i *)got, add16_amounts<F>(_mm256_load_si256((const __m256i *)existing), a));
        for (int k = 0; k < 16; k++)
            for (int f = 0; f < FIELDS; f++) {
                int round = i + k / 8, lane = k % 8;
                int want = t.field[f][pair_source(round, lane, l.bits[f])][pair_existing(round, lane, l.bits[f])];
                if (field_of(got[k], l, f) != want)
                    return false;
            }
    }
    return true;
}

#endif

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

#ifdef BLEND_AVX2

// Sixteen translucent blends of one colour, as trans8 does eight, for a layout F of constant fields.
template <typename F>
AVX2_INLINE static inline __m256i trans16(__m256i d, const __m256i source[FIELDS], __m256i rest)
{
    __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int f = 0; f < FIELDS; f++) {
        const int shift = F::shift(f), bits = F::bits(f);
        __m256i e = shift ? _mm256_srli_epi16(d, shift) : d;
        if (shift + bits != 16)
            e = _mm256_and_si256(e, _mm256_set1_epi16((short)((1 << bits) - 1)));
        __m256i r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e, rest), source[f]), 5);
        out = _mm256_or_si256(out, shift ? _mm256_slli_epi16(r, shift) : r);
    }
    return out;
}

// The AVX2 kernel's constants for a colour at this alpha.
AVX2_FUNCTION static void trans_constants16(const field_layout &l, unsigned int c, int alpha,
                                            __m256i source[FIELDS], __m256i *rest)
{
    int n = trans_steps(alpha);
    for (int f = 0; f < FIELDS; f++)
        source[f] = _mm256_set1_epi16((short)(field_of(c, l, f) * n));
    *rest = _mm256_set1_epi16((short)(32 - n));
}

// Whether the AVX2 form gives the installed blender's result for every pair of field values.
template <typename F> AVX2_FUNCTION static bool avx2_trans_matches(const field_layout &l, int alpha)
{
    for (int s = 0; s < 64; s++) {
        __m256i source[FIELDS], rest;
        unsigned int c = 0;
        for (int f = 0; f < FIELDS; f++)
            c |= (unsigned int)(s & ((1 << l.bits[f]) - 1)) << l.shift[f];
        trans_constants16(l, c, alpha, source, &rest);
        for (int d0 = 0; d0 < 64; d0 += 16) {
            alignas(32) uint16_t d[16], got[16];
            for (int j = 0; j < 16; j++) {
                d[j] = 0;
                for (int f = 0; f < FIELDS; f++)
                    d[j] |= (uint16_t)(((d0 + j) & ((1 << l.bits[f]) - 1)) << l.shift[f]);
            }
            _mm256_store_si256((__m256i *)got, trans16<F>(_mm256_load_si256((const __m256i *)d), source, rest));
            for (int j = 0; j < 16; j++)
                for (int f = 0; f < FIELDS; f++)
                    if (field_of(got[j], l, f) != library_field(l, f, field_of(c, l, f), field_of(d[j], l, f), alpha))
                        return false;
        }
    }
    return true;
}

#endif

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
    slot->wide_rule_holds = false;
#ifdef BLEND_AVX2
    if (slot->rule_holds && __builtin_cpu_supports("avx2"))
        with_fields(l, [&](const auto &v) {
            using F = std::decay_t<decltype(v)>;
            if constexpr (F::fixed)
                slot->wide_rule_holds = avx2_add_matches<F>(l, *slot) && add32_differences<F>(l, *slot, true) == 0;
        });
#endif
    return slot;
}

// Whether the translucent rule, in its scalar and its SSE2 form, gives the
// installed blender's pixels at this alpha.
static bool trans_rule_holds(const field_layout &l, int alpha)
{
    if (trans_key != l.key) {
        memset(trans_rule, 0, sizeof trans_rule);
        memset(wide_trans_rule, 0, sizeof wide_trans_rule);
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

// Whether the AVX2 form of the translucent rule may draw at this alpha in a layout F of
// constant fields (the rule itself holds there).
template <typename F> static bool wide_trans_rule_holds(const field_layout &l, int alpha)
{
#ifdef BLEND_AVX2
    if (!avx2_usable())
        return false;
    if (!wide_trans_rule[alpha])
        wide_trans_rule[alpha] = avx2_trans_matches<F>(l, alpha) ? 1 : -1;
    return wide_trans_rule[alpha] > 0;
#else
    (void)l;
    (void)alpha;
    return false;
#endif
}

// ---------------------------------------------------------------- rows

// The source pixels of one row, from the first visible column: a sprite's
// own, which may be mask pixels, or an image's bytes turned into colours
// through a palette.
struct sprite_row {
    const uint16_t *p;
    int mask_colour;
    bool black_blank; // black adds nothing, so eight black pixels are skipped
    unsigned int at(int j) const { return p[j]; }
    bool skips(unsigned int c) const { return c == (unsigned int)mask_colour; }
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
    __m128i masks(__m128i s, int mask) const { return _mm_cmpeq_epi16(s, _mm_set1_epi16((short)mask)); }
#endif
};

struct image_row {
    const unsigned char *p;
    const int *palette;
    unsigned int limit;
    bool zero_blank; // byte 0 adds nothing
    unsigned int at(int j) const { return palette[p[j]] & limit; }
    bool skips(unsigned int) const { return false; }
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
    __m128i masks(__m128i, int) const { return _mm_setzero_si128(); }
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

#endif

/*
 * Prepared sources.  What a source pixel adds to each field depends only on
 * the pixel and alpha, so for a picture drawn again and again (the
 * explosion and fire frames) it is worked out once, when the picture is
 * made or loaded (blend_prepare_sprite, blend_prepare_image), and kept with
 * the columns of each row that add anything at all; a drawing then blends
 * only those.  The pictures and palettes prepared are never changed
 * afterwards: a drawing does not look at them again.  A picture not
 * prepared is blended straight from its pixels.
 */
struct prepared_source {
    const BITMAP *source; // null: the slot is empty
    const int *palette;   // an image's palette; null for a sprite
    int key, alpha, w, h;
    void *buffer;         // holds the two below
    short *span;          // per row: the first column that adds anything and the one after the last
    uint8_t *amount;      // per row, its FIELDS rows of w amounts one after the other
};

static prepared_source prepared[PREPARED_SLOTS];

static size_t prepared_hash(const BITMAP *source, const int *palette, int alpha)
{
    uintptr_t h = ((uintptr_t)source >> 4) ^ ((uintptr_t)palette >> 4) * 31 ^ (uintptr_t)alpha * 131;
    return (size_t)(h % PREPARED_SLOTS);
}

// The prepared form of a source at this layout and alpha, or null.
static const prepared_source *prepared_form(const BITMAP *source, const int *palette, const field_layout &l, int alpha)
{
    size_t h = prepared_hash(source, palette, alpha);
    for (int probe = 0; probe < PREPARED_SLOTS; probe++) {
        const prepared_source &p = prepared[(h + probe) % PREPARED_SLOTS];
        if (!p.source)
            return nullptr;
        if (p.source == source && p.palette == palette && p.alpha == alpha)
            return p.key == l.key && p.w == source->w && p.h == source->h ? &p : nullptr;
    }
    return nullptr;
}

// Works out pixel j of a row of the source, pixel k of the whole source.
template <typename Row>
static void prepare_pixel(prepared_source &p, const Row &row, int j, size_t k, const field_layout &l)
{
    unsigned int c = row.at(j);
    for (int f = 0; f < FIELDS; f++)
        p.amount[(k / p.w * FIELDS + f) * p.w + k % p.w] =
            row.skips(c) ? 0 : amount_of(field_of(c, l, f), l.bits[f], p.alpha);
}

// Finds the columns of row i that add anything.
static void find_span(prepared_source &p, int i)
{
    size_t stride = p.w, row = (size_t)i * FIELDS * p.w;
    int first = p.w, end = 0;
    for (int j = 0; j < p.w; j++)
        if (p.amount[row + j] | p.amount[stride + row + j] | p.amount[2 * stride + row + j]) {
            if (first == p.w)
                first = j;
            end = j + 1;
        }
    p.span[2 * i] = (short)first;
    p.span[2 * i + 1] = (short)end;
}

// Works out a whole source, row_at(i) giving its row i, into a slot of its own.
template <typename RowAt>
static int prepare(const BITMAP *source, const int *palette, const field_layout &l, int alpha, RowAt row_at)
{
    if (!source || alpha < 0 || alpha > 255 || source->w <= 0 || source->h <= 0)
        return 0;
    size_t h = prepared_hash(source, palette, alpha);
    prepared_source *slot = nullptr;
    for (int probe = 0; probe < PREPARED_SLOTS && !slot; probe++) {
        prepared_source &p = prepared[(h + probe) % PREPARED_SLOTS];
        if (!p.source || (p.source == source && p.palette == palette && p.alpha == alpha))
            slot = &p;
    }
    if (!slot)
        return 0;
    size_t pixels = (size_t)source->w * source->h;
    void *buffer = realloc(slot->buffer, 2 * source->h * sizeof(short) + pixels * FIELDS);
    if (!buffer)
        return 0;
    *slot = {source, palette, l.key, alpha, source->w, source->h, buffer, (short *)buffer, nullptr};
    slot->amount = (uint8_t *)(slot->span + 2 * source->h);
    for (int i = 0; i < source->h; i++) {
        auto row = row_at(i);
        for (int j = 0; j < source->w; j++)
            prepare_pixel(*slot, row, j, (size_t)i * source->w + j, l);
        find_span(*slot, i);
    }
    return 1;
}

void blend_forget_prepared()
{
    for (prepared_source &p : prepared) {
        free(p.buffer);
        p = {};
    }
}

#ifdef BLEND_SSE2

// Adds row i of a prepared source from column sx, n pixels, as add_row_sse2
// does, blending only the part of the row that adds anything.
template <typename Row, typename F>
static void add_row_prepared(uint16_t *dst, const Row &row, const prepared_source &p, int i, int sx, int n,
                             const field_layout &l, const F &v, const add_tables &t)
{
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
    size_t stride = p.w;
    const uint8_t *amount = p.amount + (size_t)i * FIELDS * p.w + sx;
    // The amounts of the eight from column j; false when all are 0.
    auto group = [&](int j, __m128i a[FIELDS]) {
        uint64_t red, green, blue;
        memcpy(&red, amount + j, sizeof red);
        memcpy(&green, amount + stride + j, sizeof green);
        memcpy(&blue, amount + 2 * stride + j, sizeof blue);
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

#ifdef BLEND_AVX2

// The amounts of sixteen pixels from column j of a prepared row; false when all are 0.
AVX2_INLINE static inline bool amounts16(const uint8_t *amount, size_t stride, int j, __m256i a[FIELDS])
{
    __m128i red = _mm_loadu_si128((const __m128i *)(amount + j));
    __m128i green = _mm_loadu_si128((const __m128i *)(amount + stride + j));
    __m128i blue = _mm_loadu_si128((const __m128i *)(amount + 2 * stride + j));
    __m128i any = _mm_or_si128(red, _mm_or_si128(green, blue));
    if (_mm_testz_si128(any, any))
        return false;
    a[0] = _mm256_cvtepu8_epi16(red);
    a[1] = _mm256_cvtepu8_epi16(green);
    a[2] = _mm256_cvtepu8_epi16(blue);
    return true;
}

// Sixteen pixels from column j of a prepared row, added in place.
template <typename F>
AVX2_INLINE static inline void add16_at(uint16_t *dst, const uint8_t *amount, size_t stride, int j)
{
    __m256i add[FIELDS];
    if (amounts16(amount, stride, j, add))
        _mm256_storeu_si256((__m256i *)(dst + j), add16_amounts<F>(_mm256_loadu_si256((const __m256i *)(dst + j)), add));
}

// The amounts of thirty-two pixels from column j of a prepared row; false when all are 0.
AVX2_INLINE static inline bool amounts32(const uint8_t *amount, size_t stride, int j, __m256i a[FIELDS])
{
    a[0] = _mm256_loadu_si256((const __m256i *)(amount + j));
    a[1] = _mm256_loadu_si256((const __m256i *)(amount + stride + j));
    a[2] = _mm256_loadu_si256((const __m256i *)(amount + 2 * stride + j));
    __m256i any = _mm256_or_si256(a[0], _mm256_or_si256(a[1], a[2]));
    return !_mm256_testz_si256(any, any);
}

// Rows sy..sy+ch-1 of a prepared source added from column sx, cw pixels, at
// (x, y) of the target, as add_row_prepared adds them but thirty-two pixels
// at a time, and sixteen for the rest of a span; rows narrower than
// thirty-two go to the sixteen form alone, rows narrower than sixteen to SSE2.
template <typename F, typename RowAt>
AVX2_FUNCTION static void add_rows_prepared_avx2(BITMAP *target, int x, int y, int sx, int sy, int cw, int ch,
                                                 const prepared_source &p, const field_layout &l, const F &v,
                                                 const add_tables &t, RowAt row_at)
{
    size_t stride = p.w;
    __m256i mul[FIELDS];
    wide_multipliers<F>(mul, true);
    const int size = cw >= 32 ? 32 : 16;
    for (int i = sy; i < sy + ch; i++) {
        uint16_t *dst = (uint16_t *)target->line[y + i] + x + sx;
        if (cw < 16) {
            add_row_prepared(dst, row_at(i, sx), p, i, sx, cw, l, v, t);
            continue;
        }
        int a = p.span[2 * i] - sx, b = p.span[2 * i + 1] - sx;
        if (a < 0)
            a = 0;
        if (b > cw)
            b = cw;
        if (a >= b)
            continue;
        const uint8_t *amount = p.amount + (size_t)i * FIELDS * p.w + sx;
        __m256i add[FIELDS], lo, hi;
        // Whole groups over the span, thirty-two pixels at a time and sixteen for a rest
        // of sixteen or fewer, moved left where they would pass the row's end: the
        // pixels around the span add nothing.
        int rest = (b - a) & (size - 1), whole = b - a - rest + (rest == 0 ? 0 : rest <= 16 ? 16 : size);
        int start = a + whole <= cw ? a : cw - whole;
        if (start >= 0) {
            int j = start;
            for (; j + size <= start + whole; j += size) {
                if (size == 16) {
                    add16_at<F>(dst, amount, stride, j);
                } else if (amounts32(amount, stride, j, add)) {
                    load32(dst + j, &lo, &hi);
                    add32_amounts<F>(&lo, &hi, add, mul);
                    store32(dst + j, lo, hi);
                }
            }
            if (j < start + whole)
                add16_at<F>(dst, amount, stride, j);
            continue;
        }
        // The last group is added first, from the pixels as they stand, and stored last:
        // sixteen when the span leaves sixteen or fewer after its groups of thirty-two.
        int end = rest && rest <= 16 ? b - 16 : b - size;
        __m256i last16 = _mm256_setzero_si256(), last_lo = last16, last_hi = last16;
        if (end == b - 16) {
            last16 = _mm256_loadu_si256((const __m256i *)(dst + end));
            if (amounts16(amount, stride, end, add))
                last16 = add16_amounts<F>(last16, add);
        } else {
            load32(dst + end, &last_lo, &last_hi);
            if (amounts32(amount, stride, end, add))
                add32_amounts<F>(&last_lo, &last_hi, add, mul);
        }
        for (int j = a; j + size <= b; j += size) {
            if (size == 16) {
                add16_at<F>(dst, amount, stride, j);
            } else if (amounts32(amount, stride, j, add)) {
                load32(dst + j, &lo, &hi);
                add32_amounts<F>(&lo, &hi, add, mul);
                store32(dst + j, lo, hi);
            }
        }
        if (end == b - 16)
            _mm256_storeu_si256((__m256i *)(dst + end), last16);
        else
            store32(dst + end, last_lo, last_hi);
    }
}

#endif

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
// row i from column sx.  A source drawn through a palette names it, as its
// prepared form does.
template <typename RowAt>
static void add_rows(BITMAP *target, int x, int y, const BITMAP *source, const int *palette,
                     const field_layout &l, const add_tables &t, bool skip_mask, RowAt row_at)
{
    int sx, sy, cw, ch;
    if (!clip_image(target, x, y, source->w, source->h, &sx, &sy, &cw, &ch))
        return;
#ifdef BLEND_SSE2
    if (sse2_allowed && t.rule_holds) {
        const prepared_source *p = prepared_form(source, palette, l, t.alpha);
        with_fields(l, [&](const auto &v) {
#ifdef BLEND_AVX2
            using F = std::decay_t<decltype(v)>;
            if constexpr (F::fixed) {
                if (p && t.wide_rule_holds && avx2_usable()) {
                    add_rows_prepared_avx2(target, x, y, sx, sy, cw, ch, *p, l, v, t, row_at);
                    return;
                }
            }
#endif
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

int blend_wide_add_differences(int depth, int alpha, int exact)
{
    field_layout l;
    int differences = -1;
    if (!layout_of(depth, &l) || alpha < 0 || alpha > 255)
        return -1;
#ifdef BLEND_AVX2
    if (!__builtin_cpu_supports("avx2"))
        return -1;
    const add_tables *t = additive_tables(l, alpha);
    with_fields(l, [&](const auto &v) {
        using F = std::decay_t<decltype(v)>;
        if constexpr (F::fixed)
            differences = add32_differences<F>(l, *t, exact != 0);
    });
#else
    (void)exact;
#endif
    return differences;
}

int blend_prepare_sprite(BITMAP *sprite, int alpha)
{
    field_layout l;
    if (!sprite || !is_memory_bitmap(sprite) || !layout_of(bitmap_color_depth(sprite), &l))
        return 0;
    return prepare(sprite, nullptr, l, alpha, [&](int i) {
        return sprite_row{(const uint16_t *)sprite->line[i], l.mask_colour, false};
    });
}

int blend_prepare_image(BITMAP *image, const int *palette, int alpha)
{
    field_layout l;
    if (!image || !palette || !is_memory_bitmap(image) || bitmap_color_depth(image) != 8 ||
        !layout_of(get_color_depth(), &l))
        return 0;
    unsigned int limit = l.depth == 16 ? 0xFFFF : 0x7FFF;
    return prepare(image, palette, l, alpha, [&](int i) { return image_row{image->line[i], palette, limit, false}; });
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

// The library's circle of this radius drawn once into the scratch bitmap
// through the counting map: how often it draws each pixel.  False when the
// scratch cannot be had.
static bool count_drawing(int radius, void (*draw)(BITMAP *, int, int, int, int))
{
    if (!shape_scratch) {
        shape_scratch = create_bitmap_ex(8, 2 * MAX_SHAPE_RADIUS + 1, 2 * MAX_SHAPE_RADIUS + 1);
        if (!shape_scratch)
            return false;
    }
    if (!counting_map_made)
        make_counting_map();
    // The caller is in translucent mode, where 8-bit drawing goes through
    // the colour map.
    clear_bitmap(shape_scratch);
    COLOR_MAP *old_map = color_map;
    color_map = &counting_map;
    draw(shape_scratch, radius, radius, radius, 1);
    color_map = old_map;
    return true;
}

static void library_circle(BITMAP *bmp, int x, int y, int radius, int colour)
{
    circle(bmp, x, y, radius, colour);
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
    if (!count_drawing(radius, circlefill))
        return nullptr;
    int size = 2 * radius + 1;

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

// The outline of the library's circle of this radius, recorded on first use:
// each pixel it draws, relative to the centre, and how often.
static const ring_shape *ring_shape_of(int radius)
{
    if (radius < 0 || radius > MAX_SHAPE_RADIUS)
        return nullptr;
    ring_shape *s = &ring_shapes[radius];
    if (s->state)
        return s->state > 0 ? s : nullptr;
    s->state = -1;
    if (!count_drawing(radius, library_circle))
        return nullptr;
    int size = 2 * radius + 1, count = 0;
    for (int row = 0; row < shape_scratch->h; row++)
        for (int col = 0; col < shape_scratch->w; col++)
            if (shape_scratch->line[row][col]) {
                if (row >= size || col >= size)
                    return nullptr;
                count++;
            }
    s->points = (ring_point *)malloc((count ? count : 1) * sizeof *s->points);
    if (!s->points)
        return nullptr;
    s->count = 0;
    for (int row = 0; row < size; row++)
        for (int col = 0; col < size; col++)
            if (int times = shape_scratch->line[row][col])
                s->points[s->count++] = {(short)(col - radius), (short)(row - radius), (unsigned char)times};
    s->state = 1;
    return s;
}

// The part of a circle's row inside the clip (cl, ct, cr, cb): false when
// none is; else its line *ty, its first column *x1 and its width *n.
static inline bool clipped_row(int x, int y, int radius, const circle_shape *shape, int row, int cl, int ct, int cr,
                               int cb, int *ty, int *x1, int *n)
{
    *ty = y - radius + row;
    if (*ty < ct || *ty >= cb)
        return false;
    int first = x + shape->x1[row], last = x + shape->x2[row];
    if (first < cl)
        first = cl;
    if (last >= cr)
        last = cr - 1;
    *x1 = first;
    *n = last - first + 1;
    return first <= last;
}

// Calls span(pixels, n, x1) for every visible span of the circle: n pixels from column x1.
template <typename Span>
static void circle_spans(BITMAP *target, int x, int y, int radius, const circle_shape *shape, Span span)
{
    int cl, ct, cr, cb;
    clip_of(target, &cl, &ct, &cr, &cb);
    for (int row = 0; row <= 2 * radius; row++) {
        int ty, x1, n;
        if (clipped_row(x, y, radius, shape, row, cl, ct, cr, cb, &ty, &x1, &n))
            span((uint16_t *)target->line[ty] + x1, n, x1);
    }
}

#ifdef BLEND_AVX2

// A span of sixteen pixels or more, sixteen at a time: the last sixteen are
// worked out first from the pixels as they were, as the groups before may
// overlap them.
template <typename F>
AVX2_INLINE static inline void trans_long_span16(uint16_t *d, int n, const __m256i source[FIELDS], __m256i rest)
{
    __m256i last = trans16<F>(_mm256_loadu_si256((const __m256i *)(d + n - 16)), source, rest);
    for (int i = 0; i + 16 <= n; i += 16)
        _mm256_storeu_si256((__m256i *)(d + i), trans16<F>(_mm256_loadu_si256((const __m256i *)(d + i)), source, rest));
    _mm256_storeu_si256((__m256i *)(d + n - 16), last);
}

// The spans of a translucent circle, sixteen pixels at a time where the row
// has room for sixteen around a shorter span; the pixels around it are
// stored back as they were.  False when the target is narrower than sixteen.
template <typename F>
AVX2_FUNCTION static bool circle_spans_avx2(BITMAP *target, int x, int y, int radius, const circle_shape *shape,
                                            const field_layout &l, unsigned int c, int alpha)
{
    if (target->w < 16)
        return false;
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i source[FIELDS], rest;
    trans_constants16(l, c, alpha, source, &rest);
    int cl, ct, cr, cb;
    clip_of(target, &cl, &ct, &cr, &cb);
    if (x - radius >= cl && x + radius < cr && y - radius >= ct && y + radius < cb && x + 16 <= target->w) {
        // Inside the clip, with room for sixteen from every span's start: no row is cut.
        alignas(32) static const int16_t first_lanes[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                            -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,
                                                            0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
        for (int row = 0; row <= 2 * radius; row++) {
            int n = shape->x2[row] - shape->x1[row] + 1;
            uint16_t *d = (uint16_t *)target->line[y - radius + row] + x + shape->x1[row];
            if (n <= 0)
                continue;
            if (n < 16) {
                __m256i keep = _mm256_loadu_si256((const __m256i *)(first_lanes + 16 - n));
                __m256i was = _mm256_loadu_si256((const __m256i *)d);
                _mm256_storeu_si256((__m256i *)d, _mm256_blendv_epi8(was, trans16<F>(was, source, rest), keep));
                continue;
            }
            trans_long_span16<F>(d, n, source, rest);
        }
        return true;
    }
    // The rows as circle_spans gives them, looped over here so that the
    // kernel is compiled into the loop.
    for (int row = 0; row <= 2 * radius; row++) {
        int ty, x1, n;
        if (!clipped_row(x, y, radius, shape, row, cl, ct, cr, cb, &ty, &x1, &n))
            continue;
        uint16_t *d = (uint16_t *)target->line[ty] + x1;
        if (n < 16) {
            // The sixteen from the span's start, or the row's last sixteen; lanes first..first+n-1 change.
            int start = x1 + 16 <= target->w ? x1 : target->w - 16, first = x1 - start;
            __m256i keep = _mm256_and_si256(_mm256_cmpgt_epi16(lane, _mm256_set1_epi16((short)(first - 1))),
                                            _mm256_cmpgt_epi16(_mm256_set1_epi16((short)(first + n)), lane));
            uint16_t *window = d - first;
            __m256i was = _mm256_loadu_si256((const __m256i *)window);
            __m256i now = trans16<F>(was, source, rest);
            _mm256_storeu_si256((__m256i *)window, _mm256_blendv_epi8(was, now, keep));
            continue;
        }
        trans_long_span16<F>(d, n, source, rest);
    }
    return true;
}

#endif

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
        bool drawn = false;
#ifdef BLEND_AVX2
        with_fields(l, [&](const auto &v) {
            using F = std::decay_t<decltype(v)>;
            if constexpr (F::fixed)
                drawn = wide_trans_rule_holds<F>(l, alpha) &&
                        circle_spans_avx2<F>(target, x, y, radius, shape, l, c, alpha);
        });
#endif
        if (drawn)
            return 1;
        with_fields(l, [&](const auto &v) {
            __m128i source[FIELDS], rest;
            trans_constants(v, l, c, alpha, source, &rest);
            // Lanes 0..n-1 of eight: from ramp + 8 - n; lanes 8-n..7: from ramp + 8 + n.
            alignas(16) static const int16_t ramp[24] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
                                                         0,  0,  0,  0,  -1, -1, -1, -1, -1, -1, -1, -1};
            circle_spans(target, x, y, radius, shape, [&](uint16_t *d, int n, int x1) {
                if (n < 8) {
                    // Eight pixels of the row around the span; the others are stored back as they were.
                    int from = x1 + 8 <= target->w ? 0 : x1 + n - 8 >= 0 ? n - 8 : 1;
                    if (from <= 0) {
                        __m128i keep = _mm_loadu_si128((const __m128i *)(ramp + (from ? 8 + n : 8 - n)));
                        __m128i was = _mm_loadu_si128((const __m128i *)(d + from));
                        __m128i now = trans8(was, v, source, rest);
                        _mm_storeu_si128((__m128i *)(d + from),
                                         _mm_or_si128(_mm_and_si128(keep, now), _mm_andnot_si128(keep, was)));
                        return;
                    }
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
    circle_spans(target, x, y, radius, shape, [&](uint16_t *d, int n, int) {
        for (int i = 0; i < n; i++)
            d[i] = table[0][field_of(d[i], l, 0)] | table[1][field_of(d[i], l, 1)] | table[2][field_of(d[i], l, 2)];
    });
    return 1;
}

// The translucent rule on every field of a pixel: e + floor((s - e) n / 32)
// is (e (32 - n) + s n) / 32, with source[f] = s n.  The shifts and widths
// are constants for the usual layouts.
template <int RS, int GS, int BS, int GB>
static inline unsigned int trans_pixel(unsigned int v, int rest, const int source[FIELDS])
{
    unsigned int r = ((v >> RS & 31) * rest + source[0]) >> 5;
    unsigned int g = ((v >> GS & ((1 << GB) - 1)) * rest + source[1]) >> 5;
    unsigned int b = ((v >> BS & 31) * rest + source[2]) >> 5;
    return r << RS | g << GS | b << BS;
}

// Blends every pixel of the shape around (x, y) as often as the library draws it.
template <bool CLIP, int RS, int GS, int BS, int GB>
static void ring_pixels(BITMAP *target, int x, int y, const ring_shape *shape, int rest, const int source[FIELDS],
                        int cl, int ct, int cr, int cb)
{
    for (int k = 0; k < shape->count; k++) {
        const ring_point &p = shape->points[k];
        int px = x + p.dx, py = y + p.dy;
        if (CLIP && (px < cl || px >= cr || py < ct || py >= cb))
            continue;
        uint16_t *d = (uint16_t *)target->line[py] + px;
        unsigned int v = *d;
        for (int t = p.times; t > 0; t--)
            v = trans_pixel<RS, GS, BS, GB>(v, rest, source);
        *d = (uint16_t)v;
    }
}

template <int RS, int GS, int BS, int GB>
static void ring_of_layout(BITMAP *target, int x, int y, int radius, const ring_shape *shape, int rest,
                           const int source[FIELDS])
{
    int cl, ct, cr, cb;
    clip_of(target, &cl, &ct, &cr, &cb);
    if (x - radius >= cl && x + radius < cr && y - radius >= ct && y + radius < cb)
        ring_pixels<false, RS, GS, BS, GB>(target, x, y, shape, rest, source, cl, ct, cr, cb);
    else
        ring_pixels<true, RS, GS, BS, GB>(target, x, y, shape, rest, source, cl, ct, cr, cb);
}

int blend_circle(BITMAP *target, int x, int y, int radius, int colour)
{
    field_layout l;
    int alpha = _blender_alpha;
    const ring_shape *shape = nullptr;
    if (!blendable(target, _blender_trans15, _blender_trans16, &l) || _drawing_mode != DRAW_MODE_TRANS ||
        alpha < 0 || alpha > 255 || !(shape = ring_shape_of(radius)) || !trans_rule_holds(l, alpha)) {
        circle(target, x, y, radius, colour);
        return 0;
    }
    unsigned int c = (unsigned int)colour & (l.depth == 16 ? 0xFFFF : 0x7FFF);
    int n = trans_steps(alpha), rest = 32 - n, source[FIELDS];
    for (int f = 0; f < FIELDS; f++)
        source[f] = field_of(c, l, f) * n;
    switch (l.key) {
    case LAYOUT_KEY(16, 11, 5, 0): ring_of_layout<11, 5, 0, 6>(target, x, y, radius, shape, rest, source); break;
    case LAYOUT_KEY(16, 0, 5, 11): ring_of_layout<0, 5, 11, 6>(target, x, y, radius, shape, rest, source); break;
    case LAYOUT_KEY(15, 10, 5, 0): ring_of_layout<10, 5, 0, 5>(target, x, y, radius, shape, rest, source); break;
    case LAYOUT_KEY(15, 0, 5, 10): ring_of_layout<0, 5, 10, 5>(target, x, y, radius, shape, rest, source); break;
    default: {
        int cl, ct, cr, cb;
        clip_of(target, &cl, &ct, &cr, &cb);
        for (int k = 0; k < shape->count; k++) {
            const ring_point &p = shape->points[k];
            int px = x + p.dx, py = y + p.dy;
            if (px < cl || px >= cr || py < ct || py >= cb)
                continue;
            uint16_t *d = (uint16_t *)target->line[py] + px;
            unsigned int v = *d;
            for (int t = p.times; t > 0; t--) {
                unsigned int out = 0;
                for (int f = 0; f < FIELDS; f++)
                    out |= (unsigned int)((field_of(v, l, f) * rest + source[f]) >> 5) << l.shift[f];
                v = out;
            }
            *d = (uint16_t)v;
        }
        break;
    }
    }
    return 1;
}
