// Data generator: draws the terrain tiles, explosion frames and default map, synthesizes the samples, packs them with dat.
#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "map/terrain_list.h"

/*
 * Everything here is a pure function of pixel position and a fixed seed, so
 * the output is the same on every run.  The three base grounds (grass, sand,
 * water) are periodic with the tile size, so they tile without seams, and the
 * 81 corner blends are drawn from the same textures: each pixel weighs the
 * four corner terrains bilinearly, a periodic noise field roughens the
 * boundary, and the winning texture is shown.  Along a tile edge only the two
 * corners of that edge have weight and the noise wraps, so neighbouring blend
 * tiles meet pixel for pixel.  The noise amplitude stays below the weight
 * gap, so an edge whose two corners agree is pure texture.  Scars and burns
 * fade out before the tile edge, so a damaged tile sits in untouched ground.
 *
 * Usage: quarrix_gen <data directory> <dat program>
 * The files are made in a private temporary directory beside the target and
 * renamed into place, so concurrent runs never see half-written files.
 */

static const int TILE = 32;

// Channels are floats on the 0..255 scale. They are not clamped until to_byte, so intermediate
// values may go past either end.
struct colour {
    float r, g, b;
};

static colour rgb(float r, float g, float b)
{
    return {r, g, b};
}

// Linear interpolation: t = 0 gives a and t = 1 gives b. A t outside 0..1 extrapolates.
static colour mix(colour a, colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

static colour scale(colour a, float f)
{
    return {a.r * f, a.g * f, a.b * f};
}

static colour add(colour a, colour b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

static float clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Smoothstep between the two edges, which must differ. For example, smooth(0, 0.09, 0.045) gives
// 0.5.
static float smooth(float edge0, float edge1, float v)
{
    float t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// Rounds and then clamps, so brightening with add or scale saturates at 255 instead of wrapping.
static int to_byte(float v)
{
    int i = static_cast<int>(std::lround(v));
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

// Writes a 24-bit pixel. Every bitmap made here is created at depth 24 to match.
static void put(BITMAP *b, int x, int y, colour c)
{
    putpixel(b, x, y, makecol24(to_byte(c.r), to_byte(c.g), to_byte(c.b)));
}

// Reads a pixel back, so effects can darken or tint what is already drawn.
static colour get(BITMAP *b, int x, int y)
{
    int p = getpixel(b, x, y);
    return rgb(getr24(p), getg24(p), getb24(p));
}

// Integer hash of a lattice point and a seed, in 0..1.
static float hash(int x, int y, int seed)
{
    // All arithmetic is unsigned 32-bit and wraps, so negative coordinates cast to uint32_t still
    // hash deterministically.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits and divides by their maximum, so the result covers 0..1 with both ends
    // included.
    return (h & 0xffffff) / float(0xffffff);
}

// Value noise with `cells` lattice cells per `period` pixels, wrapping at the period.
static float periodic_noise(float x, float y, int cells, int period, int seed)
{
    // Maps pixels onto lattice coordinates. With 4 cells per 32 px, x = 10 gives fx = 1.25, so
    // cell 1 at a quarter of the way across.
    float fx = x * cells / period, fy = y * cells / period;
    int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    float tx = fx - ix, ty = fy - iy;
    // The smoothstep fade makes the noise's slope continuous across lattice lines.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto lattice = [&](int i, int j) {
        // Lattice indices wrap into 0..cells-1, so index cells reads the same value as index 0,
        // and that is what makes the noise repeat every period pixels. The double modulo keeps
        // negative indices in range.
        return hash(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, seed);
    };
    float a = lattice(ix, iy), b = lattice(ix + 1, iy);
    float c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Three octaves of tile-periodic noise, 0..1.
static float fbm(float x, float y, int seed)
{
    // The weights sum to 1, so the result stays in 0..1. Each octave has 2, 4 or 8 cells per TILE,
    // so the sum repeats with the tile.
    return 0.5f * periodic_noise(x, y, 2, TILE, seed) + 0.3f * periodic_noise(x, y, 4, TILE, seed + 1) +
           0.2f * periodic_noise(x, y, 8, TILE, seed + 2);
}

static const float TAU = 6.2831853f;

// ---------------------------------------------------------------- base grounds

static colour grass(int x, int y)
{
    float n = fbm(x, y, 11);
    colour c = mix(rgb(38, 112, 30), rgb(84, 160, 48), n);
    float blade = hash(x, y, 12);
    // A high hash marks a bright blade pixel. The pixel just above a blade is shaded, and the %
    // TILE wraps the lookup so the shading continues across the seam.
    if (blade > 0.86f)
        c = add(c, rgb(22, 30, 10));
    else if (hash(x, (y + 1) % TILE, 12) > 0.86f)
        c = scale(c, 0.78f);
    // Per-pixel brightness jitter between 0.94 and 1.06.
    return scale(c, 0.94f + 0.12f * hash(x, y, 13));
}

static colour sand(int x, int y)
{
    float n = fbm(x, y, 21);
    // The argument moves by a whole number of turns when x or y advances by 32, and the fbm term
    // is tile-periodic, so the ripples tile.
    float ripple = std::sin(TAU * (2 * x + y) / TILE + 4.0f * n);
    colour c = mix(rgb(206, 178, 108), rgb(238, 216, 148), n);
    c = scale(c, 0.95f + 0.05f * ripple);
    float grain = hash(x, y, 22);
    if (grain > 0.93f)
        c = scale(c, 0.82f);
    else if (grain < 0.05f)
        c = add(c, rgb(14, 14, 12));
    return c;
}

static colour water(int x, int y)
{
    float n = fbm(x, y, 31);
    colour c = mix(rgb(18, 52, 138), rgb(40, 96, 196), n);
    // The wave field follows the same construction as the sand ripples, so it tiles too. Crests
    // above 0.82 lighten toward foam, at most 0.54 of the way at wave = 1.
    float wave = std::sin(TAU * (x + 2 * y) / TILE + 5.0f * fbm(x, y, 32));
    if (wave > 0.82f)
        c = mix(c, rgb(130, 176, 232), (wave - 0.82f) * 3.0f);
    else if (wave < -0.9f)
        c = scale(c, 0.85f);
    return c;
}

typedef colour (*texture)(int, int);
// Indexed by the corner codes: 0 grass, 1 sand, 2 water. Blend corners and the default-case digits
// in make_tile use the same numbering.
static const texture base_texture[3] = {grass, sand, water};

// --------------------------------------------------------------- corner blends

/*
 * Terrain weight of a pixel: corners TL, TR, BL, BR sit at the tile's corners,
 * pixel centres interpolate bilinearly between them.
 */
static void corner_scores(const int corner[4], int x, int y, float score[3])
{
    // Sampling at pixel centres puts u and v between 0.5/32 and 31.5/32, so no pixel sits exactly
    // on a corner. The four weights always sum to 1.
    float u = (x + 0.5f) / TILE, v = (y + 0.5f) / TILE;
    float w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    for (int t = 0; t < 3; t++)
        score[t] = 0;
    for (int i = 0; i < 4; i++)
        score[corner[i]] += w[i];
    for (int t = 0; t < 3; t++)
        score[t] += 0.42f * (fbm(x, y, 41 + 7 * t) - 0.5f) * 2.0f * std::min(1.0f, score[t] * 4.0f + 0.25f);
}

static colour blend_pixel(const int corner[4], int x, int y)
{
    float s[3];
    corner_scores(corner, x, y, s);
    // Picks the highest-scoring terrain.
    int first = 0;
    for (int t = 1; t < 3; t++)
        if (s[t] > s[first])
            first = t;
    // The second pick starts as whichever of 0 and 1 is not the first, then takes any other
    // terrain that scores higher.
    int second = first == 0 ? 1 : 0;
    for (int t = 0; t < 3; t++)
        if (t != first && s[t] > s[second])
            second = t;
    float gap = s[first] - s[second];
    colour c = base_texture[first](x, y);
    // A soft rim of a few pixels instead of a hard step.
    float soft = 1.0f - smooth(0.0f, 0.09f, gap);
    if (soft > 0) {
        colour other = base_texture[second](x, y);
        c = mix(c, other, 0.5f * soft);
        // True only when exactly one of the two leading terrains is water.
        bool shore = (first == 2) != (second == 2);
        if (shore) // wet edge and a little foam where land meets water
            c = mix(c, rgb(190, 210, 225), 0.35f * soft * hash(x, y, 51));
        else       // grass thins out into sand
            c = scale(c, 1.0f - 0.12f * soft);
    }
    return c;
}

static void draw_blend(BITMAP *b, const int corner[4])
{
    // Fills the whole tile, row by row, with blend pixels for the given corners.
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++)
            put(b, x, y, blend_pixel(corner, x, y));
}

// ------------------------------------------------------------ damage of ground

// A shell crater: dark pit, raised rim, scattered clods; nothing within 2 px of the edge.
static void crater(BITMAP *b, float cx, float cy, float r, int seed)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Skips the outer 2-pixel ring, so the tile edge keeps the plain texture and still
            // matches its neighbours.
            if (std::min(std::min(x, y), std::min(TILE - 1 - x, TILE - 1 - y)) < 2)
                continue;
            // Distance is measured in crater radii. The noise shifts it by up to ±0.125 to rag the
            // outline.
            float d = std::sqrt(dx * dx + dy * dy) / r;
            d += 0.25f * (fbm(x, y, seed) - 0.5f);
            colour c = get(b, x, y);
            // A pit inside 0.62 radii, a rim from 0.62 to 0.95 that is strongest at 0.78, and
            // scattered clods out to 1.5 radii.
            if (d < 0.62f) {
                float depth = 1.0f - d / 0.62f;
                c = mix(c, rgb(46, 34, 24), 0.75f + 0.2f * depth);
                c = scale(c, 0.75f + 0.25f * (1 - depth) + 0.1f * hash(x, y, seed + 1));
            } else if (d < 0.95f) {
                // rim is 1 at d = 0.78 and falls to 0 at 0.61 and 0.95.
                float rim = 1.0f - std::fabs(d - 0.78f) / 0.17f;
                c = mix(c, rgb(120, 96, 64), 0.65f * rim);
                // light from the top left
                c = scale(c, 1.0f + 0.18f * rim * ((dx + dy) < 0 ? -0.5f : 1.0f) * -1.0f);
            } else if (d < 1.5f && hash(x, y, seed + 2) > 0.78f) {
                c = mix(c, rgb(92, 72, 50), 0.8f);
            }
            put(b, x, y, c);
        }
}

// Fire damage: a ragged black scorch with ash flecks, heaviest in the middle, fading before the edge.
static void burn(BITMAP *b, int seed)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            // Offsets are in tile units from the centre, from -0.484 to +0.484 at pixel centres,
            // and d is doubled so an edge midpoint sits at 1.
            float dx = (x + 0.5f) / TILE - 0.5f, dy = (y + 0.5f) / TILE - 0.5f;
            float d = std::sqrt(dx * dx + dy * dy) * 2.0f + 0.7f * (fbm(x, y, seed) - 0.5f);
            // Square distance from the centre. The edge fade reaches 0 at 0.48, and the outermost
            // pixels are at 0.484, so the border ring always keeps its ground.
            float edge = std::max(std::fabs(dx), std::fabs(dy));
            float strength = (1.0f - smooth(0.55f, 0.95f, d)) * (1.0f - smooth(0.36f, 0.48f, edge));
            colour c = get(b, x, y);
            colour ash = mix(rgb(20, 16, 12), rgb(64, 58, 50), fbm(x, y, seed + 3));
            c = mix(c, ash, strength * 0.92f);
            float fleck = hash(x, y, seed + 4);
            if (fleck > 0.93f)
                c = mix(c, rgb(140, 134, 124), strength);
            else if (fleck < 0.015f && strength > 0.7f)
                c = rgb(200, 84, 20); // still glowing
            put(b, x, y, c);
        }
}

