// Blenders: lighten, darken and dissolve.
#include "lighting/lighting_local.h"
#include "system/system.h"

#include <allegro/internal/aintern.h>
#include <stdint.h>
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DISSOLVE_SSE2 1
#include <emmintrin.h>
#endif
#include <stdlib.h>

/*
 * Translucent drawing hands every pixel to the blender of the target's
 * depth together with the alpha.  The lighten and darken blenders take the
 * per-component maximum (minimum) of source and existing pixel and move the
 * existing pixel toward it with the library's own translucency blend, so a
 * light can only brighten a pixel, never beyond its own components, and the
 * fade toward the ambient light can only darken.  The dissolve blender picks
 * the source or the existing pixel by a fixed table of random bytes (from
 * the pictures' own generator, filled on first use while drawing); the
 * caller rewinds the table before each sprite so a sprite at a given alpha
 * always dissolves in the same pattern.  dissolve_sprite draws what the
 * library's draw_trans_sprite draws under it without a call per pixel: the
 * library hands the blender the sprite's pixels that are not the mask
 * colour, row by row over the part that shows, so each of them takes the
 * next entry of the table; eight pixels without a mask pixel among them
 * take eight entries in a row, compared with alpha at once.
 */

#define DISSOLVE_TABLE_SIZE 1024

// The table twice over, so that a run of entries from any position reads on without wrapping.
static unsigned char dissolve_table[2 * DISSOLVE_TABLE_SIZE];
static bool dissolve_table_filled;
static int dissolve_position;

static inline unsigned long larger(unsigned long a, unsigned long b) { return a > b ? a : b; }
static inline unsigned long smaller(unsigned long a, unsigned long b) { return a < b ? a : b; }

// Per-component maximum or minimum of two packed colours whose fields sit at
// the given shifts with the given masks.  Widening 5- or 6-bit fields to 8
// bits is monotonic and narrowing gives the field back, so the fields are
// compared as they stand.
template <unsigned long (*pick)(unsigned long, unsigned long)>
static inline unsigned long pick_components(unsigned long x, unsigned long y, int rs, int gs, int bs,
                                            unsigned long rm, unsigned long gm, unsigned long bm)
{
    return pick((x >> rs) & rm, (y >> rs) & rm) << rs | pick((x >> gs) & gm, (y >> gs) & gm) << gs |
           pick((x >> bs) & bm, (y >> bs) & bm) << bs;
}

// Moves the existing pixel y toward the picked components of x and y with the
// library's translucency blend of the depth.
template <int depth, unsigned long (*pick)(unsigned long, unsigned long)>
static inline unsigned long pick_and_blend(unsigned long x, unsigned long y, unsigned long n)
{
    if (depth == 15)
        return _blender_trans15(pick_components<pick>(x, y, _rgb_r_shift_15, _rgb_g_shift_15,
                                                      _rgb_b_shift_15, 0x1F, 0x1F, 0x1F),
                                y, n);
    if (depth == 16)
        return _blender_trans16(pick_components<pick>(x, y, _rgb_r_shift_16, _rgb_g_shift_16,
                                                      _rgb_b_shift_16, 0x1F, 0x3F, 0x1F),
                                y, n);
    return _blender_trans24(pick_components<pick>(x, y, _rgb_r_shift_24, _rgb_g_shift_24,
                                                  _rgb_b_shift_24, 0xFF, 0xFF, 0xFF),
                            y, n);
}

unsigned long lighten_blender15(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<15, larger>(x, y, n);
}

unsigned long lighten_blender16(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<16, larger>(x, y, n);
}

unsigned long lighten_blender24(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<24, larger>(x, y, n);
}

unsigned long darken_blender15(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<15, smaller>(x, y, n);
}

unsigned long darken_blender16(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<16, smaller>(x, y, n);
}

unsigned long darken_blender24(unsigned long x, unsigned long y, unsigned long n)
{
    return pick_and_blend<24, smaller>(x, y, n);
}

