// Map from image: one pixel per tile, colours by the legend.
#include "map/map.h"
#include "game/game.h"
#include "system/system.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

/*
 * A map can be painted in any paint program as a true-colour image, one
 * pixel per tile.  Each pixel is compared exactly with the 24-bit legend
 * below; other colours make blocking decor.  The image is scanned column
 * by column, top to bottom, so turret slots are handed out in that order.
 * A tank's start marker takes the colour of the pixel read before it (its
 * upper neighbour, or the bottom of the previous column) and that colour is
 * looked up again, so the start tile gets real terrain.  The very first
 * pixel has no predecessor: a marker there becomes a blend cell, which the
 * fix-up pass turns into the ground around it.  A marker under a turret
 * would put the tank's home inside that turret, so such a map is refused.
 * 32-bit images are converted to 24 bits first (their alpha ignored);
 * true-colour BMPs with Windows' newer headers, which the library does not
 * read, are read here.  Other depths, unreadable files and maps missing a
 * tank's marker end the program with a message saying what is wrong.
 * The size stored in the file's header is checked before the library
 * loads the picture, so a damaged or giant file is refused up front
 * instead of making the loader allocate gigabytes for it.
 */

struct legend_entry {
    int r, g, b;
    int code;
};

// The terrain codes a pixel paints, from the terrain list.
#define LEGEND_CODE(name, code, passable, r, g, b, speed, cost) {r, g, b, code},
#define LEGEND_SPAN(name, first, last, passable, speed, cost)
static const legend_entry terrain_legend[] = {TERRAIN_LIST(LEGEND_CODE, LEGEND_SPAN)};
#undef LEGEND_CODE
#undef LEGEND_SPAN

// Turret colours by team (code -2 for a start marker), and the start
// markers by tank (code -2 for a turret), from the list of map marks.
#define TURRET_MARK(name, r, g, b, team, tank) {r, g, b, tank < 0 ? TEAM_##team : -2},
#define START_MARK(name, r, g, b, team, tank) {r, g, b, tank < 0 ? -2 : tank},
static const legend_entry turret_legend[] = {MAP_MARK_LIST(TURRET_MARK)};
static const legend_entry marker_legend[] = {MAP_MARK_LIST(START_MARK)};
#undef TURRET_MARK
#undef START_MARK

static const char *const tank_names[2] = {"red", "blue"};

// A colour outside the legend: the blocking decor.  Never 0, which would
// claim that the red tank stands there.
#define UNKNOWN_COLOUR_CODE TERRAIN_ROOF

// The code of a colour in a table, or -2 when it is not there (-1 is a team).
// Entries of code -2 and codes no pixel paints (colour -1) match nothing.
static int look_up(const legend_entry *table, int n, int colour)
{
    for (int i = 0; i < n; i++) {
        if (table[i].r >= 0 && table[i].code != -2 &&
            makecol24(table[i].r, table[i].g, table[i].b) == colour)
            return table[i].code;
    }
    return -2;
}

// The start marker of a tank.
static const legend_entry &start_marker(int tank)
{
    for (const legend_entry &e : marker_legend)
        if (e.code == tank)
            return e;
    return marker_legend[0];
}

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

static int le16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

static int be16(const unsigned char *p)
{
    return p[0] << 8 | p[1];
}

