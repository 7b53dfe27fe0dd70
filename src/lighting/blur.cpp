// Light map smoothing.
#include "lighting/lighting_local.h"

/*
 * blur_rect replaces every pixel of a rectangle of a 24-bit bitmap by the
 * average of itself and its direct neighbours inside the rectangle: five
 * samples inside, four on the edges, three in the corners.  It works in
 * place through the line pointers, so pixels visited earlier feed their new
 * value into later ones; the visiting order (interior row by row, then the
 * top, bottom, left and right edges, then the corners) is part of the
 * result.  Each of the three bytes of a pixel holds one component whatever
 * the colour layout, so the bytes are averaged one by one.  Rectangles
 * narrower or lower than two pixels after clipping have no interior or
 * edges to average and are left unchanged.
 */

static inline unsigned char *pixel_at(BITMAP *bmp, int x, int y)
{
    return bmp->line[y] + 3 * x;
}

static inline void average_corner(unsigned char *p, const unsigned char *side,
                                  const unsigned char *next)
{
    for (int c = 0; c < 3; c++)
        p[c] = (unsigned char)((p[c] + side[c] + next[c]) / 3);
}

void blur_rect(BITMAP *bmp, int x1, int y1, int x2, int y2)
{
    if (!bmp || bitmap_color_depth(bmp) != 24)
        return;
    if (x1 > x2) {
        int t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        int t = y1;
        y1 = y2;
        y2 = t;
    }

    // Clip to the clip rectangle and, should clipping be switched off, to
    // the bitmap itself.
    int cl = bmp->cl > 0 ? bmp->cl : 0;
    int ct = bmp->ct > 0 ? bmp->ct : 0;
    int cr = bmp->cr < bmp->w ? bmp->cr : bmp->w;
    int cb = bmp->cb < bmp->h ? bmp->cb : bmp->h;
    if (x1 < cl)
        x1 = cl;
    if (y1 < ct)
        y1 = ct;
    if (x2 > cr - 1)
        x2 = cr - 1;
    if (y2 > cb - 1)
        y2 = cb - 1;
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;

    for (int y = y1 + 1; y < y2; y++) {
        unsigned char *up = pixel_at(bmp, x1 + 1, y - 1);
        unsigned char *p = pixel_at(bmp, x1 + 1, y);
        unsigned char *down = pixel_at(bmp, x1 + 1, y + 1);
        for (int x = x1 + 1; x < x2; x++, up += 3, p += 3, down += 3)
            for (int c = 0; c < 3; c++)
                p[c] = (unsigned char)((p[c] + p[c - 3] + p[c + 3] + up[c] + down[c]) / 5);
    }

    for (int x = x1 + 1; x < x2; x++) {
        unsigned char *p = pixel_at(bmp, x, y1);
        unsigned char *down = pixel_at(bmp, x, y1 + 1);
        for (int c = 0; c < 3; c++)
            p[c] = (unsigned char)((p[c] + p[c - 3] + p[c + 3] + down[c]) / 4);
    }

    for (int x = x1 + 1; x < x2; x++) {
        unsigned char *p = pixel_at(bmp, x, y2);
        unsigned char *up = pixel_at(bmp, x, y2 - 1);
        for (int c = 0; c < 3; c++)
            p[c] = (unsigned char)((p[c] + p[c - 3] + p[c + 3] + up[c]) / 4);
    }

    for (int y = y1 + 1; y < y2; y++) {
        unsigned char *p = pixel_at(bmp, x1, y);
        unsigned char *up = pixel_at(bmp, x1, y - 1);
        unsigned char *down = pixel_at(bmp, x1, y + 1);
        for (int c = 0; c < 3; c++)
            p[c] = (unsigned char)((p[c] + p[c + 3] + up[c] + down[c]) / 4);
    }

    for (int y = y1 + 1; y < y2; y++) {
        unsigned char *p = pixel_at(bmp, x2, y);
        unsigned char *up = pixel_at(bmp, x2, y - 1);
        unsigned char *down = pixel_at(bmp, x2, y + 1);
        for (int c = 0; c < 3; c++)
            p[c] = (unsigned char)((p[c] + p[c - 3] + up[c] + down[c]) / 4);
    }

    average_corner(pixel_at(bmp, x1, y1), pixel_at(bmp, x1 + 1, y1), pixel_at(bmp, x1, y1 + 1));
    average_corner(pixel_at(bmp, x2, y1), pixel_at(bmp, x2 - 1, y1), pixel_at(bmp, x2, y1 + 1));
    average_corner(pixel_at(bmp, x1, y2), pixel_at(bmp, x1 + 1, y2), pixel_at(bmp, x1, y2 - 1));
    average_corner(pixel_at(bmp, x2, y2), pixel_at(bmp, x2 - 1, y2), pixel_at(bmp, x2, y2 - 1));
}