// ---------------------------------------------------------------- single tiles

static void fill(BITMAP *b, texture t)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++)
            put(b, x, y, t(x, y));
}

static void tank_marker(BITMAP *b, colour c)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            // Two diagonal bars, each 5 px wide. x + y - 31 measures the distance from the
            // anti-diagonal.
            bool cross = std::abs(x - y) < 3 || std::abs(x + y - 31) < 3;
            bool border = x < 2 || y < 2 || x > 29 || y > 29;
            put(b, x, y, border ? scale(c, 0.5f) : (cross ? rgb(240, 240, 240) : c));
        }
}

static void wall(BITMAP *b)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            // Bricks are 8 px high and 16 px long, and every other row is shifted by 8 to stagger
            // them.
            int row = y / 8, by = y % 8;
            int bx = (x + (row % 2) * 8) % 16;
            colour stone = mix(rgb(118, 118, 124), rgb(168, 166, 160), fbm(x, y, 61));
            // Tone varies per 4x4 block, and the seed changes with each row.
            stone = scale(stone, 0.9f + 0.1f * hash(x / 4, y / 4, 62 + row));
            colour c;
            // Mortar on the last row and column of each brick, a highlight on the first, and a
            // shade just inside the mortar.
            if (by == 7 || bx == 15)
                c = rgb(58, 56, 54);
            else if (by == 0 || bx == 0)
                c = add(stone, rgb(34, 34, 34));
            else if (by == 6 || bx == 14)
                c = scale(stone, 0.72f);
            else
                c = stone;
            put(b, x, y, c);
        }
}

