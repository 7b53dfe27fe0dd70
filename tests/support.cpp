// Test support: headless Allegro for every unit-test program and the world the game tests share.
#include "support.h"

#include "draw/draw_local.h"
#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "lighting/lighting_local.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <gtest/gtest.h>

/*
 * The sanitizers' settings of every test program, the same whether CTest or
 * a developer starts it: death tests end their child through exit() with
 * the memory of a refused start still held, which is no leak of the game.
 * ASAN_OPTIONS and UBSAN_OPTIONS in the environment still override these.
 */
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}

namespace {

// Installs Allegro with no system driver, so the tests need no display, then fixes a 16-bit colour
// depth and the 5-6-5 channel layout; a failed install fails the environment instead of letting
// tests run against an uninstalled library.
class AllegroEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
            FAIL() << "install_allegro failed";
        set_color_depth(16);
        use_screen_layout16();
    }
};

// Registering from a static initializer makes googletest run the environment's SetUp once before
// the first test of any program linked with this file; googletest takes ownership of the object
// passed in.
const ::testing::Environment *const allegro_env =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

// Walks every pixel of a and counts positions where a and b differ, so 0 means identical; b must
// be at least as wide and high as a.
int count_differences(BITMAP *a, BITMAP *b)
{
    int n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

// Red takes the top five bits, green the middle six and blue the low five, so makecol16(255, 0, 0)
// gives 0xF800 whatever layout a driver would have chosen.
void use_screen_layout16()
{
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
}

// The 15-bit counterpart: five bits each, red at 10, green at 5 and blue at 0.
void use_screen_layout15()
{
    _rgb_r_shift_15 = 10;
    _rgb_g_shift_15 = 5;
    _rgb_b_shift_15 = 0;
}

// Splits a packed colour of the given depth into 0..255 channels; at depth 16 with the layout
// above, 0xF800 yields {255, 0, 0}.
rgb8 colour_of(int depth, int colour)
{
    return {getr_depth(depth, colour), getg_depth(depth, colour), getb_depth(depth, colour)};
}

const char *data_dir()
{
    // The directory comes from the build through QUARRIX_DATA_DIR, so tests find the game's
    // datafiles wherever they are started.
    static const char *dir = QUARRIX_DATA_DIR;
    return dir;
}

// Each map is destroyed and its pointer nulled, so a later memset of tanks loses no bitmap and a
// second call frees nothing twice.
static void free_distance_maps()
{
    for (tank &t : tanks)
        if (t.distance_map) {
            destroy_bitmap(t.distance_map);
            t.distance_map = nullptr;
        }
}

// The screen, views and switches every game test starts from.
static void use_test_settings()
{
    use_screen_layout16();
    screen_w = 640;
    screen_h = 480;
    view_w = 320;
    view_h = 456;
    // Keys held by an earlier test would otherwise keep steering tanks in this one.
    release_keys();
    tick_count = 0;
    sound_enabled = false;
    lighting_enabled = false;
    random_map = false;
    set_generated_map(false);
}

// Builds a w by h map with one byte per tile, every tile set to code, an empty 16-bit turret index
// grid and every entity table zeroed; free_test_world undoes it.
void make_test_world(int w, int h, int code)
{
    use_test_settings();
    map_w = w;
    map_h = h;
    // For example w = 10 gives map_w_px = 10 * TILE_SIZE.
    map_w_px = w * TILE_SIZE;
    map_h_px = h * TILE_SIZE;
    map_grid = create_bitmap_ex(8, w, h);
    map_thing_count = map_turret_count = 0;
    turret_index_grid = create_bitmap_ex(16, w, h);
    clear_to_color(map_grid, code);
    clear_to_color(turret_index_grid, 0);
    compute_match_palette();

    // This must come before memset(tanks), which would otherwise wipe the only pointers to the
    // distance maps.
    free_distance_maps();
    memset(tanks, 0, sizeof tanks);
    memset(turrets, 0, sizeof turrets);
    turret_count = 0;
    // -1 here, where a zero fill would leave 0.
    turrets_under_attack = -1;
    memset(shells, 0, sizeof shells);
    memset(explosions, 0, sizeof explosions);
    memset(smoke_puffs, 0, sizeof smoke_puffs);
    memset(rings, 0, sizeof rings);
    memset(fires, 0, sizeof fires);
    memset(views, 0, sizeof views);
}

void start_generated_match(const char *config, int seed)
{
    load_config_text(config);
    // Runs after load_config_text, so the fixed test screen and switches override whatever the
    // text set.
    use_test_settings();
    match_setup s = match_from_settings(0);
    s.seed = (uint32_t)seed;
    s.generated = true;
    s.lighting = false;
    begin_match(s);
}

void free_test_world()
{
    release_keys();
    free_distance_maps();
    if (map_grid)
        destroy_bitmap(map_grid);
    if (turret_index_grid)
        destroy_bitmap(turret_index_grid);
    map_grid = turret_index_grid = nullptr;
    sound_enabled = false;
    random_map = false;
    set_generated_map(false);
}

// The tank's index p doubles as the code written into its tile of map_grid, so if the tank is
// alive and its old tile still holds p, the saved ground code is put back before the tank is
// cleared.
tank *place_tank(int p, float x, float y)
{
    tank *t = &tanks[p];
    int old_x = (int)t->x / TILE_SIZE, old_y = (int)t->y / TILE_SIZE;
    if (t->alive && getpixel(map_grid, old_x, old_y) == p)
        putpixel(map_grid, old_x, old_y, t->ground);
    if (t->distance_map)
        destroy_bitmap(t->distance_map);
    memset(t, 0, sizeof *t);
    t->x = x;
    t->y = y;
    t->alive = 255;
    t->strength = 512;
    t->team = p == 0 ? TEAM_RED : TEAM_BLUE;
    // The tile under the new position is remembered in ground before p overwrites it, so a later
    // move can restore it.
    t->ground = getpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE);
    putpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE, p);
    return t;
}

// Builds a turret as complete: progress 100, no build link and the given hit points, and returns
// its index into turrets.
int put_turret(int tx, int ty, int team, int hp)
{
    int i = build_turret(tx, ty, team);
    turrets[i].hp = hp;
    turrets[i].progress = 100;
    turrets[i].build_link = -1;
    return i;
}

void simulate_tick(int n)
{
    // Per tick the world updates before the cameras, then the tick count advances.
    for (int i = 0; i < n; i++) {
        update_world();
        update_cameras();
        tick_count++;
    }
}

void release_keys()
{
    // Zeroes the KEY_MAX bytes of Allegro's key array; the cast drops its volatile qualifier for
    // memset.
    memset((char *)key, 0, KEY_MAX);
}

// Every relative path the test writes lands in a fresh directory made by mkdtemp; the previous
// working directory is kept for TearDown.
void TempDirTest::SetUp()
{
    char templ[] = "/tmp/quarrix-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    release_keys();
}

// Releases keys and the config override before returning to the old directory, then removes the
// test directory with rm -rf.
void TempDirTest::TearDown()
{
    release_keys();
    override_config_file(nullptr);
    EXPECT_EQ(chdir(old_dir), 0);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

std::string TempDirTest::read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDirTest::write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
