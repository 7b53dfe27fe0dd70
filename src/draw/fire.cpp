// Fire animation: generated flame frames and their additive drawing.
#include "draw/draw_local.h"
#include "system/system.h"

#include <cstdlib>
#include <allegro/internal/aintern.h>

/*
 * The flames are a classic cellular fire, made once at start-up.  Heat
 * sources wander along a bottom row, each adding a triangular bump of
 * heat; every round the picture rises by one row and every byte cools by
 * 192 / height, so even the hottest pixel (capped at 192) has died out
 * when it reaches the top.  The first height rounds only warm the fire up.
 * The sources wander by the pictures' own generator, so making the frames
 * takes nothing from the game's random sequence.
 * A frame is an 8-bit image of heat values; drawing turns each value into
 * a colour through fire_palette and adds it to the scene, exactly as one
 * translucent putpixel per pixel would, but a row at a time (blend.cpp).
 */

int fire_palette[256];
BITMAP *fire_frames[256];
bool fire_frames_ready;

void make_fire_palette()
{
    for (int i = 0; i < 256; i++) {
        if (i < 64)
            fire_palette[i] = makecol(2 * i, 0, 0);
        else if (i < 128)
            fire_palette[i] = makecol(127, 2 * (i - 64), 0);
        else if (i < 192)
            fire_palette[i] = makecol(127, 127, 2 * (i - 128));
        else
            fire_palette[i] = makecol(127, 127, 127);
    }
}

int make_fire_frames(BITMAP **frames, int count, int width, int height, int walk,
                     int sources, int half_width, void (*progress)(int))
{
    // The sources start in half_width..width - 1; without room for that
    // the start position would be a remainder by zero or less.
    if (!frames || count < 0 || width <= 0 || height <= 0 || walk < 0 || sources < 0 ||
        half_width < 0 || width - half_width <= 0)
        return 1;

    const int decay = 192 / height;
    unsigned char *row = static_cast<unsigned char *>(malloc(width));
    int *source = static_cast<int *>(malloc(sizeof(int) * (sources > 0 ? sources : 1)));
    BITMAP *work = create_bitmap_ex(8, width, height);
    int made = 0;
    if (row && source && work) {
        for (; made < count; made++) {
            frames[made] = create_bitmap_ex(8, width, height);
            if (!frames[made])
                break;
        }
    }
    if (!row || !source || !work || made < count) {
        for (int i = 0; i < made; i++) {
            destroy_bitmap(frames[i]);
            frames[i] = nullptr;
        }
        if (work)
            destroy_bitmap(work);
        free(source);
        free(row);
        return 1;
    }

    for (int k = sources - 1; k >= 0; k--)
        source[k] = half_width + cosmetic_rand() % (width - half_width);

    for (int j = -height; j < count; j++) {
        for (int x = 0; x < width; x++)
            row[x] = 0;
        for (int k = sources - 1; k >= 0; k--) {
            int p = source[k];
            for (int x = p - half_width; x < p + half_width; x++) {
                if (x < 0 || x >= width)
                    continue;
                int heat = row[x] + half_width - abs(p - x);
                row[x] = heat > 192 ? 192 : heat;
            }
            p += cosmetic_rand() % (2 * walk + 1) - walk;
            if (p < half_width)
                p = half_width;
            else if (p >= width - half_width)
                p = width - half_width - 1;
            source[k] = p;
        }

        if (height >= 2) {
            for (int x = 0; x < width; x++)
                work->line[height - 2][x] = row[x];
        }
        for (int x = 0; x < width; x++)
            work->line[height - 1][x] = row[x] >> 1;

        for (int y = 0; y + 1 < height; y++) {
            const unsigned char *below = work->line[y + 1];
            unsigned char *line = work->line[y];
            for (int x = 0; x < width; x++)
                line[x] = below[x] < decay ? 0 : below[x] - decay;
        }

        if (j >= 0)
            blit(work, frames[j], 0, 0, 0, 0, width, height);
        if (progress)
            progress(j);
    }

    destroy_bitmap(work);
    free(source);
    free(row);
    return 0;
}

void draw_fire_frame(BITMAP *target, BITMAP *frame, int x, int y, const int *palette)
{
    // The caller has the add blender installed; every flame pixel is added
    // at full strength and heat 0 (black) adds nothing.
    _blender_alpha = 255;
    blend_add_image(target, frame, x, y, palette);
}