static void turret_base(BITMAP *b)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            // 15.5 lies between the two middle pixels, so the disc is centred on the tile.
            float dx = x - 15.5f, dy = y - 15.5f;
            float d = std::sqrt(dx * dx + dy * dy);
            colour c = mix(rgb(104, 104, 98), rgb(136, 134, 126), fbm(x, y, 71));
            if ((x % 16 == 0) || (y % 16 == 0))
                c = scale(c, 0.8f);
            if (d < 14.5f) {
                c = mix(rgb(70, 76, 72), rgb(92, 98, 94), fbm(x, y, 72));
                // A bevelled ring from 12.5 to 14.5 px: light on the upper-left half and dark on
                // the lower-right.
                if (d > 12.5f)
                    c = (dx + dy < 0) ? rgb(150, 156, 150) : rgb(40, 44, 42);
                float a = std::atan2(dy, dx);
                // Shifts the angle into π..3π and splits it into eight sectors. Pixels near a
                // sector's middle, at radius 10.5, become eight bolts.
                float bolt = std::fmod(a + TAU, TAU / 8) - TAU / 16;
                if (std::fabs(d - 10.5f) < 1.2f && std::fabs(bolt) < 0.11f)
                    c = rgb(188, 190, 180);
            }
            // Hazard marks in the corners.
            if (d > 17.5f && ((x + y) / 3) % 2 == 0)
                c = rgb(200, 170, 30);
            put(b, x, y, c);
        }
}

static void wreck(BITMAP *b)
{
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            colour c = mix(rgb(40, 34, 28), rgb(78, 70, 60), fbm(x, y, 81));
            put(b, x, y, c);
        }
    // Slabs of broken concrete and twisted, rusty plates.
    for (int i = 0; i < 22; i++) {
        // Positions run from 3 to 29 and sizes from 2 to 5 by 2 to 4. Drawing is clipped at 30, so
        // the two outer pixel rows and columns stay as ground.
        int x = 3 + static_cast<int>(hash(i, 1, 82) * 26), y = 3 + static_cast<int>(hash(i, 2, 82) * 26);
        int w = 2 + static_cast<int>(hash(i, 3, 82) * 4), h = 2 + static_cast<int>(hash(i, 4, 82) * 3);
        bool metal = hash(i, 5, 82) > 0.6f;
        colour c = metal ? rgb(120, 62, 30) : rgb(128, 126, 118);
        c = scale(c, 0.8f + 0.4f * hash(i, 6, 82));
        for (int yy = y; yy < y + h && yy < 30; yy++)
            for (int xx = x; xx < x + w && xx < 30; xx++)
                put(b, xx, yy, (yy == y || xx == x) ? add(c, rgb(30, 30, 30)) : c);
        // A darkened row just below each slab acts as its shadow.
        if (y + h < 30)
            for (int xx = x + 1; xx < x + w + 1 && xx < 30; xx++)
                put(b, xx, y + h, scale(get(b, xx, y + h), 0.6f));
    }
    for (int i = 0; i < 3; i++) { // bent barrels
        float x0 = 6 + 20 * hash(i, 7, 83), y0 = 6 + 20 * hash(i, 8, 83), a = TAU * hash(i, 9, 83);
        for (int s = 0; s < 9; s++) {
            a += 0.15f;
            // Each barrel is nine points at distance s along an angle that turns by 0.15 rad per
            // step, which gives a curved stroke.
            int px = static_cast<int>(x0 + s * std::cos(a)), py = static_cast<int>(y0 + s * std::sin(a));
            if (px > 1 && py > 1 && px < 30 && py < 30)
                put(b, px, py, rgb(54, 56, 58));
        }
    }
}

static void crates(BITMAP *b)
{
    fill(b, grass);
    struct box {
        int x, y, s;
    } boxes[3] = {{3, 4, 15}, {16, 12, 14}, {5, 19, 10}};
    for (const box &k : boxes) {
        for (int y = k.y + 2; y < k.y + k.s + 2 && y < 32; y++) // shadow
            for (int x = k.x + 2; x < k.x + k.s + 2 && x < 32; x++)
                put(b, x, y, scale(get(b, x, y), 0.55f));
        for (int y = k.y; y < k.y + k.s; y++)
            for (int x = k.x; x < k.x + k.s; x++) {
                int lx = x - k.x, ly = y - k.y;
                // Sampling y six times faster gives streaky grain that changes quickly from row to
                // row.
                colour wood = mix(rgb(150, 88, 30), rgb(186, 120, 52), periodic_noise(x, y * 6, 4, TILE, 91));
                bool frame = lx < 2 || ly < 2 || lx >= k.s - 2 || ly >= k.s - 2;
                // A diagonal brace from the box's top-left corner to its bottom-right corner.
                bool brace = std::abs(lx - ly) < 2;
                bool seam = (ly % 4) == 0;
                colour c = wood;
                if (frame || brace)
                    c = scale(rgb(128, 64, 0), 1.0f + 0.2f * hash(x, y, 92));
                else if (seam)
                    c = scale(wood, 0.7f);
                if (lx == 0 || ly == 0)
                    c = add(c, rgb(40, 30, 10));
                put(b, x, y, c);
            }
    }
}

static colour slabs(int x, int y)
{
    colour c = mix(rgb(140, 140, 136), rgb(170, 168, 160), fbm(x, y, 101));
    // 16-px flagstones with a dark joint on their last row and column and a light edge on their
    // first.
    if (x % 16 == 15 || y % 16 == 15)
        return rgb(92, 92, 90);
    if (x % 16 == 0 || y % 16 == 0)
        c = add(c, rgb(16, 16, 16));
    if (hash(x / 3, y / 3, 102) > 0.9f)
        c = scale(c, 0.88f);
    return c;
}

