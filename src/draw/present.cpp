// Presentation: the composed frame copied to the screen, or shown whole-number times larger with square pixels.
#include "draw/draw_local.h"

#include <cstdint>
#include <cstring>

/*
 * Every picture is composed at the configured width x height; with a scale
 * above 1 the window (or full screen) is that many times larger and
 * present_frame repeats each pixel of the frame into a square block of a
 * memory bitmap of the window's size, then copies that to the screen.  The
 * library's stretch_blit gives the same picture, four to five times slower
 * (it steps through every pixel with fixed-point arithmetic); scale_frame
 * writes each row once, pixel by pixel, and copies it into the rows below.
 * Nothing of the game sees the scale: cameras, the status line, the frame
 * rate and the screenshots are those of the composed frame.  Screens drawn
 * straight onto the screen (the loading texts, the file selector, the
 * time-of-day dialog, the pause notice) are shown at their own size.
 */

int present_scale = 1;

static BITMAP *large_frame;

int choose_scale(int setting, int width, int height, int desktop_w, int desktop_h)
{
    bool known = desktop_w > 0 && desktop_h > 0;
    if (!known && setting < 1)
        return 1;
    // The window and its copy in memory grow with the square of the scale:
    // it stays within the desktop (or MAX_WINDOW_SIDE when that is unknown).
    int bound_w = known ? desktop_w : MAX_WINDOW_SIDE, bound_h = known ? desktop_h : MAX_WINDOW_SIDE;
    int fits_w = bound_w / width, fits_h = bound_h / height;
    int s = fits_w < fits_h ? fits_w : fits_h;
    if (setting >= 1 && setting < s)
        s = setting;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

// One row of 16-bit pixels, each written S times; S a constant, so the inner loop unrolls.
template <int S> static void widen_row(const uint16_t *in, uint16_t *out, int w)
{
    for (int x = 0; x < w; x++, out += S)
        for (int k = 0; k < S; k++)
            out[k] = in[x];
}

void scale_frame(BITMAP *frame, BITMAP *large, int scale)
{
    int w = frame->w, h = frame->h;
    if (bitmap_color_depth(frame) > 16 || bitmap_color_depth(large) != bitmap_color_depth(frame) ||
        !is_memory_bitmap(frame) || !is_memory_bitmap(large)) {
        stretch_blit(frame, large, 0, 0, w, h, 0, 0, w * scale, h * scale);
        return;
    }
    for (int y = 0; y < h; y++) {
        const uint16_t *in = reinterpret_cast<const uint16_t *>(frame->line[y]);
        uint16_t *row = reinterpret_cast<uint16_t *>(large->line[y * scale]);
        switch (scale) {
        case 2: widen_row<2>(in, row, w); break;
        case 3: widen_row<3>(in, row, w); break;
        case 4: widen_row<4>(in, row, w); break;
        default: widen_row<1>(in, row, w); break;
        }
        for (int r = 1; r < scale; r++)
            memcpy(large->line[y * scale + r], row, (size_t)w * scale * sizeof *row);
    }
}

void present_frame(BITMAP *frame)
{
    int s = present_scale;
    if (s == 1) {
        blit(frame, screen, 0, 0, 0, 0, frame->w, frame->h);
        return;
    }
    if (!large_frame || large_frame->w != frame->w * s || large_frame->h != frame->h * s) {
        if (large_frame)
            destroy_bitmap(large_frame);
        large_frame = create_bitmap_ex(bitmap_color_depth(frame), frame->w * s, frame->h * s);
    }
    if (!large_frame) {
        // Without the memory for the large copy the library stretches straight to the screen.
        stretch_blit(frame, screen, 0, 0, frame->w, frame->h, 0, 0, frame->w * s, frame->h * s);
        return;
    }
    scale_frame(frame, large_frame, s);
    blit(large_frame, screen, 0, 0, 0, 0, large_frame->w, large_frame->h);
}

void grab_screen(BITMAP *frame)
{
    if (present_scale == 1)
        blit(screen, frame, 0, 0, 0, 0, frame->w, frame->h);
    else
        stretch_blit(screen, frame, 0, 0, frame->w * present_scale, frame->h * present_scale, 0, 0,
                     frame->w, frame->h);
}
