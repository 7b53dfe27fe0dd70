// Map from image: one pixel per tile, colours by the legend.
#include "map/map_local.h"
#include "system/system.h"

#include <cstdint>
#include <cstdio>

/*
 * A map can be painted in any paint program as a true-colour image, one
 * pixel per tile.  Each pixel is compared exactly with the 24-bit legend
 * below; other colours make blocking decor.  The image is scanned column
 * by column, top to bottom, so the turrets are listed (and later get their
 * slots) in that order.
 * A tank's start marker takes the colour of the pixel read before it (its
 * upper neighbour, or the bottom of the previous column) and that colour is
 * looked up again, so the start tile gets real terrain.  A special tile (a
 * wall, decor, a turret) blends into the ground around it as the majority
 * of its neighbours; its colour with the lowest bit of one channel flipped
 * names its ground instead (green: green ground, red: yellow ground, blue:
 * water), and a start marker so changed puts that ground under the tank,
 * so that a generated map, whose specials stand on the ground painted
 * before them, can be written as an image and read back the same.  The very first
 * pixel has no predecessor: a marker there becomes a blend cell, which the
 * fix-up pass turns into the ground around it.  A marker under a turret
 * would put the tank's home inside that turret, so such a map is refused.
 * 32-bit images are converted to 24 bits first (their alpha ignored);
 * true-colour BMPs with Windows' newer headers, which the library does not
 * read, are read here.  Other depths, unreadable files and maps missing a
 * tank's marker end the program with a message saying what is wrong.
 * The file's header is checked first (map_image_check.cpp), so a damaged
 * or giant file is refused up front instead of making the loader allocate
 * gigabytes for it.
 */

struct legend_entry {
    int r, g, b;
    int code;
};

// The terrain codes a pixel paints, from the terrain list.
#define LEGEND_CODE(name, code, passable, r, g, b, speed, cost, scar, burn, splash, blocks_light) \
    {r, g, b, code},
#define LEGEND_SPAN(name, first, last, passable, speed, cost, scar, burn, splash, blocks_light)
static const legend_entry terrain_legend[] = {TERRAIN_LIST(LEGEND_CODE, LEGEND_SPAN)};
#undef LEGEND_CODE
#undef LEGEND_SPAN