// Cobblestones: a jittered 4x4 cell grid, each pixel belongs to its nearest stone.
static colour cobbles(int x, int y)
{
    // Keeps the two smallest squared distances. The nearest seed decides the stone, and the gap to
    // the second one finds the joints.
    float best = 1e9f, second = 1e9f;
    int id = 0;
    int cx = x / 8, cy = y / 8;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            int gx = cx + i, gy = cy + j;
            // Seed positions repeat every 4 cells, or 32 px, so the pattern tiles. Neighbours at
            // -1 or 4 wrap to 3 or 0.
            int wx = (gx + 4) % 4, wy = (gy + 4) % 4;
            // Each seed is jittered to 2..6 px inside its 8-px cell.
            float px = gx * 8 + 2 + 4 * hash(wx, wy, 111), py = gy * 8 + 2 + 4 * hash(wx, wy, 112);
            float d = (x + 0.5f - px) * (x + 0.5f - px) + (y + 0.5f - py) * (y + 0.5f - py);
            if (d < best) {
                second = best;
                best = d;
                id = wx + 4 * wy;
            } else if (d < second) {
                second = d;
            }
        }
    // Near a boundary between stones the two distances are almost equal, so edge approaches 0.
    // Below 1.2 is mortar, and up to 2.2 is a bright rim.
    float edge = std::sqrt(second) - std::sqrt(best);
    colour stone = scale(rgb(86, 86, 90), 0.8f + 0.4f * hash(id, 0, 113));
    if (edge < 1.2f)
        return rgb(36, 36, 38);
    if (edge < 2.2f)
        return scale(stone, 1.15f);
    return scale(stone, 0.95f + 0.1f * hash(x, y, 114));
}

static colour roof(int x, int y)
{
    // Clay tiles in overlapping rows, sloping away from a ridge across the middle.
    int row = y / 4;
    // Rows are 4 px high and tiles 6 px wide, and alternate rows are shifted by 3.
    int shift = (row % 2) * 3;
    int lx = (x + shift) % 6;
    colour c = mix(rgb(168, 20, 14), rgb(206, 40, 24), hash((x + shift) / 6, row, 121));
    // Above the ridge each row brightens toward its lower edge. Below it, each row darkens toward
    // its lower edge.
    float slope = y < 16 ? 0.9f + 0.1f * (y % 4) / 3.0f : 1.05f - 0.1f * (y % 4) / 3.0f;
    c = scale(c, slope);
    if (lx == 0)
        c = scale(c, 0.7f);
    // Rows 15 and 16 form the dark ridge line.
    if (y == 15 || y == 16)
        c = rgb(120, 16, 12);
    return c;
}

static colour asphalt(int x, int y)
{
    colour c = mix(rgb(44, 46, 50), rgb(60, 62, 66), fbm(x, y, 131));
    float g = hash(x, y, 132);
    if (g > 0.9f)
        c = add(c, rgb(18, 18, 18));
    else if (g < 0.08f)
        c = scale(c, 0.7f);
    // Fine cracks in the tar.
    if (std::fabs(periodic_noise(x, y, 4, TILE, 133) - 0.5f) < 0.012f)
        c = scale(c, 0.55f);
    return c;
}

static colour ash_field(int x, int y)
{
    // Charred ground: near black, grey ash drifts and a few embers.
    colour c = mix(rgb(12, 12, 12), rgb(30, 28, 26), fbm(x, y, 141));
    float drift = periodic_noise(x, y, 8, TILE, 143);
    if (drift > 0.72f)
        c = mix(c, rgb(96, 94, 90), (drift - 0.72f) * 3.0f);
    float g = hash(x, y, 142);
    // About 0.8% of pixels are bright embers and a further 0.7% dull ones.
    if (g > 0.992f)
        c = rgb(230, 110, 24);
    else if (g > 0.985f)
        c = rgb(120, 40, 10);
    return c;
}

static colour ploughed(int x, int y)
{
    // The y * 4 term gives four furrows per tile, and the fbm term bends them.
    float furrow = std::sin(TAU * (y * 4 + 1.5f * fbm(x, y, 151)) / TILE);
    colour c = mix(rgb(70, 22, 16), rgb(110, 46, 32), 0.5f + 0.5f * furrow);
    return scale(c, 0.9f + 0.2f * hash(x, y, 152));
}

static colour planks(int x, int y)
{
    // Four planks, each 8 px wide. Each plank seeds its own grain and brightness.
    int plank = x / 8, lx = x % 8;
    // Sampling x four times faster and y at half speed stretches the grain along the plank.
    float grain = periodic_noise(x * 4.0f, y * 0.5f, 8, TILE, 161 + plank);
    colour c = mix(rgb(150, 74, 8), rgb(188, 100, 24), grain);
    c = scale(c, 0.9f + 0.15f * hash(plank, 0, 162));
    if (lx == 7)
        return rgb(70, 34, 6);
    if (lx == 0)
        c = add(c, rgb(24, 16, 4));
    // Each plank has an end joint at a different row: 0, 11, 22 and 1 for the four planks.
    int joint = (plank * 11) % 32;
    if (y == joint)
        return rgb(86, 42, 6);
    // Nails sit 3 rows after and 4 rows before each joint, wrapping around the tile.
    if ((lx == 2 || lx == 5) && (y == (joint + 3) % 32 || y == (joint + 28) % 32))
        return rgb(60, 60, 62); // nails
    return c;
}

static void broken_planks(BITMAP *b)
{
    fill(b, planks);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            if (std::min(std::min(x, y), std::min(TILE - 1 - x, TILE - 1 - y)) < 2)
                continue;
            // The hole centre is (16, 15). Within 7.5 px it shows dark water, out to 10.5
            // splintered wood, and out to 13.5 a darkened ring.
            float dx = x + 0.5f - 16, dy = y + 0.5f - 15;
            float d = std::sqrt(dx * dx + dy * dy) + 4.0f * (fbm(x, y, 171) - 0.5f);
            if (d < 7.5f)
                put(b, x, y, mix(rgb(10, 28, 60), rgb(24, 16, 10), hash(x, y, 172) * 0.6f)); // through to the water
            else if (d < 10.5f)
                put(b, x, y, hash(x, y, 173) > 0.5f ? rgb(210, 150, 80) : scale(get(b, x, y), 0.5f));
            else if (d < 13.5f)
                put(b, x, y, scale(get(b, x, y), 0.75f));
        }
}

static colour dirt(int x, int y)
{
    colour c = mix(rgb(120, 62, 10), rgb(156, 86, 24), fbm(x, y, 181));
    // Two wheel ruts running down the tile.
    for (int rut : {9, 22}) {
        // Ruts on columns centred at 9 and 22. The darkening goes from 0.72 at a rut's centre to
        // 0.92 at 2.5 px out.
        float d = std::fabs(x + 0.5f - rut);
        if (d < 2.5f)
            c = scale(c, 0.72f + 0.08f * d);
    }
    if (hash(x, y, 182) > 0.93f)
        c = add(c, rgb(30, 24, 14));
    return c;
}

static void blend_cell(BITMAP *b, int a, int c)
{
    // Corners TL, TR, BL, BR get a, c, c, a. The first terrain holds the top-left and bottom-right
    // corners, and the second holds the other two.
    int corner[4] = {a, c, c, a};
    draw_blend(b, corner);
}

