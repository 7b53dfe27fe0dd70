// The picture a 15- or 16-bit screen shows of a screenshot on a 32-bit display, made by the library's own conversion.
//
// Usage: present_oracle SHOT.pcx DEPTH SCALE OUT.ppm
// The screenshot holds the composed frame as the game saves it (each field widened to 8 bits);
// its top bits are the frame's pixels again.  They go through the library's colour conversion
// blitter, the one its X11 driver runs for a 15- or 16-bit screen on a 24- or 32-bit display,
// and each pixel becomes a SCALE x SCALE block of OUT.ppm.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: present_oracle SHOT.pcx DEPTH SCALE OUT.ppm\n");
        return 2;
    }
    int depth = atoi(argv[2]), scale = atoi(argv[3]);
    if ((depth != 15 && depth != 16) || scale < 1 || scale > 4) {
        fprintf(stderr, "present_oracle: depth 15 or 16, scale 1 to 4\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_conversion(COLORCONV_NONE);
    set_color_depth(24);
    BITMAP *shot = load_bitmap(argv[1], nullptr);
    if (!shot || bitmap_color_depth(shot) != 24) {
        fprintf(stderr, "present_oracle: %s is no 24-bit picture\n", argv[1]);
        return 1;
    }
    COLORCONV_BLITTER_FUNC *blitter = _get_colorconv_blitter(depth, 32);
    if (!blitter)
        return 1;
    int w = shot->w, h = shot->h;
    std::vector<uint16_t> frame(w);
    std::vector<uint32_t> shown(w);
    FILE *out = fopen(argv[4], "wb");
    if (!out)
        return 1;
    fprintf(out, "P6\n%d %d\n255\n", w * scale, h * scale);
    std::vector<unsigned char> row((size_t)w * scale * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int c = getpixel(shot, x, y);
            int r = getr24(c), g = getg24(c), b = getb24(c);
            frame[x] = depth == 16 ? (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
                                   : (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        }
        GRAPHICS_RECT from = {w, 1, w * 2, frame.data()};
        GRAPHICS_RECT to = {w, 1, w * 4, shown.data()};
        blitter(&from, &to);
        for (int x = 0; x < w * scale; x++) {
            uint32_t p = shown[x / scale];
            row[3 * x] = (unsigned char)(p >> 16);
            row[3 * x + 1] = (unsigned char)(p >> 8);
            row[3 * x + 2] = (unsigned char)p;
        }
        for (int k = 0; k < scale; k++)
            fwrite(row.data(), 1, row.size(), out);
    }
    _release_colorconv_blitter(blitter);
    destroy_bitmap(shot);
    return fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