// The things a pixel puts down, from the list of map marks in their teams' colours.
#define MARK_THING(name, team, tank)                                            \
    {colour_r(mark_paint(TEAM_##team, tank)), colour_g(mark_paint(TEAM_##team, tank)), \
     colour_b(mark_paint(TEAM_##team, tank)), THING_##name},
static const legend_entry mark_legend[] = {MAP_MARK_LIST(MARK_THING)};
#undef MARK_THING

// The name of tank 0 or 1: its team's.
static const char *tank_name(int tank)
{
    return team_facts_of(tank).name;
}

// A colour outside the legend: the blocking decor.  Never 0, which would
// claim that the red tank stands there.
#define UNKNOWN_COLOUR_CODE TERRAIN_ROOF

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

// The code of a colour in a table, or -1 when it is not there.  Codes no
// pixel paints (colour -1) match nothing.
static int look_up(const legend_entry *table, int n, int colour)
{
    for (int i = 0; i < n; i++) {
        if (table[i].r >= 0 && makecol24(table[i].r, table[i].g, table[i].b) == colour)
            return table[i].code;
    }
    return -1;
}

// The start marker of a tank.
static const legend_entry &start_marker(int tank)
{
    for (const legend_entry &e : mark_legend)
        if (thing_start_tank(e.code) == tank)
            return e;
    return mark_legend[0];
}

// What a pixel puts down: a terrain code, or a thing (a turret or a tank's
// start), and the ground the tile stands on when its colour names one (0 for
// none).
struct pixel_meaning {
    int code = -1, thing = -1, ground = 0;
};

// Ground, yellow ground and water, and the blend cells that become one.
static bool ground_or_blend(int code)
{
    return code == TERRAIN_GREEN || code == TERRAIN_YELLOW || code == TERRAIN_WATER ||
           code == TERRAIN_BLEND_YELLOW || code == TERRAIN_BLEND_BLUE;
}

// The grounds a special colour names by its lowest bit of one channel
// flipped: green ground in the green channel, yellow ground in the red,
// water in the blue.
static const int named_grounds[3] = {TERRAIN_GREEN, TERRAIN_YELLOW, TERRAIN_WATER};

int ground_naming_bit(int ground)
{
    return ground == TERRAIN_GREEN ? makecol24(0, 1, 0) : ground == TERRAIN_YELLOW ? makecol24(1, 0, 0)
                                                                                 : makecol24(0, 0, 1);
}

static pixel_meaning meaning_of(int colour)
{
    pixel_meaning m;
    m.code = look_up(terrain_legend, COUNT(terrain_legend), colour);
    if (m.code >= 0)
        return m;
    m.thing = look_up(mark_legend, COUNT(mark_legend), colour);
    if (m.thing >= 0)
        return m;
    for (int ground : named_grounds) {
        int plain = colour ^ ground_naming_bit(ground);
        int code = look_up(terrain_legend, COUNT(terrain_legend), plain);
        int thing = code < 0 ? look_up(mark_legend, COUNT(mark_legend), plain) : -1;
        if ((code >= 0 && !ground_or_blend(code)) || thing >= 0) {
            m.code = code;
            m.thing = thing;
            m.ground = ground;
            return m;
        }
    }
    m.code = UNKNOWN_COLOUR_CODE;
    return m;
}

int legend_colour(int code)
{
    for (const legend_entry &e : terrain_legend)
        if (e.code == code && e.r >= 0)
            return makecol24(e.r, e.g, e.b);
    return -1;
}

int mark_colour(int kind)
{
    for (const legend_entry &e : mark_legend)
        if (e.code == kind)
            return makecol24(e.r, e.g, e.b);
    return -1;
}

// A bottom-up true-colour BMP of w x h pixels (sizes and extent checked by
// check_image_header), made into a 24-bit bitmap; null when it cannot be read.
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
static BITMAP *load_map_image(const char *path, const char *name)
{
    long w = 0, h = 0;
    int bits = 0;
    new_bmp layout = {};
    int header = check_image_header(path, &w, &h, &bits, &layout);
    if (header == HEADER_DAMAGED)
        fatal_exit("The map image %s is damaged: its header or parts do not fit in the file.\n", name);
    if (header == HEADER_DEEP_LBM)
        fatal_exit("The map image %s is a true-colour LBM, which cannot be read; "
                   "save the map as a 24-bit BMP, PCX or TGA.\n", name);
    if (header == HEADER_TOP_DOWN)
        fatal_exit("The map image %s stores its rows top to bottom, which cannot be read; "
                   "save it as a usual bottom-up BMP.\n", name);
    if (header == HEADER_ODD_FIELDS)
        fatal_exit("The map image %s keeps its colours in bit fields that are not 8 bits each, "
                   "which cannot be read; save the map as a 24-bit BMP, PCX or TGA.\n", name);
    bool sized = header == HEADER_SIZE || header == HEADER_NEW_BMP;
    if (sized && (w < 1 || h < 1 || w > MAX_MAP_SIZE || h > MAX_MAP_SIZE))
        fatal_exit("The map image %s is %ldx%ld pixels; a map must be 1 to %d pixels wide and high.\n",
                   name, w, h, MAX_MAP_SIZE);
    // Only a true-colour picture can be a map.  The library's readers of
    // palette pictures overran their tables and rows on damaged files, so
    // such files are refused before they are read.
    if (sized && bits != 24 && bits != 32)
        fatal_exit("The map image %s has %d-bit colours; a map must be a 24-bit true-colour image.\n",
                   name, bits);

    BITMAP *image;
    if (header == HEADER_NEW_BMP) {
        image = read_new_bmp(path, w, h, bits, layout);
    } else {
        set_color_conversion(COLORCONV_NONE);
        image = load_bitmap(path, nullptr);
        set_color_conversion(COLORCONV_TOTAL);
    }
    if (!image)
        fatal_exit("Could not load the map image %s.\n", name);
    // The library hands back what a damaged header says, even a negative height.
    if (image->w < 1 || image->h < 1 || image->w > MAX_MAP_SIZE || image->h > MAX_MAP_SIZE) {
        w = image->w;
        h = image->h;
        destroy_bitmap(image);
        fatal_exit("The map image %s is %ldx%ld pixels; a map must be 1 to %d pixels wide and high.\n",
                   name, w, h, MAX_MAP_SIZE);
    }

    int depth = bitmap_color_depth(image);
    if (depth == 24)
        return image;
    if (depth != 32) {
        destroy_bitmap(image);
        fatal_exit("The map image %s has %d-bit colours; a map must be a 24-bit true-colour image.\n",
                   name, depth);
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
    load_map_from_image_named(path, path);
}

void load_map_from_image_named(const char *path, const char *name)
{
    BITMAP *image = load_map_image(path, name);
    create_map_grid(image->w, image->h);

    // Before the first pixel there is nothing to copy: a marker there
    // becomes a blend cell and takes the ground around it.
    int previous = makecol24(255, 255, 0);
    bool marker_seen[2] = {false, false};
    // The grounds the image names under its special tiles, made at the first.
    BITMAP *grounds = nullptr;

    for (int x = 0; x < map_w; x++) {
        for (int y = 0; y < map_h; y++) {
            int c = getpixel(image, x, y);
            pixel_meaning m = meaning_of(c);
            int tank = m.thing >= 0 ? thing_start_tank(m.thing) : -1;
            if (tank >= 0) {
                set_map_start(tank, x, y);
                marker_seen[tank] = true;
                c = m.ground ? legend_colour(m.ground) : previous;
                putpixel(image, x, y, c);
                m = meaning_of(c);
                if (m.thing >= 0) {
                    destroy_bitmap(image);
                    if (grounds)
                        destroy_bitmap(grounds);
                    fatal_exit("The map image %s puts the %s tank's start tile (%d, %d) on a turret: a "
                               "start tile takes the colour of the pixel above it (at the top, the "
                               "bottom pixel of the column to the left), which must not be a turret.\n",
                               name, tank_name(tank), x, y);
                }
            }
            previous = c;

            if (m.ground) {
                if (!grounds) {
                    grounds = create_bitmap_ex(8, map_w, map_h);
                    if (!grounds)
                        fatal_exit("Damn, not enough memory.\n");
                    clear_bitmap(grounds);
                }
                grounds->line[y][x] = (unsigned char)m.ground;
            }
            if (m.code >= 0) {
                putpixel(map_grid, x, y, m.code);
                continue;
            }
            if (!place_map_turret(x, y, m.thing)) {
                destroy_bitmap(image);
                if (grounds)
                    destroy_bitmap(grounds);
                fatal_exit("Overflow error: number of turrets > %d\n", MAX_MAP_TURRETS);
            }
        }
    }

    destroy_bitmap(image);

    for (int i = 0; i < 2; i++) {
        if (!marker_seen[i] && grounds)
            destroy_bitmap(grounds);
        if (!marker_seen[i])
            fatal_exit("The map image %s has no start tile for the %s tank (a pixel of colour %d,%d,%d).\n",
                       name, tank_name(i), start_marker(i).r, start_marker(i).g, start_marker(i).b);
    }

    fixup_map_grounds(map_grid, grounds);
    if (grounds)
        destroy_bitmap(grounds);
}