static BITMAP *make_tile(int code)
{
    // A new 24-bit bitmap owned by the caller. save_bmp destroys it after writing.
    BITMAP *b = create_bitmap_ex(24, TILE, TILE);
    switch (code) {
    case TERRAIN_TANK0: tank_marker(b, rgb(190, 40, 40)); break;
    case TERRAIN_TANK1: tank_marker(b, rgb(50, 70, 200)); break;
    case TERRAIN_GREEN: fill(b, grass); break;
    case TERRAIN_GREEN_SCARRED: fill(b, grass); crater(b, 16, 16, 13, 201); break;
    case TERRAIN_GREEN_BURNT: fill(b, grass); burn(b, 202); break;
    case TERRAIN_BLEND_YELLOW: blend_cell(b, 0, 1); break;
    case TERRAIN_YELLOW: fill(b, sand); break;
    case TERRAIN_YELLOW_SCARRED: fill(b, sand); crater(b, 16, 16, 13, 203); break;
    case TERRAIN_YELLOW_BURNT: fill(b, sand); burn(b, 204); break;
    case TERRAIN_BLEND_BLUE: blend_cell(b, 1, 2); break;
    case TERRAIN_WATER: fill(b, water); break;
    case TERRAIN_WALL: wall(b); break;
    case TERRAIN_TURRET: turret_base(b); break;
    case TERRAIN_WRECK: wreck(b); break;
    case TERRAIN_OBSTACLE: crates(b); break;
    case TERRAIN_SLABS: fill(b, slabs); break;
    case TERRAIN_COBBLES: fill(b, cobbles); break;
    case TERRAIN_ROOF: fill(b, roof); break;
    case TERRAIN_ROAD: fill(b, asphalt); break;
    case TERRAIN_ASH: fill(b, ash_field); break;
    case TERRAIN_FIELD: fill(b, ploughed); break;
    case TERRAIN_PLANKS: fill(b, planks); break;
    case TERRAIN_PLANKS_SCARRED: broken_planks(b); break;
    case TERRAIN_DIRT: fill(b, dirt); break;
    case TERRAIN_DIRT_SCARRED: fill(b, dirt); crater(b, 16, 16, 13, 205); break;
    default: {
        int n = code - TERRAIN_BLEND_FIRST;
        // The offset from the first blend code is read as four base-3 digits for TL, TR, BL, BR.
        // For example, n = 5 gives corners 0, 0, 1, 2.
        int corner[4] = {n / 27, (n / 9) % 3, (n / 3) % 3, n % 3};
        draw_blend(b, corner);
    }
    }
    return b;
}

// ---------------------------------------------------------------- explosions

// Non-periodic value noise for the explosions.
static float noise2(float x, float y, int seed)
{
    // The same interpolation as periodic_noise but without wrapping. It is used where tiling does
    // not matter.
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float tx = x - ix, ty = y - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed);
    float c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

static float turbulence(float x, float y, int seed)
{
    // Octaves with 16-, 8- and 4-pixel features, weighted to sum to 1.
    return 0.5f * noise2(x / 16, y / 16, seed) + 0.3f * noise2(x / 8, y / 8, seed + 1) +
           0.2f * noise2(x / 4, y / 4, seed + 2);
}

// A ramp from black through red and orange to yellow and near white. h = 0.45 lands halfway from
// red to orange.
static colour heat_colour(float h)
{
    h = clamp01(h);
    if (h < 0.3f)
        return mix(rgb(0, 0, 0), rgb(170, 24, 0), h / 0.3f);
    if (h < 0.6f)
        return mix(rgb(170, 24, 0), rgb(255, 140, 20), (h - 0.3f) / 0.3f);
    if (h < 0.85f)
        return mix(rgb(255, 140, 20), rgb(255, 230, 110), (h - 0.6f) / 0.25f);
    return mix(rgb(255, 230, 110), rgb(255, 255, 240), (h - 0.85f) / 0.15f);
}

static BITMAP *make_explosion(int age)
{
    const int size = 120;
    BITMAP *b = create_bitmap_ex(24, size, size);
    clear_to_color(b, makecol24(0, 0, 0));
    // t runs from 0 to 1 over the 30 frames, ages 0 to 29.
    float t = age / 29.0f;
    // The radius starts at 12 px and approaches 56 px. At age 5 it is 12 + 44 * (1 - e^-1), or
    // about 39.8.
    float radius = 12 + 44 * (1 - std::exp(-age / 5.0f));
    // Flares for the first ticks, then cools; smoke takes over and thins out.
    float heat = age < 3 ? 0.75f + 0.12f * age : std::exp(-(age - 2) / 5.0f) * 1.1f;
    // Smoke fades in between ages 4 and 12 and out between 14 and 31.
    float smoke = smooth(4, 12, age) * (1 - smooth(14, 31, age));
    float c0 = size / 2.0f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dx = x + 0.5f - c0, dy = y + 0.5f - c0;
            float d = std::sqrt(dx * dx + dy * dy) / radius;
            // The cloud rolls outward: sample the noise drifting with age.
            float n = turbulence(x + age * 1.5f * dx / (radius + 1), y - age * 1.2f, 300);
            // Density is 1 at the centre and near 0 at the radius. The noise shifts it by up to
            // ±0.275 so the edge is ragged.
            float density = clamp01(1.0f - d * d + 0.55f * (n - 0.5f));
            // Pixels outside the cloud keep the black background from clear_to_color.
            if (density <= 0)
                continue;
            colour fire = heat_colour(density * heat * (0.75f + 0.5f * n));
            // Smoke is added as grey on top of the fire and thins further as t grows.
            float grey = 110 * smoke * density * (0.6f + 0.6f * turbulence(x, y - age * 2.0f, 310)) * (1 - 0.6f * t);
            colour c = add(fire, rgb(grey, grey * 0.95f, grey * 0.9f));
            put(b, x, y, c);
        }
    // Sparks fly out during the first half.
    if (age < 16)
        for (int i = 0; i < 28; i++) {
            // Each of the 28 sparks takes its angle and speed from a hash of its index, so it
            // follows the same path across frames.
            float a = TAU * hash(i, 0, 320), speed = 2.2f + 2.0f * hash(i, 1, 320);
            float r = speed * (age + 1) + 4;
            // The spark flies out linearly and falls by 0.05 * age² px.
            int x = static_cast<int>(c0 + r * std::cos(a)), y = static_cast<int>(c0 + r * std::sin(a) + 0.05f * age * age);
            // Sparks within 1 px of the border are skipped, since each one also writes the pixel
            // to its right.
            if (x < 1 || y < 1 || x >= size - 1 || y >= size - 1)
                continue;
            float glow = 1.0f - age / 16.0f;
            colour s = heat_colour(0.55f + 0.45f * glow);
            put(b, x, y, add(get(b, x, y), scale(s, glow)));
            put(b, x + 1, y, add(get(b, x + 1, y), scale(s, 0.4f * glow)));
        }
    return b;
}

