// Tile set and engine state: packing, shading, set-up.
#include "engine/engine_local.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The AVX2 row writer is compiled for that target and used where the processor has it.
#define SHADE_AVX2 1
#define SHADE_AVX2_FUNCTION __attribute__((target("avx2")))
#include <immintrin.h>
#endif

engine_state engine = {
    nullptr, 0, 0,          // map
    nullptr, 0, 0,          // light map
    nullptr,                // target
    0, 0, 0,                // tile size, shift, mask
    nullptr,                // work bitmap
    {},                     // tile set
    255,                    // gamma until configured
    0,                      // cache off
    -1,                     // no field planes yet
};

static int clamp(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

int engine_init(int tile_size)
{
    engine_reset();
    engine.tile_size = 0;

    // Shading works on pixel pairs, so a tile row must hold whole pairs.
    if (tile_size < 2 || (tile_size & 1) || tile_size > 4096)
        return 1;

    engine.tile_size = tile_size;
    engine.tile_shift = 0;
    while ((1 << engine.tile_shift) < tile_size)
        engine.tile_shift++;
    engine.tile_mask = tile_size - 1;

    engine.work_bitmap = create_bitmap(tile_size, tile_size);
    return engine.work_bitmap ? 0 : 1;
}

void engine_reset()
{
    for (tile_slot &slot : engine.tile_set) {
        free_packed_tile(slot.packed);
        if (slot.copy)
            destroy_bitmap(slot.copy);
        free(slot.unpacked);
        slot.packed = nullptr;
        slot.copy = nullptr;
        slot.unpacked = nullptr;
        slot.average = 0;
    }
    engine.map = nullptr;
    engine.light_map = nullptr;
    engine.target = nullptr;
    if (engine.work_bitmap)
        destroy_bitmap(engine.work_bitmap);
    engine.work_bitmap = nullptr;
    engine_set_cache_size(0);
}

// The mean colour of a tile's palette colours over its pixels.
static int average_colour(const packed_tile *tile, const uint16_t *pixels)
{
    // The palette was made with makecol, in the colour depth now set.
    int depth = get_color_depth();
    long sum[3] = {0, 0, 0};
    int count = tile->width * tile->height;
    for (int i = 0; i < count; i++) {
        sum[0] += getr_depth(depth, pixels[i]);
        sum[1] += getg_depth(depth, pixels[i]);
        sum[2] += getb_depth(depth, pixels[i]);
    }
    return makecol((int)(sum[0] / count), (int)(sum[1] / count), (int)(sum[2] / count));
}

int engine_tile_colour(int slot)
{
    if (slot < 0 || slot >= ENGINE_SLOTS || !engine.tile_set[slot].unpacked)
        return 0;
    return engine.tile_set[slot].average;
}

int engine_upload_tile(int slot, BITMAP *source)
{
    int size = engine.tile_size;
    if (slot < 0 || slot >= ENGINE_SLOTS || !source || size <= 0)
        return 1;
    // A smaller image would leave holes in the map and overrun the
    // clipping-free cache images; of a larger one only the top left
    // tile is used.
    if (source->w < size || source->h < size)
        return 1;

    BITMAP *part = source;
    if (source->w != size || source->h != size) {
        part = create_sub_bitmap(source, 0, 0, size, size);
        if (!part)
            return 1;
    }
    packed_tile *packed = pack_tile(part);
    if (part != source)
        destroy_bitmap(part);
    if (!packed)
        return 1;

    BITMAP *copy = create_bitmap(size, size);
    uint16_t *unpacked = unpack_tile(packed);
    if (!copy || !unpacked) {
        if (copy)
            destroy_bitmap(copy);
        free(unpacked);
        free_packed_tile(packed);
        return 1;
    }
    blit(source, copy, 0, 0, 0, 0, size, size);

    tile_slot &s = engine.tile_set[slot];
    free_packed_tile(s.packed);
    if (s.copy)
        destroy_bitmap(s.copy);
    free(s.unpacked);
    s.packed = packed;
    s.copy = copy;
    s.unpacked = unpacked;
    s.average = average_colour(packed, unpacked);
    engine.planes_key = -1;
    return 0;
}

void engine_set_map(BITMAP *map, int column_offset, int row_offset)
{
    engine.map = map;
    engine.map_column = column_offset;
    engine.map_row = row_offset;
}

void engine_set_light_map(BITMAP *light, int column_offset, int row_offset)
{
    engine.light_map = light;
    engine.light_column = column_offset;
    engine.light_row = row_offset;
}

void engine_set_target(BITMAP *target)
{
    engine.target = target;
}

void engine_set_gamma(int divisor)
{
    // The brightness keys lower gamma without a bound; it is a divisor.
    unsigned int gamma = divisor < 1 ? 1u : (unsigned int)divisor;
    if (gamma != engine.gamma)
        cache_forget_images();
    engine.gamma = gamma;
}

// Index of the palette entry nearest to (r, g, b); the lowest index wins among equals.
static int nearest_entry(const PALETTE pal, int first, int r, int g, int b)
{
    int best = 0;
    int best_distance = 65536;
    for (int k = first; k < 16; k++) {
        int dr = 4 * pal[k].r - r;
        int dg = 4 * pal[k].g - g;
        int db = 4 * pal[k].b - b;
        int distance = (int)std::sqrt((double)(dr * dr + dg * dg + db * db));
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

packed_tile *pack_tile(BITMAP *source)
{
    if (!source || source->w < 2 || (source->w & 1) || source->h < 1)
        return nullptr;
    int depth = bitmap_color_depth(source);
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return nullptr;

    int mask = bitmap_mask_color(source);
    int has_mask = 0;
    for (int y = 0; y < source->h && !has_mask; y++)
        for (int x = 0; x < source->w; x++)
            if (getpixel(source, x, y) == mask) {
                has_mask = 1;
                break;
            }

    packed_tile *tile = (packed_tile *)calloc(1, sizeof(packed_tile));
    if (!tile)
        return nullptr;
    tile->width = source->w;
    tile->height = source->h;
    tile->has_mask = has_mask;

    // Only entries 0..15 may be chosen; entry 0 is fixed to the mask colour
    // when the tile has transparent pixels.
    PALETTE pal;
    signed char reserved[PAL_SIZE];
    memset(pal, 0, sizeof(pal));
    for (int i = 0; i < PAL_SIZE; i++)
        reserved[i] = i < 16 ? 0 : -1;
    if (has_mask) {
        pal[0].r = 63;
        pal[0].g = 0;
        pal[0].b = 63;
        reserved[0] = 1;
    }
    if (generate_optimized_palette(source, pal, reserved) <= 0) {
        free(tile);
        return nullptr;
    }
    for (int i = 0; i < 16; i++)
        tile->palette[i] = (unsigned short)makecol(4 * pal[i].r, 4 * pal[i].g, 4 * pal[i].b);

    int row_bytes = tile->width / 2;
    tile->pixels = (unsigned char *)malloc((size_t)row_bytes * tile->height);
    if (!tile->pixels) {
        free(tile);
        return nullptr;
    }

    for (int y = 0; y < tile->height; y++) {
        unsigned char *out = tile->pixels + (size_t)y * row_bytes;
        for (int j = 0; j < row_bytes; j++) {
            int index[2];
            for (int half = 0; half < 2; half++) {
                int c = getpixel(source, 2 * j + half, y);
                if (has_mask && c == mask)
                    index[half] = 0;
                else
                    index[half] = nearest_entry(pal, has_mask, getr_depth(depth, c),
                                                getg_depth(depth, c), getb_depth(depth, c));
            }
            out[j] = (unsigned char)(index[0] | index[1] << 4);
        }
    }
    return tile;
}

void free_packed_tile(packed_tile *tile)
{
    if (!tile)
        return;
    free(tile->pixels);
    free(tile);
}

/*
 * Lighting the palette: every field becomes min(field * light / gamma, max).
 * The product field * light stays below 2^14, so the division is done as a
 * 16-bit multiply-high by m = ceil(2^(16 + s) / gamma) and a shift by s,
 * where 2^s < gamma <= 2^(s + 1): m fits in 16 bits and the result is exact
 * for every such product.  Gamma 1 needs no division.
 *
 * The pair table then holds, for every packed byte, its two lit pixels as
 * one 32-bit word in memory order: the low nibble's pixel in the low half.
 * With SSE2 the sixteen entries are lit and the table is built eight
 * 16-bit lanes at a time.  Where the processor has AVX2, whole rows of
 * thirty-two pixels skip the table: each pixel's low and high byte are
 * looked up from the sixteen lit colours by byte shuffles, and the table is
 * built only for a lone pixel at a clip edge or a row's last pixels.
 */
struct field_layout {
    int r_shift, g_shift, b_shift;
    uint32_t g_max;
};

static field_layout layout_of(int depth)
{
    if (depth == 16)
        return {_rgb_r_shift_16, _rgb_g_shift_16, _rgb_b_shift_16, 63};
    return {_rgb_r_shift_15, _rgb_g_shift_15, _rgb_b_shift_15, 31};
}

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// Eight fields times light over gamma, capped at max.
static __m128i scale_fields(__m128i field, uint32_t light, uint32_t max, const gamma_divisor &d)
{
    __m128i n = _mm_mullo_epi16(field, _mm_set1_epi16((short)light));
    if (!d.identity)
        n = _mm_srl_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16((short)d.m)), _mm_cvtsi32_si128(d.s));
    return _mm_min_epi16(n, _mm_set1_epi16((short)max));
}

static __m128i field_of(__m128i colours, int shift, uint32_t max)
{
    return _mm_and_si128(_mm_srl_epi16(colours, _mm_cvtsi32_si128(shift)), _mm_set1_epi16((short)max));
}

static __m128i light_eight(__m128i colours, const field_layout &f, uint32_t red, uint32_t green,
                           uint32_t blue, const gamma_divisor &d)
{
    __m128i r = scale_fields(field_of(colours, f.r_shift, 31), red, 31, d);
    __m128i g = scale_fields(field_of(colours, f.g_shift, f.g_max), green, f.g_max, d);
    __m128i b = scale_fields(field_of(colours, f.b_shift, 31), blue, 31, d);
    return _mm_or_si128(_mm_or_si128(_mm_sll_epi16(r, _mm_cvtsi32_si128(f.r_shift)),
                                     _mm_sll_epi16(g, _mm_cvtsi32_si128(f.g_shift))),
                        _mm_sll_epi16(b, _mm_cvtsi32_si128(f.b_shift)));
}

// The tile's sixteen colours under this light.
static void light_palette(const packed_tile *tile, int depth, uint32_t red, uint32_t green, uint32_t blue,
                          uint16_t lit[16])
{
    field_layout f = layout_of(depth);
    gamma_divisor d = divisor_of(engine.gamma);
    __m128i low8 = light_eight(_mm_loadu_si128((const __m128i *)tile->palette), f, red, green, blue, d);
    __m128i high8 = light_eight(_mm_loadu_si128((const __m128i *)(tile->palette + 8)), f, red, green, blue, d);
    _mm_storeu_si128((__m128i *)lit, low8);
    _mm_storeu_si128((__m128i *)(lit + 8), high8);
}

// Both pixels of every packed byte.
static void build_pairs(const uint16_t lit[16], uint32_t pair[256])
{
    __m128i low8 = _mm_loadu_si128((const __m128i *)lit), high8 = _mm_loadu_si128((const __m128i *)(lit + 8));
    __m128i *out = (__m128i *)pair;
    for (int high = 0; high < 16; high++, out += 4) {
        __m128i h = _mm_set1_epi16((short)lit[high]);
        _mm_store_si128(out, _mm_unpacklo_epi16(low8, h));
        _mm_store_si128(out + 1, _mm_unpackhi_epi16(low8, h));
        _mm_store_si128(out + 2, _mm_unpacklo_epi16(high8, h));
        _mm_store_si128(out + 3, _mm_unpackhi_epi16(high8, h));
    }
}

#else

static uint32_t scale_field(uint32_t field, uint32_t light, uint32_t max, const gamma_divisor &d)
{
    uint32_t n = field * light;
    if (!d.identity)
        n = (uint32_t)(uint16_t)(n * d.m >> 16) >> d.s;
    return n < max ? n : max;
}

static void light_palette(const packed_tile *tile, int depth, uint32_t red, uint32_t green, uint32_t blue,
                          uint16_t lit[16])
{
    field_layout f = layout_of(depth);
    gamma_divisor d = divisor_of(engine.gamma);
    for (int i = 0; i < 16; i++) {
        uint32_t c = tile->palette[i];
        lit[i] = (uint16_t)(scale_field(c >> f.r_shift & 31, red, 31, d) << f.r_shift |
                            scale_field(c >> f.g_shift & f.g_max, green, f.g_max, d) << f.g_shift |
                            scale_field(c >> f.b_shift & 31, blue, 31, d) << f.b_shift);
    }
}

static void build_pairs(const uint16_t lit[16], uint32_t pair[256])
{
    for (int high = 0; high < 16; high++) {
        uint32_t *row = pair + high * 16;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (int low = 0; low < 16; low++)
            row[low] = (uint32_t)lit[low] << 16 | lit[high];
#else
        uint32_t h = (uint32_t)lit[high] << 16;
        for (int low = 0; low < 16; low++)
            row[low] = lit[low] | h;
#endif
    }
}

#endif

static inline void store32(unsigned char *d, uint32_t v)
{
    memcpy(d, &v, 4);
}

// The rows of a clipped tile in a bitmap, and the lit colours to write.
struct tile_rows {
    BITMAP *dest;
    int x, y, height;
    const unsigned char *src; // the first packed byte of the first row
    int row_bytes;
    int lead, pairs, tail; // a lone right half first, whole pairs, a lone left half last
    const uint32_t *pair;  // both pixels of each packed byte
    const uint16_t *lit;   // each index's colour
};

// Writes the pairs of a row from the pair table, n from s, and the lone last pixel.
static inline void pairs_of_row(unsigned char *d, const unsigned char *s, int n, const tile_rows &t)
{
    // Four packed bytes per step, each one 32-bit store of two pixels.
    for (; n >= 4; n -= 4, s += 4, d += 16) {
        store32(d, t.pair[s[0]]);
        store32(d + 4, t.pair[s[1]]);
        store32(d + 8, t.pair[s[2]]);
        store32(d + 12, t.pair[s[3]]);
    }
    for (; n > 0; n--, s++, d += 4)
        store32(d, t.pair[*s]);
    if (t.tail)
        memcpy(d, &t.pair[*s], 2);
}

// Where row r of the tile starts in the target, after its lone first pixel
// (the right one of the first byte's pair) when the tile starts on an odd
// column; *s steps past that byte.
static inline unsigned char *row_start(const tile_rows &t, int r, const unsigned char **s)
{
    unsigned char *d = t.dest->line[t.y + r] + 2 * t.x;
    if (t.lead) {
        memcpy(d, (const unsigned char *)&t.pair[*(*s)++] + 2, 2);
        d += 2;
    }
    return d;
}

static void write_rows_plain(const tile_rows &t)
{
    const unsigned char *src = t.src;
    for (int r = 0; r < t.height; r++, src += t.row_bytes) {
        const unsigned char *s = src;
        unsigned char *d = row_start(t, r, &s);
        pairs_of_row(d, s, t.pairs, t);
    }
}

static bool shade_avx2_allowed = true;

void engine_use_avx2_shading(int on)
{
    shade_avx2_allowed = on != 0;
}

#ifdef SHADE_AVX2

static bool shade_avx2_usable()
{
    static const bool cpu = __builtin_cpu_supports("avx2");
    return cpu && shade_avx2_allowed;
}

/*
 * Sixteen packed bytes (thirty-two pixels) at a time: the bytes are split
 * into their two pixel indices, and the low and the high byte of each lit
 * colour are looked up thirty-two at a time from two byte tables, giving
 * the pair table's pixels in the same order.  What is left of a row goes
 * through the pair table.
 */
SHADE_AVX2_FUNCTION static void write_rows_avx2(const tile_rows &t)
{
    __m128i a = _mm_loadu_si128((const __m128i *)t.lit), b = _mm_loadu_si128((const __m128i *)(t.lit + 8));
    __m128i byte = _mm_set1_epi16(0xFF);
    __m256i low_bytes = _mm256_broadcastsi128_si256(_mm_packus_epi16(_mm_and_si128(a, byte), _mm_and_si128(b, byte)));
    __m256i high_bytes = _mm256_broadcastsi128_si256(_mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    const __m128i nibble = _mm_set1_epi8(15);
    const unsigned char *src = t.src;
    for (int r = 0; r < t.height; r++, src += t.row_bytes) {
        const unsigned char *s = src;
        unsigned char *d = row_start(t, r, &s);
        int n = t.pairs;
        for (; n >= 16; n -= 16, s += 16, d += 64) {
            __m128i packed = _mm_loadu_si128((const __m128i *)s);
            __m128i left = _mm_and_si128(packed, nibble);
            __m128i right = _mm_and_si128(_mm_srli_epi16(packed, 4), nibble);
            // Pixels 0..15 in the low lane, 16..31 in the high one.
            __m256i index = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(left, right)),
                                                    _mm_unpackhi_epi8(left, right), 1);
            __m256i low = _mm256_shuffle_epi8(low_bytes, index);
            __m256i high = _mm256_shuffle_epi8(high_bytes, index);
            // Per lane: its first eight pixels, then its last eight.
            __m256i first = _mm256_unpacklo_epi8(low, high);
            __m256i second = _mm256_unpackhi_epi8(low, high);
            _mm256_storeu_si256((__m256i *)d, _mm256_permute2x128_si256(first, second, 0x20));
            _mm256_storeu_si256((__m256i *)(d + 32), _mm256_permute2x128_si256(first, second, 0x31));
        }
        pairs_of_row(d, s, n, t);
    }
}

