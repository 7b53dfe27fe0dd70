// Fuzzer: the map-from-image builder over arbitrary files in every format the map selector offers.
#include "game/game_local.h"
#include "map/map_local.h"
#include "support.h"

#include <cstdio>

/*
 * The first byte of an input picks the file's extension (and so the
 * library's loader), the rest is the file.  An image is either refused with
 * a message or becomes a map whose grids agree: a size within the limits,
 * known terrain codes, and, its things spawned, a live turret behind every
 * turret tile.
 */

static const char *const names[4] = {"map.bmp", "map.pcx", "map.tga", "map.lbm"};

static void build(void *path)
{
    load_map_from_image(static_cast<const char *>(path));
    spawn_map_things();
}

static void check_map()
{
    if (map_w < 1 || map_h < 1 || map_w > MAX_MAP_SIZE || map_h > MAX_MAP_SIZE ||
        turret_count < 0 || turret_count > MAX_TURRETS)
        __builtin_trap();
    for (int y = 0; y < map_h; y++) {
        for (int x = 0; x < map_w; x++) {
            int code = map_grid->line[y][x];
            int slot = getpixel(turret_index_grid, x, y);
            if (code >= TERRAIN_COUNT)
                __builtin_trap();
            if (code == TERRAIN_TURRET && (slot < 1 || slot > turret_count || !turrets[slot - 1].alive))
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    if (size < 1)
        return 0;
    const char *name = names[data[0] & 3];
    fuzz_write_file(name, data + 1, size - 1);
    if (fuzz_survives(build, const_cast<char *>(name)))
        check_map();
    remove(name);
    return 0;
}
