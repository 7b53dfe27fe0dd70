// Whole-bitmap brightness scaling, two pixels per 32-bit word.
#include "engine/engine_local.h"

#include <cstdint>
#include <cstring>

static bool matching_pair(BITMAP *source, BITMAP *dest, int depth, bool any_width)
{
    return source && dest && is_memory_bitmap(source) && bitmap_color_depth(source) == depth &&
           bitmap_color_depth(dest) == depth && source->w == dest->w && source->h == dest->h &&
           (any_width || (source->w & 1) == 0);
}

/*
 * Each masked word holds three fields with gaps of at least five bits
 * between them, so one multiplication by factor <= 32 scales all three
 * without carrying into a neighbour.  The low mask keeps the fields that
 * are shifted back down after the multiplication; the high mask the ones
 * that were moved down by five bits first and land back in place.  The
 * loop takes two such words (four pixels) at a time in 64 bits: the masks
 * leave the same gaps at the seam between the two halves.  The last pixel
 * of an odd row goes through the same arithmetic alone, in the low half of
 * a word whose high half is empty.
 */
static void scale_pairs(BITMAP *source, BITMAP *dest, int factor, uint32_t low_mask,
                        uint32_t high_in_mask, uint32_t high_out_mask)
{
    // Factors above 32 would carry from one field into the next.
    uint64_t f = factor < 0 ? 0u : (factor > 32 ? 32u : (uint64_t)factor);
    uint64_t low = (uint64_t)low_mask << 32 | low_mask;
    uint64_t high_in = (uint64_t)high_in_mask << 32 | high_in_mask;
    uint64_t high_out = (uint64_t)high_out_mask << 32 | high_out_mask;
    int quads = source->w / 4;
    int rest = source->w / 2 - 2 * quads;
    int lone = source->w & 1;

    acquire_bitmap(dest);
    for (int y = 0; y < source->h; y++) {
        const unsigned char *s = source->line[y];
        unsigned char *d = (unsigned char *)bmp_write_line(dest, y);
        for (int i = 0; i < quads; i++, s += 8, d += 8) {
            uint64_t c;
            memcpy(&c, s, 8);
            c = (((c & low) * f) >> 5 & low) | ((c >> 5 & high_in) * f & high_out);
            memcpy(d, &c, 8);
        }
        if (rest) {
            uint32_t c;
            memcpy(&c, s, 4);
            c = (((c & low_mask) * (uint32_t)f) >> 5 & low_mask) |
                ((c >> 5 & high_in_mask) * (uint32_t)f & high_out_mask);
            memcpy(d, &c, 4);
            s += 4;
            d += 4;
        }
        if (lone) {
            uint16_t pixel;
            memcpy(&pixel, s, 2);
            uint32_t c = pixel;
            c = (((c & low_mask) * (uint32_t)f) >> 5 & low_mask) |
                ((c >> 5 & high_in_mask) * (uint32_t)f & high_out_mask);
            pixel = (uint16_t)c;
            memcpy(d, &pixel, 2);
        }
    }
    bmp_unwrite_line(dest);
    release_bitmap(dest);
}

static void scale_depth(BITMAP *source, BITMAP *dest, int factor, int depth)
{
    if (depth == 16)
        scale_pairs(source, dest, factor, 0x7E0F81Fu, 0x7C0F83Fu, 0xF81F07E0u);
    else
        scale_pairs(source, dest, factor, 0x3E07C1Fu, 0x3E0F81Fu, 0x7C1F03E0u);
}

void scale_brightness(BITMAP *source, BITMAP *dest, int factor)
{
    if (source && bitmap_color_depth(source) == 16)
        scale_brightness16(source, dest, factor);
    else
        scale_brightness15(source, dest, factor);
}

void scale_brightness15(BITMAP *source, BITMAP *dest, int factor)
{
    if (matching_pair(source, dest, 15, false))
        scale_depth(source, dest, factor, 15);
}

void scale_brightness16(BITMAP *source, BITMAP *dest, int factor)
{
    if (matching_pair(source, dest, 16, false))
        scale_depth(source, dest, factor, 16);
}

void scale_brightness_any_width(BITMAP *source, BITMAP *dest, int factor)
{
    int depth = source && bitmap_color_depth(source) == 16 ? 16 : 15;
    if (matching_pair(source, dest, depth, true))
        scale_depth(source, dest, factor, depth);
}
