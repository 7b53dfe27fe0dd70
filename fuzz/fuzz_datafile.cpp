// Fuzzer: truncated and corrupted datafiles through the checks start-up makes before using them.
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

#include <cstdio>

/*
 * Each input is a datafile.  Start-up's scan refuses it, or the library
 * loads it (a file the scan passes must load) and its objects go through
 * the same checks as land.dat, explode.dat and samples.dat at start-up.
 * What passes is used the way the game uses it: tiles are uploaded into the
 * engine, explosion frames read in full, samples read to the end of their
 * data.
 */

static volatile unsigned int sink;

static void touch_bitmap(const BITMAP *b)
{
    for (int y = 0; y < b->h; y++)
        sink += getpixel(const_cast<BITMAP *>(b), 0, y) + getpixel(const_cast<BITMAP *>(b), b->w - 1, y);
}

static void use_datafile(DATAFILE *d)
{
    char why[128];
    int n = datafile_count(d);
    if (check_datafile(d, TERRAIN_COUNT, TILE_SIZE, TILE_SIZE, why, sizeof why) < 0) {
        for (int i = 0; i < TERRAIN_COUNT; i++)
            if (engine_upload_tile(i, static_cast<BITMAP *>(d[i].dat)) != 0)
                __builtin_trap(); // a checked tile must be accepted
    }
    if (check_datafile(d, 30, 0, 0, why, sizeof why) < 0) {
        for (int i = 0; i < 30; i++)
            touch_bitmap(static_cast<BITMAP *>(d[i].dat));
    }

    sample_data = d;
    sound_enabled = true;
    for (int i = -1; i <= n; i++) {
        SAMPLE *s = game_sample(i);
        if (!s)
            continue;
        const unsigned char *bytes = static_cast<const unsigned char *>(s->data);
        unsigned long length = s->len * (s->stereo ? 2 : 1) * (s->bits == 8 ? 1 : 2);
        for (unsigned long k = 0; k < length; k += 97)
            sink += bytes[k];
        if (length)
            sink += bytes[length - 1];
    }
    sample_data = nullptr;
    sound_enabled = false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start_with_engine();
    fuzz_write_file("fuzz.dat", data, size);
    char why[128];
    bool scanned = scan_datafile("fuzz.dat", why, sizeof why) == 0;
    DATAFILE *d = scanned ? load_datafile("fuzz.dat") : nullptr;
    // What the scan passes, the loader reads the same way: it must load.
    if (scanned && !d)
        __builtin_trap();
    if (d) {
        use_datafile(d);
        unload_datafile(d);
    }
    remove("fuzz.dat");
    return 0;
}
