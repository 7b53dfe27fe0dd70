// Fuzzer: quarrix.cfg with any text, through the code that reads and limits its keys.
#include "engine/engine.h"
#include "game/game.h"
#include "main/main.h"
#include "system/system.h"
#include "map/map.h"
#include "support.h"

#include <cstdlib>

/*
 * Each input is the whole configuration file.  Reading it either ends in a
 * message (colour depth, screen size, keys) or leaves settings the game can
 * use: a screen within its limits, a cache the engine accepts, a gamma
 * divisor of at least 1, a volume within 0..255, a key of its own for every
 * action and a random map within its limits.  Maps above 64 tiles are
 * left to the generator's own tests, to keep the runs fast.
 */

static void read(void *)
{
    read_settings();
}

static void generate(void *)
{
    generate_random_map();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start_with_engine();
    fuzz_write_file("quarrix.cfg", data, size);
    if (!fuzz_survives(read, nullptr))
        return 0;
    // A start that survived has every refused or clamped setting within its row's limits.
    for (int id = 0; id < SETTING_COUNT; id++) {
        const setting_row &row = setting_row_of((setting_id)id);
        int v = setting((setting_id)id);
        if (row.limit != LIMIT_NONE && (v < row.low || v > row.high))
            __builtin_trap();
    }
    if (color_depth != setting(SETTING_COLORDEPTH) || screen_w != setting(SETTING_WIDTH) ||
        screen_h != setting(SETTING_HEIGHT))
        __builtin_trap();

    int entries = setting(SETTING_CACHE_SIZE);
    if (entries < 0 || entries > MAX_CACHE_SIZE)
        __builtin_trap();
    if (engine_init_cache(entries, setting(SETTING_CACHE_ACCURACY)) != 0)
        __builtin_trap();
    engine_set_cache_size(0);
    if (setting(SETTING_GAMMA) < 1)
        __builtin_trap();
    int volume = setting(SETTING_VOLUME);
    if (volume < 0 || volume > MAX_VOLUME)
        __builtin_trap();
    // Every action has a key of its own.
    for (int a = 0; a < ACTION_COUNT; a++) {
        if (!key_name(action_key(a)))
            __builtin_trap();
        for (int b = 0; b < a; b++)
            if (action_key(a) == action_key(b))
                __builtin_trap();
    }

    int n = setting(SETTING_RANDOMMAPSIZE);
    if (n <= 64) {
        srand(n);
        if (fuzz_survives(generate, nullptr) &&
            (map_w < 10 || map_w > 64 || map_h != map_w || turret_count > 256))
            __builtin_trap();
    }
    return 0;
}