// ---------------------------------------------------------------- samples

static const int RATE = 22050;
// The game's samples by number; the win sound (12) came after the others.
static const int SAMPLE_ENTRIES = 13;

// A mono buffer of seconds * RATE samples, filled with zeros, that the generators add into.
struct sound {
    std::vector<float> s;
    explicit sound(float seconds) : s(static_cast<size_t>(seconds * RATE), 0.0f) {}
};

// Shared state for white(). Every sample draws from it, so each sample's noise depends on the
// order in which the samples are made. main makes them in number order.
static uint32_t noise_state = 12345;

static float white()
{
    noise_state = noise_state * 1664525u + 1013904223u;
    // Takes 16 bits of the state and maps them to -1..just under 1.
    return ((noise_state >> 8) & 0xffff) / 32768.0f - 1.0f;
}

// One-pole low-pass filtered noise with a cutoff that may move.
static void rumble(sound &snd, float cutoff0, float cutoff1, float attack, float decay, float gain)
{
    float lp = 0, lp2 = 0;
    size_t n = snd.s.size();
    for (size_t i = 0; i < n; i++) {
        float t = float(i) / RATE;
        float cutoff = cutoff0 + (cutoff1 - cutoff0) * float(i) / n;
        // The filter coefficient for the current cutoff, which slides linearly from cutoff0 to
        // cutoff1 over the sound.
        float k = 1 - std::exp(-TAU * cutoff / RATE);
        lp += k * (white() - lp);
        // A second stage of the same filter applied to the first stage's output.
        lp2 += k * (lp - lp2);
        // A linear rise over attack seconds, multiplied by an exponential decay.
        float env = std::min(1.0f, t / attack) * std::exp(-t / decay);
        snd.s[i] += gain * lp2 * env * 3.0f;
    }
}

static void tone(sound &snd, float start, float length, float f0, float f1, float gain, bool square)
{
    float phase = 0;
    size_t first = static_cast<size_t>(start * RATE), count = static_cast<size_t>(length * RATE);
    // Tones that run past the end of the buffer are cut off.
    for (size_t i = 0; i < count && first + i < snd.s.size(); i++) {
        float u = float(i) / count;
        // Accumulating the phase keeps the waveform continuous while the frequency sweeps. The
        // square wave is ±0.6.
        phase += TAU * (f0 + (f1 - f0) * u) / RATE;
        float v = square ? (std::sin(phase) > 0 ? 0.6f : -0.6f) : std::sin(phase);
        // Ramps in over the first 1/40 and out over the last 1/20 of the tone to avoid clicks.
        float env = std::min(1.0f, u * 40) * std::min(1.0f, (1 - u) * 20);
        snd.s[first + i] += gain * v * env;
    }
}

static void hiss(sound &snd, float attack, float decay, float brightness, float gain)
{
    float lp = 0, prev = 0;
    size_t n = snd.s.size();
    for (size_t i = 0; i < n; i++) {
        float t = float(i) / RATE;
        float w = white();
        lp += brightness * (w - lp);
        float high = lp - prev; // differencing leaves the hiss
        prev = lp;
        // A 7 Hz tremolo scales the level between 0.6 and 1.0.
        float env = std::min(1.0f, t / attack) * std::exp(-t / decay) * (0.8f + 0.2f * std::sin(TAU * 7 * t));
        snd.s[i] += gain * high * env * 2.0f;
    }
}

static void bubbles(sound &snd, int count, float spread, int seed)
{
    for (int i = 0; i < count; i++) {
        // Each bubble starts within spread seconds, at 300..900 Hz rising by a factor of 1.8, and
        // lasts 40..80 ms.
        float start = spread * hash(i, 0, seed);
        float f = 300 + 600 * hash(i, 1, seed);
        tone(snd, start, 0.04f + 0.04f * hash(i, 2, seed), f, f * 1.8f, 0.25f, false);
    }
}

static sound make_sample(int n)
{
    // Any number without its own case, such as 11 from main's range, gets the wading sound.
    switch (n) {
    case 0: { // turrets under attack: a two-tone alarm
        sound s(0.7f);
        for (int i = 0; i < 4; i++)
            tone(s, i * 0.17f, 0.15f, i % 2 ? 660 : 880, i % 2 ? 660 : 880, 0.35f, true);
        return s;
    }
    case 1: { // destruction: a deep boom with a falling thud
        sound s(1.4f);
        rumble(s, 900, 120, 0.005f, 0.45f, 1.0f);
        tone(s, 0, 0.6f, 90, 35, 0.6f, false);
        return s;
    }
    case 2: { // spare: a rising chirp
        sound s(0.25f);
        tone(s, 0, 0.25f, 400, 1600, 0.4f, false);
        return s;
    }
    case 3: { // spare: a falling chirp
        sound s(0.25f);
        tone(s, 0, 0.25f, 1600, 400, 0.4f, false);
        return s;
    }
    case 4: { // explosion: sharp crack
        sound s(0.6f);
        rumble(s, 3000, 400, 0.002f, 0.16f, 0.9f);
        return s;
    }
    case 5: { // explosion: mid blast
        sound s(0.8f);
        rumble(s, 1600, 250, 0.004f, 0.24f, 1.0f);
        tone(s, 0, 0.3f, 120, 60, 0.3f, false);
        return s;
    }
    case 6: { // explosion: heavy, rolling
        sound s(1.0f);
        rumble(s, 900, 150, 0.01f, 0.35f, 1.0f);
        rumble(s, 2500, 1000, 0.001f, 0.05f, 0.5f);
        return s;
    }
    case 7: { // lock-on: two short high beeps
        sound s(0.22f);
        tone(s, 0.0f, 0.07f, 1760, 1760, 0.4f, false);
        tone(s, 0.11f, 0.07f, 2350, 2350, 0.4f, false);
        return s;
    }
    case 8: { // hiss in water: steam, bright
        sound s(0.8f);
        hiss(s, 0.05f, 0.3f, 0.9f, 0.6f);
        return s;
    }
    case 9: { // hiss in water: duller, with bubbles
        sound s(0.9f);
        hiss(s, 0.1f, 0.35f, 0.5f, 0.5f);
        bubbles(s, 6, 0.6f, 401);
        return s;
    }
    case 10: { // splash
        sound s(0.45f);
        rumble(s, 2500, 700, 0.003f, 0.1f, 0.7f);
        bubbles(s, 8, 0.3f, 402);
        return s;
    }
    case 12: { // the end of a match: a rising fanfare of four notes, the last held
        sound s(1.1f);
        static const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
        for (int i = 0; i < 4; i++)
            tone(s, i * 0.13f, i < 3 ? 0.12f : 0.6f, notes[i], notes[i], 0.35f, i % 2 == 0);
        tone(s, 0.39f, 0.6f, 523.25f, 523.25f, 0.2f, false);
        return s;
    }
    default: { // wading: soft sloshing
        sound s(0.35f);
        rumble(s, 500, 300, 0.06f, 0.12f, 0.8f);
        bubbles(s, 3, 0.2f, 403);
        return s;
    }
    }
}