static long le32(const unsigned char *p)
{
    return (long)(int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}

// Whether the picture data of an LBM file fills its rows exactly: the
// library's reader writes whole runs into a row without looking at its end.
static bool lbm_body_sound(FILE *f, long length, long w, long h, int planes, int packing)
{
    long row_bytes = (w + 15) / 16 * 2, rows = h * planes;
    if (packing == 0)
        return length == row_bytes * rows;
    if (packing != 1)
        return false;
    for (long row = 0; row < rows; row++) {
        for (long filled = 0; filled < row_bytes;) {
            int c = getc(f);
            length--;
            if (c == EOF || length < 0)
                return false;
            if (c == 128)
                continue;
            long n = c < 128 ? c + 1 : 257 - c;
            if (filled + n > row_bytes)
                return false;
            filled += n;
            long data = c < 128 ? n : 1;
            if (data > length || fseek(f, data, SEEK_CUR) != 0)
                return false;
            length -= data;
        }
    }
    return true;
}

// An LBM file is a chain of chunks; the library's reader walks on past the
// end of the file when a length is damaged and can then spin for seconds,
// and overruns its rows when the picture data does not fit them.
// Sound: every chunk lies inside the file, the picture header (1 to 8
// planes) comes before the picture, and the picture fills its rows exactly.
// Sets the size from the picture header.
static bool lbm_sound(FILE *f, long *w, long *h, int *bits)
{
    fseek(f, 0, SEEK_END);
    long file_size = ftell(f);
    unsigned char head[20];
    fseek(f, 0, SEEK_SET);
    if (fread(head, 1, 12, f) != 12)
        return false;
    long form_end = 8 + ((long)be16(head + 4) << 16 | be16(head + 6));
    if (form_end < 12 || form_end > file_size)
        return false;
    bool have_header = false;
    int planes = 0, masking = 0, packing = 0;
    for (long at = 12; at + 8 <= form_end;) {
        fseek(f, at, SEEK_SET);
        if (fread(head, 1, 8, f) != 8)
            return false;
        long length = (long)be16(head + 4) << 16 | be16(head + 6);
        if (length > form_end - at - 8)
            return false;
        if (memcmp(head, "BMHD", 4) == 0) {
            if (length < 20 || fread(head, 1, 20, f) != 20)
                return false;
            *w = be16(head);
            *h = be16(head + 2);
            planes = head[8];
            *bits = planes;
            masking = head[9];
            packing = head[10];
            have_header = true;
        } else if (memcmp(head, "BODY", 4) == 0) {
            if (!have_header || planes < 1 || planes > 8 || masking == 1)
                return false;
            // A size out of the map's range is reported as such by the caller.
            if (*w < 1 || *h < 1 || *w > MAX_MAP_SIZE || *h > MAX_MAP_SIZE)
                return true;
            return lbm_body_sound(f, length, *w, *h, planes, packing);
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

// Whether the runs of a run-length packed picture stay within their rows:
// the library's readers write a whole run even past the end of the last row.
// TGA packets hold 1..128 pixels of pixel_bytes each; PCX runs 1..63 bytes.
static bool runs_sound(FILE *f, long start, long rows, long row_units, bool tga, int pixel_bytes)
{
    if (fseek(f, start, SEEK_SET) != 0)
        return false;
    for (long row = 0; row < rows; row++) {
        for (long filled = 0; filled < row_units;) {
            int c = getc(f);
            if (c == EOF)
                return false;
            long n, data;
            if (tga) {
                n = (c & 127) + 1;
                data = c & 128 ? pixel_bytes : n * pixel_bytes;
            } else if ((c & 0xc0) == 0xc0) {
                n = c & 0x3f;
                data = 1;
            } else {
                n = 1;
                data = 0;
            }
            if (filled + n > row_units || fseek(f, data, SEEK_CUR) != 0)
                return false;
            filled += n;
        }
    }
    return true;
}

enum {
    HEADER_UNKNOWN,
    HEADER_DAMAGED,
    HEADER_TOP_DOWN,
    HEADER_DEEP_LBM,
    HEADER_ODD_FIELDS,
    HEADER_SIZE,
    HEADER_NEW_BMP
};

// Where a true-colour BMP with one of Windows' newer headers keeps its pixels.
struct new_bmp {
    long start;   // file offset of the bottom row
    int shift[3]; // bit position of red, green and blue in a 32-bit pixel
};

// The position of an 8-bit colour field, or -1 for any other mask.
static int byte_field(uint32_t mask)
{
    for (int k = 0; k < 32; k += 8) {
        if (mask == (uint32_t)0xFF << k)
            return k;
    }
    return -1;
}

// The picture size recorded in the header of a BMP, PCX, TGA or LBM file, as
// the library's loader for the file's extension will read it.  A header cut
// short is damaged: the loader would take the end of the file for a size.
// Unknown for files that do not start like their format, other extensions
// and missing files: the loader refuses or reports those itself.  A new BMP
// is a true-colour BMP that only read_new_bmp reads; layout says where.
static int header_size(const char *path, long *w, long *h, int *bits, new_bmp *layout)
{
    const char *ext = get_extension(path);
    FILE *f = fopen(path, "rb");
    if (!f)
        return HEADER_UNKNOWN;
    unsigned char head[128];
    size_t n = fread(head, 1, sizeof head, f);
    if (ustricmp(ext, "lbm") == 0 && n >= 4 && memcmp(head, "FORM", 4) == 0) {
        bool sound = lbm_sound(f, w, h, bits);
        fclose(f);
        // The library reads palette pictures only, of up to 8 planes.
        return *bits > 8 ? HEADER_DEEP_LBM : sound ? HEADER_SIZE : HEADER_DAMAGED;
    }
    fseek(f, 0, SEEK_END);
    long file_size = ftell(f);
    fclose(f);
    // Pixels missing at the end of an uncompressed true-colour file would be
    // left unset by the loader and make a map of whatever memory held.
    long pixel_start = 0, pixel_bits = 0, row_align = 1;
    int result = HEADER_SIZE;

    if (ustricmp(ext, "bmp") == 0) {
        if (n < 2 || memcmp(head, "BM", 2) != 0)
            return HEADER_UNKNOWN;
        if (n < 26)
            return HEADER_DAMAGED;
        // The library reads the Windows and OS/2 headers; on any other
        // header length it creeps through the file for a long time.
        long info = le32(head + 14);
        if (info != 12 && info != 40 && info != 108 && info != 124)
            return HEADER_DAMAGED;
        // Nor may the pixels start beyond the end of the file, nor the
        // colour table hold more than the 256 entries the library reads into.
        if (le32(head + 10) < 14 + info || le32(head + 10) > file_size)
            return HEADER_DAMAGED;
        if (info >= 40 && (n < 50 || le32(head + 46) < 0 || le32(head + 46) > 256))
            return HEADER_DAMAGED;
        if (info == 12 && le32(head + 10) > 26 + 3 * 256) // the old header's table fills the gap
            return HEADER_DAMAGED;
        if (info == 12) { // the old OS/2 header has 16-bit sizes
            *w = le16(head + 18);
            *h = le16(head + 20);
            *bits = le16(head + 24);
        } else {
            *w = le32(head + 18);
            *h = le32(head + 22);
            // A negative height means rows stored top to bottom, which the
            // library's reader takes for a negative size.
            if (*h < 0)
                return HEADER_TOP_DOWN;
            *bits = n >= 34 ? le16(head + 28) : 0;
            // True colour comes plain, or with bit fields at 32 bits
            // (also with an alpha field in the newer headers' own code 6).
            long packing = n >= 34 ? le32(head + 30) : 0;
            bool fields = *bits == 32 && (packing == 3 || (packing == 6 && info >= 108));
            if (packing != 0 && !fields)
                return HEADER_DAMAGED;
            if (packing == 0 && (*bits == 24 || *bits == 32)) {
                pixel_start = le32(head + 10);
                pixel_bits = *bits;
                row_align = 4;
            }
            // The library reads only the first two headers; paint programs
            // and ImageMagick write the newer ones (108 and 124 bytes) for
            // pictures with alpha.  Their true colour is read here, the
            // alpha ignored; the colour masks sit right after the first
            // 40 bytes of the header.
            if (info >= 108 && (*bits == 24 || *bits == 32)) {
                layout->start = le32(head + 10);
                layout->shift[0] = 16;
                layout->shift[1] = 8;
                layout->shift[2] = 0;
                if (fields) {
                    for (int c = 0; c < 3; c++)
                        layout->shift[c] = byte_field((uint32_t)le32(head + 54 + 4 * c));
                    if (layout->shift[0] < 0 || layout->shift[1] < 0 || layout->shift[2] < 0 ||
                        layout->shift[0] == layout->shift[1] || layout->shift[1] == layout->shift[2] ||
                        layout->shift[0] == layout->shift[2])
                        return HEADER_ODD_FIELDS;
                }
                pixel_start = layout->start;
                pixel_bits = *bits;
                row_align = 4;
                result = HEADER_NEW_BMP;
            }
        }
    } else if (ustricmp(ext, "pcx") == 0) {
        // The library's reader takes any file for a PCX without looking at
        // its first byte, so every .pcx is checked, and it needs the whole
        // 128-byte header.
        if (n < 128)
            return HEADER_DAMAGED;
        *w = le16(head + 8) - le16(head + 4) + 1;
        *h = le16(head + 10) - le16(head + 6) + 1;
        *bits = head[3] * head[65];
        long line = le16(head + 66);
        if (*bits == 24 && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE) {
            FILE *g = fopen(path, "rb");
            bool sound = g && line >= *w && runs_sound(g, 128, *h, line * 3, false, 1);
            if (g)
                fclose(g);
            if (!sound)
                return HEADER_DAMAGED;
        }
    } else if (ustricmp(ext, "tga") == 0) {
        if (n < 16)
            return HEADER_DAMAGED;
        *w = le16(head + 12);
        *h = le16(head + 14);
        // Known picture types only, and a colour table the library's
        // 256-entry palette can hold.
        int type = head[2], table = head[1] ? le16(head + 3) + le16(head + 5) : 0;
        if (n < 18 || (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) ||
            table > 256)
            return HEADER_DAMAGED;
        *bits = head[16];
        if (type == 10 && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE &&
            (*bits == 24 || *bits == 32)) {
            FILE *g = fopen(path, "rb");
            long start = 18 + head[0] + (head[1] ? le16(head + 5) * ((head[7] + 7) / 8) : 0);
            bool sound = g && runs_sound(g, start, *h, *w, true, *bits / 8);
            if (g)
                fclose(g);
            if (!sound)
                return HEADER_DAMAGED;
        }
        if (type <= 3) {
            pixel_start = 18 + head[0] + (head[1] ? le16(head + 5) * ((head[7] + 7) / 8) : 0);
            pixel_bits = head[16];
        }
    } else {
        return HEADER_UNKNOWN;
    }
    if (pixel_bits && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE) {
        long row = (*w * pixel_bits / 8 + row_align - 1) / row_align * row_align;
        if (pixel_start < 0 || pixel_start + row * *h > file_size)
            return HEADER_DAMAGED;
    }
    return result;
}

// A bottom-up true-colour BMP of w x h pixels (sizes and extent checked by
// header_size), made into a 24-bit bitmap; null when it cannot be read.
static BITMAP *read_new_bmp(const char *path, long w, long h, int bits, const new_bmp &layout)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return nullptr;
    BITMAP *image = create_bitmap_ex(24, (int)w, (int)h);
    if (!image) {
        fclose(f);
        fatal_exit("Damn, not enough memory.\n");
    }
    static unsigned char row[4 * MAX_MAP_SIZE];
    long stride = (w * bits / 8 + 3) / 4 * 4;
    int bytes = bits / 8;
    bool whole = fseek(f, layout.start, SEEK_SET) == 0;
    for (long y = h - 1; y >= 0 && whole; y--) {
        whole = fread(row, 1, (size_t)(w * bytes), f) == (size_t)(w * bytes) &&
                fseek(f, stride - w * bytes, SEEK_CUR) == 0;
        for (long x = 0; x < w && whole; x++) {
            const unsigned char *p = row + x * bytes;
            uint32_t v = p[0] | p[1] << 8 | (uint32_t)p[2] << 16 | (bytes == 4 ? (uint32_t)p[3] << 24 : 0);
            putpixel(image, (int)x, (int)y,
                     makecol24(v >> layout.shift[0] & 255, v >> layout.shift[1] & 255,
                               v >> layout.shift[2] & 255));
        }
    }
    fclose(f);
    if (!whole) {
        destroy_bitmap(image);
        return nullptr;
    }
    return image;
}

// Loads the image as stored in the file and brings it to 24 bits.
static BITMAP *load_map_image(const char *path)
{
    long w = 0, h = 0;
    int bits = 0;
    new_bmp layout = {};
    int header = header_size(path, &w, &h, &bits, &layout);
    if (header == HEADER_DAMAGED)
        fatal_exit("The map image %s is damaged: its header or parts do not fit in the file.\n", path);
    if (header == HEADER_DEEP_LBM)
        fatal_exit("The map image %s is a true-colour LBM, which cannot be read; "
                   "save the map as a 24-bit BMP, PCX or TGA.\n", path);
    if (header == HEADER_TOP_DOWN)
        fatal_exit("The map image %s stores its rows top to bottom, which cannot be read; "
                   "save it as a usual bottom-up BMP.\n", path);
    if (header == HEADER_ODD_FIELDS)
        fatal_exit("The map image %s keeps its colours in bit fields that are not 8 bits each, "
                   "which cannot be read; save the map as a 24-bit BMP, PCX or TGA.\n", path);
    bool sized = header == HEADER_SIZE || header == HEADER_NEW_BMP;
    if (sized && (w < 1 || h < 1 || w > MAX_MAP_SIZE || h > MAX_MAP_SIZE))
        fatal_exit("The map image %s is %ldx%ld pixels; a map must be 1 to %d pixels wide and high.\n",
                   path, w, h, MAX_MAP_SIZE);
    // Only a true-colour picture can be a map.  The library's readers of
    // palette pictures overran their tables and rows on damaged files, so
    // such files are refused before they are read.
    if (sized && bits != 24 && bits != 32)
        fatal_exit("The map image %s has %d-bit colours; a map must be a 24-bit true-colour image.\n",
                   path, bits);

    BITMAP *image;
    if (header == HEADER_NEW_BMP) {
        image = read_new_bmp(path, w, h, bits, layout);
    } else {
        set_color_conversion(COLORCONV_NONE);
        image = load_bitmap(path, nullptr);
        set_color_conversion(COLORCONV_TOTAL);
    }
    if (!image)
        fatal_exit("Could not load the map image %s.\n", path);
    // The library hands back what a damaged header says, even a negative height.
    if (image->w < 1 || image->h < 1 || image->w > MAX_MAP_SIZE || image->h > MAX_MAP_SIZE) {
        w = image->w;
        h = image->h;
        destroy_bitmap(image);
        fatal_exit("The map image %s is %ldx%ld pixels; a map must be 1 to %d pixels wide and high.\n",
                   path, w, h, MAX_MAP_SIZE);
    }

    int depth = bitmap_color_depth(image);
    if (depth == 24)
        return image;
    if (depth != 32) {
        destroy_bitmap(image);
        fatal_exit("The map image %s has %d-bit colours; a map must be a 24-bit true-colour image.\n",
                   path, depth);
    }

    BITMAP *converted = create_bitmap_ex(24, image->w, image->h);
    if (!converted) {
        destroy_bitmap(image);
        fatal_exit("Damn, not enough memory.\n");
    }
    for (int y = 0; y < image->h; y++) {
        for (int x = 0; x < image->w; x++) {
            int c = getpixel(image, x, y);
            putpixel(converted, x, y, makecol24(getr32(c), getg32(c), getb32(c)));
        }
    }
    destroy_bitmap(image);
    return converted;
}

void load_map_from_image(const char *path)
{
    clear_turret_slots();
    BITMAP *image = load_map_image(path);
    create_map_grids(image->w, image->h);

    // Before the first pixel there is nothing to copy: a marker there
    // becomes a blend cell and takes the ground around it.
    int previous = makecol24(255, 255, 0);
    bool marker_seen[2] = {false, false};
    int placed = 0;

    for (int x = 0; x < map_w; x++) {
        for (int y = 0; y < map_h; y++) {
            int c = getpixel(image, x, y);
            int tank = look_up(marker_legend, COUNT(marker_legend), c);
            if (tank >= 0) {
                tanks[tank].x = x * TILE_SIZE + TILE_SIZE / 2;
                tanks[tank].y = y * TILE_SIZE + TILE_SIZE / 2;
                marker_seen[tank] = true;
                putpixel(image, x, y, previous);
                c = getpixel(image, x, y);
                if (look_up(turret_legend, COUNT(turret_legend), c) != -2) {
                    destroy_bitmap(image);
                    fatal_exit("The map image %s puts the %s tank's start tile (%d, %d) on a turret: a "
                               "start tile takes the colour of the pixel above it (at the top, the "
                               "bottom pixel of the column to the left), which must not be a turret.\n",
                               path, tank_names[tank], x, y);
                }
            }
            previous = c;

            int code = look_up(terrain_legend, COUNT(terrain_legend), c);
            if (code >= 0) {
                putpixel(map_grid, x, y, code);
                continue;
            }
            int team = look_up(turret_legend, COUNT(turret_legend), c);
            if (team == -2) {
                putpixel(map_grid, x, y, UNKNOWN_COLOUR_CODE);
                continue;
            }
            if (placed == MAX_TURRETS) {
                destroy_bitmap(image);
                fatal_exit("Overflow error: number of turrets > %d\n", MAX_TURRETS);
            }
            place_map_turret(placed, x, y, team);
            placed++;
        }
    }

    turret_count = placed;
    destroy_bitmap(image);

    for (int i = 0; i < 2; i++) {
        if (!marker_seen[i])
            fatal_exit("The map image %s has no start tile for the %s tank (a pixel of colour %d,%d,%d).\n",
                       path, tank_names[i], start_marker(i).r, start_marker(i).g, start_marker(i).b);
    }

    fixup_map_ex(map_grid);
}