#endif

void shade_tile(BITMAP *dest, const packed_tile *tile, int x, int y, int red, int green, int blue)
{
    if (!dest || !tile || !is_memory_bitmap(dest))
        return;
    int depth = bitmap_color_depth(dest);
    if (depth != 15 && depth != 16)
        return;

    // With clipping off the tile is still kept inside the bitmap itself.
    int left, top, right, bottom;
    if (dest->clip) {
        left = dest->cl;
        top = dest->ct;
        right = dest->cr;
        bottom = dest->cb;
    } else {
        left = 0;
        top = 0;
        right = dest->w;
        bottom = dest->h;
    }
    int skip_x = left - x > 0 ? left - x : 0;
    int skip_y = top - y > 0 ? top - y : 0;
    int width = (tile->width < right - x ? tile->width : right - x) - skip_x;
    int height = (tile->height < bottom - y ? tile->height : bottom - y) - skip_y;
    if (width <= 0 || height <= 0)
        return;
    x += skip_x;
    y += skip_y;

    alignas(16) uint32_t pair[256];
    uint16_t lit[16];
    light_palette(tile, depth, (uint32_t)clamp(red, 0, 255), (uint32_t)clamp(green, 0, 255),
                  (uint32_t)clamp(blue, 0, 255), lit);

    // A clip edge between the two pixels of a pair leaves a lone pixel at
    // that end of each row: the right half of the first pair, the left half
    // of the last (each pair word holds its left pixel in its first bytes).
    tile_rows t;
    t.dest = dest;
    t.x = x;
    t.y = y;
    t.height = height;
    t.row_bytes = tile->width >> 1;
    t.src = tile->pixels + (size_t)skip_y * t.row_bytes + (skip_x >> 1);
    t.lead = skip_x & 1;
    t.pairs = (width - t.lead) >> 1;
    t.tail = (width - t.lead) & 1;
    t.pair = pair;
    t.lit = lit;
#ifdef SHADE_AVX2
    if (t.pairs >= 16 && shade_avx2_usable()) {
        // The pair table only for what the wide writer leaves.
        if (t.lead || t.tail || t.pairs % 16)
            build_pairs(lit, pair);
        write_rows_avx2(t);
        return;
    }
#endif
    build_pairs(lit, pair);
    write_rows_plain(t);
}