static bool write_wav(const std::string &path, const sound &snd)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The floor of 0.001 keeps the peak above zero. The gain only ever lowers the level, to bring
    // peaks above 0.9 down to 0.9.
    float peak = 0.001f;
    for (float v : snd.s)
        peak = std::max(peak, std::fabs(v));
    float gain = peak > 0.9f ? 0.9f / peak : 1.0f;
    // The number of data bytes, at two per 16-bit mono sample.
    uint32_t data = static_cast<uint32_t>(snd.s.size() * 2);
    auto u32 = [&](uint32_t v) { unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; fwrite(b, 1, 4, f); };
    auto u16 = [&](unsigned v) { unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)}; fwrite(b, 1, 2, f); };
    // A 44-byte PCM header: format 1, one channel, RATE Hz, RATE * 2 bytes per second, 2-byte
    // blocks, 16 bits. The RIFF size is 36 plus the data size.
    fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(RATE);
    u32(RATE * 2);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(data);
    size_t n = snd.s.size();
    for (size_t i = 0; i < n; i++) {
        // The last 200 samples, about 9 ms, fade linearly to zero.
        float fade = std::min(1.0f, float(n - i) / 200.0f); // no click at the end
        int v = static_cast<int>(std::lround(snd.s[i] * gain * fade * 32767));
        // Clamps to the int16 range and writes little-endian.
        u16(static_cast<unsigned>(static_cast<int16_t>(std::max(-32768, std::min(32767, v)))) & 0xffff);
    }
    // fclose can fail on buffered data, so its result decides success.
    return fclose(f) == 0;
}

// ---------------------------------------------------------------- default map

static const int MAP_W = 64, MAP_H = 48;

// Each value indexes legend, so the two orders must match.
enum paint {
    P_GREEN, P_SAND, P_WATER, P_BLEND_Y, P_BLEND_B, P_WALL, P_OBSTACLE, P_SLABS, P_COBBLES, P_ROOF,
    P_ROAD, P_ASH, P_FIELD, P_PLANKS, P_DIRT, P_TURRET_N, P_TURRET_RED, P_TURRET_BLUE, P_TANK_RED,
    P_TANK_BLUE
};

// The colour of each paint, as the game's terrain list and map marks (in the team list's colours) give it.
#define PAINT_CODE(name, code, passable, r, g, b, speed, cost, scar, burn, splash, blocks_light) \
    static const int rgb_##name[3] = {r, g, b};