unsigned long dissolve_blender(unsigned long x, unsigned long y, unsigned long n)
{
    dissolve_position = (dissolve_position + 1) & (DISSOLVE_TABLE_SIZE - 1);
    return dissolve_table[dissolve_position] < n ? x : y;
}

void set_lighten_blender(int red, int green, int blue, int alpha)
{
    set_blender_mode(lighten_blender15, lighten_blender16, lighten_blender24, red, green, blue,
                     alpha);
}

void set_darken_blender(int red, int green, int blue, int alpha)
{
    set_blender_mode(darken_blender15, darken_blender16, darken_blender24, red, green, blue, alpha);
}

void set_dissolve_blender(int red, int green, int blue, int alpha)
{
    if (!dissolve_table_filled) {
        for (int i = 0; i < DISSOLVE_TABLE_SIZE; i++)
            dissolve_table[i] = dissolve_table[DISSOLVE_TABLE_SIZE + i] = (unsigned char)(cosmetic_rand() & 0xFF);
        dissolve_position = 0;
        dissolve_table_filled = true;
    }
    set_blender_mode(dissolve_blender, dissolve_blender, dissolve_blender, red, green, blue, alpha);
}

void set_dissolve_position(int position)
{
    dissolve_position = position & (DISSOLVE_TABLE_SIZE - 1);
}

int dissolve_sprite(BITMAP *target, BITMAP *sprite, int x, int y)
{
    int depth = bitmap_color_depth(target);
    BLENDER_FUNC installed = depth == 16 ? _blender_func16 : _blender_func15;
    if (!sprite || !is_memory_bitmap(target) || !is_memory_bitmap(sprite) || (depth != 15 && depth != 16) ||
        bitmap_color_depth(sprite) != depth || installed != dissolve_blender) {
        draw_trans_sprite(target, sprite, x, y);
        return 0;
    }
    int cl = target->clip ? target->cl : 0, ct = target->clip ? target->ct : 0;
    int cr = target->clip ? target->cr : target->w, cb = target->clip ? target->cb : target->h;
    int sx = x < cl ? cl - x : 0, sy = y < ct ? ct - y : 0;
    int w = (x + sprite->w > cr ? cr - x : sprite->w) - sx;
    int h = (y + sprite->h > cb ? cb - y : sprite->h) - sy;
    unsigned long alpha = (unsigned long)_blender_alpha;
    unsigned int mask = (unsigned int)bitmap_mask_color(sprite);
    for (int i = 0; i < h; i++) {
        const uint16_t *s_row = (const uint16_t *)sprite->line[sy + i] + sx;
        uint16_t *d_row = (uint16_t *)target->line[y + sy + i] + x + sx;
        int j = 0;
#ifdef DISSOLVE_SSE2
        const __m128i masks = _mm_set1_epi16((short)mask), level = _mm_set1_epi8((char)(alpha > 255 ? 255 : alpha));
        for (; alpha <= 255 && j + 8 <= w; j += 8) {
            __m128i source = _mm_loadu_si128((const __m128i *)(s_row + j));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(source, masks)))
                break;
            // Entries below alpha take the sprite's pixel.
            __m128i entries = _mm_loadl_epi64((const __m128i *)(dissolve_table + dissolve_position + 1));
            __m128i below = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(entries, level), entries), _mm_set1_epi8(-1));
            __m128i take = _mm_unpacklo_epi8(below, below);
            __m128i existing = _mm_loadu_si128((const __m128i *)(d_row + j));
            _mm_storeu_si128((__m128i *)(d_row + j),
                             _mm_or_si128(_mm_and_si128(take, source), _mm_andnot_si128(take, existing)));
            dissolve_position = (dissolve_position + 8) & (DISSOLVE_TABLE_SIZE - 1);
        }
#endif
        for (; j < w; j++) {
            if (s_row[j] == mask)
                continue;
            dissolve_position = (dissolve_position + 1) & (DISSOLVE_TABLE_SIZE - 1);
            if (dissolve_table[dissolve_position] < alpha)
                d_row[j] = s_row[j];
        }
    }
    return 1;
}
