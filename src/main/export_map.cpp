// The --export-map command: the map the settings would generate, written as a painted map image.
#include "main/main_local.h"
#include "map/map.h"
#include "match/match.h"
#include "system/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

/*
 * `quarrix --export-map FILE.bmp` reads quarrix.cfg as a start does and
 * builds the generated map the settings ask for, as begin_match builds it
 * (the seed setting, or the clock when it is 0), then writes it as a 24-bit
 * BMP in the colours of a painted map, which the file selector loads back
 * into the same grid and things.  It opens no window.  The file is written
 * whole through a temporary file, and never in place of anything but a
 * regular file.
 */

static void put16(std::string *out, unsigned v)
{
    out->push_back((char)(v & 255));
    out->push_back((char)(v >> 8 & 255));
}

static void put32(std::string *out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string bmp_file_bytes(BITMAP *image)
{
    uint32_t stride = ((uint32_t)image->w * 3 + 3) / 4 * 4;
    uint32_t pixels = stride * (uint32_t)image->h;
    std::string out = "BM";
    put32(&out, 54 + pixels);
    put32(&out, 0);
    put32(&out, 54);
    put32(&out, 40);
    put32(&out, (uint32_t)image->w);
    put32(&out, (uint32_t)image->h); // positive: the rows bottom first, as every reader takes them
    put16(&out, 1);
    put16(&out, 24);
    put32(&out, 0);
    put32(&out, pixels);
    put32(&out, 2835);
    put32(&out, 2835);
    put32(&out, 0);
    put32(&out, 0);
    for (int y = image->h - 1; y >= 0; y--) {
        size_t row = out.size();
        for (int x = 0; x < image->w; x++) {
            int c = getpixel(image, x, y);
            out.push_back((char)getb24(c));
            out.push_back((char)getg24(c));
            out.push_back((char)getr24(c));
        }
        out.append(row + stride - out.size(), '\0');
    }
    return out;
}

int export_map_command(const char *path, FILE *out, FILE *err)
{
    size_t n = strlen(path);
    if (n < 5 || strcasecmp(path + n - 4, ".bmp") != 0) {
        fprintf(err, "The map is written as a BMP image: give a file name ending in .bmp, not %s.\n", path);
        return 1;
    }
    char why[256];
    if (check_regular_file(path, why, sizeof why) != 0) {
        fprintf(err, "Cannot write the map into %s: it is %s.\n", path, why);
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(err, "Error initializing the Allegro library.\n");
        return 1;
    }
    set_color_depth(16);
    load_config();
    fputs(config_notes(), err);

    match_setup s = match_from_settings((uint32_t)time(nullptr));
    s.generated = true; // whatever randommap says: the map it would generate
    build_match_map(s);
    BITMAP *image = map_to_image(why, sizeof why);
    if (!image) {
        fprintf(err, "Cannot write the map into %s: %s.\n", path, why);
        return 1;
    }
    std::string bytes = bmp_file_bytes(image);
    destroy_bitmap(image);
    if (write_file_whole(path, bytes.data(), bytes.size(), true, why, sizeof why) != 0) {
        fprintf(err, "Cannot write the map into %s: %s.\n", path, why);
        return 1;
    }
    fprintf(out, "Wrote the generated map of seed %u (%d x %d tiles) into %s.\n", (unsigned)s.seed,
            map_w, map_h, path);
    return 0;
}