#define PAINT_SPAN(name, first, last, passable, speed, cost, scar, burn, splash, blocks_light)
#define PAINT_MARK(name, team, tank)                                                            \
    static const int rgb_##name[3] = {colour_r(mark_paint(TEAM_##team, tank)),                \
                                      colour_g(mark_paint(TEAM_##team, tank)),                \
                                      colour_b(mark_paint(TEAM_##team, tank))};
TERRAIN_LIST(PAINT_CODE, PAINT_SPAN)
MAP_MARK_LIST(PAINT_MARK)
#undef PAINT_CODE
#undef PAINT_SPAN
#undef PAINT_MARK

static const int *const legend[] = {
    rgb_GREEN,          rgb_YELLOW,     rgb_WATER,     rgb_BLEND_YELLOW, rgb_BLEND_BLUE,
    rgb_WALL,           rgb_OBSTACLE,   rgb_SLABS,     rgb_COBBLES,      rgb_ROOF,
    rgb_ROAD,           rgb_ASH,        rgb_FIELD,     rgb_PLANKS,       rgb_DIRT,
    rgb_TURRET_NEUTRAL, rgb_TURRET_RED, rgb_TURRET_BLUE, rgb_START_RED,  rgb_START_BLUE};

// Paint values indexed [x][y].
static int cells[MAP_W][MAP_H];

// Fills an inclusive rectangle, dropping any cells outside the map.
static void rect(int x0, int y0, int x1, int y1, int p)
{
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            if (x >= 0 && y >= 0 && x < MAP_W && y < MAP_H)
                cells[x][y] = p;
}

// The left half is laid out by hand and noise; the right half mirrors it with the sides swapped.
static void build_default_map()
{
    // Only the left half is drawn; the mirror at the end copies it over. Noise above 0.62 becomes
    // sand.
    for (int x = 0; x < MAP_W / 2; x++)
        for (int y = 0; y < MAP_H; y++) {
            float n = 0.6f * noise2(x / 7.0f, y / 7.0f, 501) + 0.4f * noise2(x / 3.0f, y / 3.0f, 502);
            cells[x][y] = n > 0.62f ? P_SAND : P_GREEN;
        }
    // A river down the middle with a lake, sandy banks and shallows.
    for (int y = 0; y < MAP_H; y++) {
        // The river's centre column sways between 28 and 34. Columns from centre - 1 are water,
        // centre - 2 is a sand bank with a blue blend every fifth row, and the two columns before
        // that scatter yellow blends on grass.
        int centre = 31 + static_cast<int>(3 * std::sin(y / 6.0f));
        for (int x = centre - 4; x < MAP_W / 2; x++) {
            int d = MAP_W / 2 - 1 - x;
            (void)d;
            if (x >= centre - 1)
                cells[x][y] = P_WATER;
            else if (x >= centre - 2)
                cells[x][y] = (y % 5 == 0) ? P_BLEND_B : P_SAND;
            else if (cells[x][y] == P_GREEN && (x + y) % 3 == 0)
                cells[x][y] = P_BLEND_Y;
        }
    }
    // A water ellipse centred at (32, 24) with radii 9 and 6. Its left part is drawn here, and the
    // mirror completes it.
    for (int x = 22; x < MAP_W / 2; x++)
        for (int y = 18; y < 30; y++) {
            float dx = (x - 32) / 9.0f, dy = (y - 24) / 6.0f;
            if (dx * dx + dy * dy < 1)
                cells[x][y] = P_WATER;
        }
    // Red's base: a walled yard with a gate toward the field.
    rect(3, 17, 14, 31, P_SLABS);
    rect(3, 17, 14, 17, P_WALL);
    rect(3, 31, 14, 31, P_WALL);
    rect(3, 17, 3, 31, P_WALL);
    rect(14, 17, 14, 21, P_WALL);
    rect(14, 27, 14, 31, P_WALL);
    rect(5, 19, 7, 21, P_COBBLES);
    rect(5, 27, 7, 29, P_COBBLES);
    cells[6][20] = P_TURRET_RED;
    cells[6][28] = P_TURRET_RED;
    cells[12][19] = P_TURRET_RED;
    cells[9][24] = P_SLABS;
    cells[9][25] = P_TANK_RED;
    // A road from the gate to a bridge over the river.
    for (int x = 15; x < MAP_W / 2; x++) {
        // Runs after the river and lake are drawn, so any road cell over water becomes bridge
        // planks.
        bool bridge = cells[x][24] == P_WATER || cells[x][25] == P_WATER;
        cells[x][24] = bridge ? P_PLANKS : P_ROAD;
        cells[x][25] = bridge ? P_PLANKS : P_ROAD;
    }
    // A dirt track north to a small village and a field, and an ash patch to the south.
    for (int y = 4; y < 24; y++)
        cells[18][y] = P_DIRT;
    rect(8, 3, 9, 4, P_ROOF);
    rect(12, 6, 13, 7, P_ROOF);
    rect(8, 8, 9, 9, P_ROOF);
    rect(10, 5, 11, 8, P_COBBLES);
    rect(20, 3, 26, 8, P_FIELD);
    rect(7, 38, 12, 42, P_ASH);
    // Crates and rubble as cover in the open.
    static const int crates_at[][2] = {{17, 14}, {20, 30}, {21, 31}, {11, 35}, {24, 12}, {4, 10}, {15, 41}, {26, 38}, {2, 44}};
    // Placed after the roads and tracks, so crates overwrite whatever is beneath them.
    for (const auto &c : crates_at)
        cells[c[0]][c[1]] = P_OBSTACLE;
    // Neutral turrets to fight over.
    static const int neutral_at[][2] = {{20, 10}, {22, 36}, {12, 44}, {26, 17}};
    for (const auto &t : neutral_at)
        cells[t[0]][t[1]] = P_TURRET_N;
    // Mirror onto the right half, swapping the sides.
    for (int x = 0; x < MAP_W / 2; x++)
        for (int y = 0; y < MAP_H; y++) {
            int p = cells[x][y];
            if (p == P_TURRET_RED)
                p = P_TURRET_BLUE;
            else if (p == P_TANK_RED)
                p = P_TANK_BLUE;
            cells[MAP_W - 1 - x][y] = p;
        }
}

static BITMAP *make_default_map()
{
    build_default_map();
    BITMAP *b = create_bitmap_ex(24, MAP_W, MAP_H);
    for (int x = 0; x < MAP_W; x++)
        for (int y = 0; y < MAP_H; y++) {
            // Each cell's paint picks its colour from legend.
            const int *c = legend[cells[x][y]];
            putpixel(b, x, y, makecol24(c[0], c[1], c[2]));
        }
    return b;
}

// ---------------------------------------------------------------- packing

static int run(const std::vector<std::string> &args, const std::string &dir)
{
    // Forks and execs the command in dir, searching PATH, with the child's stdout discarded.
    // Returns the exit status, 127 if the child could not start, or -1 if fork or wait failed or
    // the child did not exit normally.
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static std::string dat_program;
static std::string work_dir;

static void die(const char *what)
{
    fprintf(stderr, "quarrix_gen: %s\n", what);
    // Removes the work directory, if one exists yet, so a failed run leaves no temporary files.
    if (!work_dir.empty())
        run({"rm", "-rf", work_dir}, "/");
    exit(1);
}

static void pack(const char *name, const char *type, const std::vector<std::string> &files)
{
    std::vector<std::string> args = {dat_program, "-n0", "-s1", "-c2", "-bpp", "24", name, "-t", type, "-a"};
    // The member names are relative, which works because run changes into work_dir before starting
    // dat.
    args.insert(args.end(), files.begin(), files.end());
    if (run(args, work_dir) != 0)
        die((std::string("dat failed on ") + name).c_str());
}

static void save_bmp(BITMAP *b, const std::string &name)
{
    // The file format follows the name's extension. The bitmap is destroyed afterwards, so callers
    // hand over ownership.
    if (save_bitmap((work_dir + "/" + name).c_str(), b, nullptr) != 0)
        die(("cannot write " + name).c_str());
    destroy_bitmap(b);
}

// Writes count members, named by the pattern and their number, into the work
// directory and packs them into one datafile.
template <class Write>
static void pack_members(const char *datafile, const char *type, const char *pattern, int count,
                         Write write)
{
    std::vector<std::string> files;
    char name[32];
    for (int i = 0; i < count; i++) {
        // The name buffer holds 31 characters. "tile%03d.bmp" gives names like tile007.bmp.
        snprintf(name, sizeof name, pattern, i);
        write(i, name);
        files.push_back(name);
    }
    pack(datafile, type, files);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: quarrix_gen <data directory> <dat program>\n");
        return 2;
    }
    std::string out = argv[1];
    dat_program = argv[2];
    // SYSTEM_NONE starts Allegro with no display or input, which is enough for bitmap work and
    // file output.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        die("cannot start Allegro");
    set_color_depth(24);
    // Bitmaps stay at 24 bits, with no conversion on load or save.
    set_color_conversion(COLORCONV_NONE);

    // The result is ignored: an existing directory is fine, and if creation failed, mkdtemp fails
    // next.
    mkdir(out.c_str(), 0777);
    // The work directory lives inside the output directory, so the final renames stay on one
    // filesystem.
    std::string templ = out + "/.gen-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        die("cannot make a temporary directory");
    work_dir = buffer.data();

    pack_members("land.dat", "BMP", "tile%03d.bmp", TERRAIN_COUNT,
                 [](int code, const char *name) { save_bmp(make_tile(code), name); });
    pack_members("explode.dat", "BMP", "boom%02d.bmp", 30,
                 [](int age, const char *name) { save_bmp(make_explosion(age), name); });
    // Samples are made in number order, which fixes how the shared noise state is consumed.
    pack_members("samples.dat", "SAMP", "sound%02d.wav", SAMPLE_ENTRIES, [](int n, const char *name) {
        if (!write_wav(work_dir + "/" + name, make_sample(n)))
            die("cannot write a sample");
    });

    // The map is saved as a plain bitmap and is not packed.
    save_bmp(make_default_map(), "default.bmp");

    for (const char *f : {"land.dat", "explode.dat", "samples.dat", "default.bmp"}) {
        // Each file is renamed individually. If one rename fails, the files moved before it stay
        // in place and die removes the rest.
        if (rename((work_dir + "/" + f).c_str(), (out + "/" + f).c_str()) != 0)
            die((std::string("cannot move ") + f + " into place").c_str());
    }
    // Removes the member files and anything else left in the work directory.
    run({"rm", "-rf", work_dir}, "/");
    return 0;
}
