// Map fix-up: blend cells, ground under special tiles, corner blends, special codes kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "map/map_local.h"
#include "support.h"

namespace {

BITMAP *make_map(int w, int h, const std::vector<int> &cells)
{
    BITMAP *map = create_bitmap_ex(8, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(map, x, y, cells[y * w + x]);
    return map;
}

std::vector<int> cells_of(BITMAP *map)
{
    std::vector<int> cells;
    for (int y = 0; y < map->h; y++)
        for (int x = 0; x < map->w; x++)
            cells.push_back(getpixel(map, x, y));
    return cells;
}

struct fixup_case {
    const char *name;
    int w, h;
    std::vector<int> before, after;
};

TEST(Fixup, WorkedExamples)
{
    const fixup_case cases[] = {
        {"single green cell", 1, 1, {2}, {2}},
        {"single yellow cell", 1, 1, {6}, {6}},
        {"single water cell", 1, 1, {10}, {10}},
        // The left cell's right corner is water; its lower corners lie outside.
        {"one row green then water", 2, 1, {2, 10}, {43, 10}},
        // Every combination of corners a 2x2 map can give.
        {"two by two mixed", 2, 2, {2, 6, 10, 2}, {40, 62, 87, 2}},
        // Three neighbours, one water and one yellow: a tie gives green.
        {"blend cell on a tie", 2, 2, {10, 6, 11, 5}, {88, 62, 11, 2}},
        {"blend cell takes the majority", 2, 2, {10, 10, 6, 9}, {102, 10, 74, 10}},
        {"blend cell among walls", 2, 2, {11, 11, 11, 9}, {11, 11, 11, 2}},
        // In place, left to right: the second blend cell sees the first resolved.
        {"blend cells resolved forward", 3, 1, {10, 9, 9}, {10, 10, 10}},
        // ... and an unresolved blend cell to the right counts for nothing.
        {"blend cells resolved backward", 3, 1, {9, 9, 10}, {2, 43, 10}},
        // A wall in a lake keeps its code, and the lake around it stays plain
        // water because the wall's ground counts as water.
        {"wall in a lake", 3, 3, {10, 10, 10, 10, 11, 10, 10, 10, 10}, {10, 10, 10, 10, 11, 10, 10, 10, 10}},
        // Unknown image colours (0), turrets and decor come back unchanged.
        {"special codes kept", 3, 1, {0, 12, 23}, {0, 12, 23}},
    };
    for (const fixup_case &c : cases) {
        BITMAP *map = make_map(c.w, c.h, c.before);
        fixup_map_ex(map);
        EXPECT_EQ(cells_of(map), c.after) << c.name;
        destroy_bitmap(map);
    }
}

// The corner digits of a base tile's code: TL, TR, BL, BR.
void corners_of(int code, int d[4])
{
    int v = code == 2 ? 0 : code == 6 ? 40 : code == 10 ? 80 : code - 25;
    d[0] = v / 27;
    d[1] = v / 9 % 3;
    d[2] = v / 3 % 3;
    d[3] = v % 3;
}

bool is_special(int code)
{
    return code != 2 && code != 6 && code != 10 && code != 5 && code != 9;
}

// Random maps of base codes, blend cells and a few special codes: after the
// fix-up, special codes are where they were, no blend cell is left, no
// uniform blend code is stored, and neighbouring base tiles agree on every
// corner they share, which is what makes the ground look seamless.
TEST(Fixup, NeighbouringTilesAgreeOnSharedCorners)
{
    const int pool[] = {2, 2, 6, 6, 10, 10, 5, 9, 11, 12, 14, 18, 0};
    srand(7);
    for (int round = 0; round < 40; round++) {
        int w = 1 + rand() % 12, h = 1 + rand() % 12;
        std::vector<int> before;
        for (int i = 0; i < w * h; i++)
            before.push_back(pool[rand() % (sizeof pool / sizeof pool[0])]);
        BITMAP *map = make_map(w, h, before);
        fixup_map_ex(map);

        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int old = before[y * w + x], now = getpixel(map, x, y);
                if (is_special(old)) {
                    ASSERT_EQ(now, old) << "round " << round << " at " << x << "," << y;
                    continue;
                }
                ASSERT_TRUE(now == 2 || now == 6 || now == 10 || (now >= 26 && now <= 104 && now != 65))
                    << "code " << now << " in round " << round;
                int d[4], right[4], below[4], diag[4];
                corners_of(now, d);
                if (x + 1 < w && !is_special(before[y * w + x + 1])) {
                    corners_of(getpixel(map, x + 1, y), right);
                    EXPECT_EQ(d[1], right[0]);
                }
                if (y + 1 < h && !is_special(before[(y + 1) * w + x])) {
                    corners_of(getpixel(map, x, y + 1), below);
                    EXPECT_EQ(d[2], below[0]);
                }
                if (x + 1 < w && y + 1 < h && !is_special(before[(y + 1) * w + x + 1])) {
                    corners_of(getpixel(map, x + 1, y + 1), diag);
                    EXPECT_EQ(d[3], diag[0]);
                }
            }
        }
        destroy_bitmap(map);
    }
}

} // namespace
