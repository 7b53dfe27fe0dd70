// Matches: begin_match from each kind of set-up, the rematch's set-up, the seed setting, and the exported map read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "map/map_local.h"
#include "match/match.h"
#include "replay/replay_local.h"
#include "system/system_local.h"
#include "support.h"

namespace {

std::vector<unsigned char> grid_bytes()
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < map_h; y++)
        bytes.insert(bytes.end(), map_grid->line[y], map_grid->line[y] + map_w);
    return bytes;
}

// The map's things as a set: kind and tile, sorted.
std::vector<std::tuple<int, int, int>> things()
{
    std::vector<std::tuple<int, int, int>> list;
    for (int i = 0; i < map_thing_count; i++)
        list.emplace_back(map_things[i].kind, map_things[i].tile_x, map_things[i].tile_y);
    std::sort(list.begin(), list.end());
    return list;
}

match_setup generated(uint32_t seed, int size = 30, int variety = 6)
{
    match_setup s;
    s.seed = seed;
    s.map_size = size;
    s.variety = variety;
    return s;
}

match_setup painted(uint32_t seed)
{
    match_setup s;
    s.seed = seed;
    char why[256];
    std::string path = std::string(data_dir()) + "/default.bmp";
    EXPECT_EQ(read_match_image(path.c_str(), &s, why, sizeof why), 0) << why;
    return s;
}

class Match : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        make_test_world(4, 4, TERRAIN_GREEN);
    }
    void TearDown() override
    {
        free_test_world();
        if (light_map)
            destroy_bitmap(light_map);
        light_map = nullptr;
        TempDirTest::TearDown();
    }
};

// Whatever was played before, a set-up begins the same world; the world
// follows the set-up's seed, map, base building and goal.
TEST_F(Match, ASetUpBeginsTheSameWorldOverAnyEarlierMatch)
{
    const match_setup setups[] = {generated(11), generated(11, 12, 2), painted(5)};
    for (const match_setup &s : setups) {
        SCOPED_TRACE(s.generated ? "generated" : "painted");
        begin_match(s);
        uint64_t first = hash_world();
        EXPECT_EQ(tick_count, 0u);
        EXPECT_EQ(on_generated_map(), s.generated);
        // An earlier match played on another map with distance maps made.
        begin_match(generated(99, 20));
        simulate_tick(300);
        begin_match(s);
        EXPECT_EQ(hash_world(), first);
        EXPECT_EQ(current_match().seed, s.seed);
        EXPECT_EQ(light_map->w, map_w);
        EXPECT_EQ(light_map->h, map_h);
    }
    match_setup other = generated(11);
    other.seed = 12;
    begin_match(generated(11));
    uint64_t first = hash_world();
    begin_match(other);
    EXPECT_NE(hash_world(), first) << "another seed, another map";

    match_setup rules = generated(11);
    rules.base_building = false;
    rules.goal.goal = GOAL_KILLS;
    rules.goal.kills = 3;
    begin_match(rules);
    EXPECT_FALSE(base_building_on());
    EXPECT_EQ(goal_current().goal, GOAL_KILLS);
    EXPECT_EQ(goal_current().kills, 3);
    begin_match(generated(11));
    EXPECT_TRUE(base_building_on());
    EXPECT_EQ(goal_current().goal, GOAL_ENDLESS);
}

// A rematch has a seed of its own and a map of the same kind, and its
// set-up begun again plays the same match.
TEST_F(Match, TheRematchHasASeedOfItsOwnThatPlaysItAgain)
{
    for (const match_setup &first : {generated(3), painted(3)}) {
        begin_match(first);
        simulate_tick(100);
        match_setup next = rematch_setup(current_match());
        EXPECT_NE(next.seed, first.seed);
        EXPECT_NE(next.seed, 0u);
        EXPECT_LE(next.seed, (uint32_t)MAX_SEED);
        EXPECT_EQ(next.generated, first.generated);
        EXPECT_EQ(next.image, first.image);
        begin_match(next);
        uint64_t again = hash_world();
        std::vector<unsigned char> map = grid_bytes();
        simulate_tick(50);
        begin_match(next);
        EXPECT_EQ(hash_world(), again);
        EXPECT_EQ(grid_bytes(), map);
    }
}

// A recording's header holds the set-up; read back and begun, it gives the
// world the recording started from.
TEST_F(Match, ARecordingsHeaderHoldsItsSetUp)
{
    for (match_setup s : {generated(21, 25, 4), painted(8)}) {
        s.base_building = false;
        s.goal.goal = GOAL_TIME;
        s.goal.minutes = 7;
        s.lighting = true;
        s.ambient[0] = 40;
        std::string header = replay_header(s);
        match_setup read;
        std::string error;
        ASSERT_EQ(replay_read_header(header, "demo.qrx", &read, &error), header.size()) << error;
        EXPECT_EQ(read.seed, s.seed);
        EXPECT_EQ(read.generated, s.generated);
        EXPECT_EQ(read.image, s.image);
        EXPECT_EQ(read.base_building, false);
        EXPECT_EQ(read.goal.minutes, 7);
        EXPECT_EQ(read.ambient[0], 40);
        EXPECT_EQ(read.image_name, "inside demo.qrx");
        EXPECT_EQ(replay_header(read), header) << "written back byte for byte";
        begin_match(s);
        uint64_t world = hash_world();
        begin_match(read);
        EXPECT_EQ(hash_world(), world);
    }
}

// Start-up's set-up: the seed setting, or the clock when it is 0 (kept
// within the seeds the setting takes); the map, base building and goal as set.
TEST_F(Match, TheSettingsMakeTheSetUpAndTheSeedKeyPlaysAMapAgain)
{
    load_config_text("seed = 4321\nrandommapsize = 20\nrandom_variety = 3\nbuildabase = 0\n"
                     "match_goal = 2\ngoal_kills = 9\nlighting = 0\n");
    match_setup s = match_from_settings(77);
    EXPECT_EQ(s.seed, 4321u);
    EXPECT_TRUE(s.generated);
    EXPECT_EQ(s.map_size, 20);
    EXPECT_EQ(s.variety, 3);
    EXPECT_FALSE(s.base_building);
    EXPECT_EQ(s.goal.goal, GOAL_KILLS);
    EXPECT_EQ(s.goal.kills, 9);
    EXPECT_FALSE(s.lighting);
    EXPECT_STREQ(config_notes(), "");

    load_config_text("randommap = 0\n");
    s = match_from_settings(0xfedcba98u);
    EXPECT_EQ(s.seed, 0xfedcba98u & 0x7fffffffu) << "from the clock";
    EXPECT_FALSE(s.generated);

    const struct {
        const char *value;
        int seed;
        const char *note;
    } cases[] = {
        {"0", 0, ""},
        {"2147483647", MAX_SEED, ""},
        {"-5", 0, "quarrix.cfg line 1: seed = -5 is outside 0..2147483647; the game uses 0.\n"},
        {"4294967295", 0,
         "quarrix.cfg line 1: seed = 4294967295 is not a whole number; it reads as -1.\n"
         "quarrix.cfg line 1: seed = 4294967295 is outside 0..2147483647; the game uses 0.\n"},
    };
    for (const auto &c : cases) {
        load_config_text(std::string("seed = ") + c.value + "\n");
        EXPECT_EQ(setting(SETTING_SEED), c.seed) << c.value;
        EXPECT_STREQ(config_notes(), c.note) << c.value;
    }

    // The seed shown after a match plays the same map when set.
    load_config_text("seed = 1234\nrandommapsize = 30\n");
    begin_match(match_from_settings(1));
    std::vector<unsigned char> map = grid_bytes();
    uint64_t world = hash_world();
    load_config_text("");
    begin_match(match_from_settings(999));
    EXPECT_NE(grid_bytes(), map);
    load_config_text("seed = 1234\nrandommapsize = 30\n");
    begin_match(match_from_settings(5));
    EXPECT_EQ(grid_bytes(), map);
    EXPECT_EQ(hash_world(), world);
    load_config_text("");
}

// A generated map written as an image loads back, through the image builder
// the file selector's pick goes to, into the same grid and the same things,
// over many seeds, sizes and varieties.
TEST_F(Match, AnExportedMapLoadsBackIntoTheSameGridAndThings)
{
    const struct {
        int size, variety, seeds;
    } runs[] = {{50, 6, 30}, {10, 6, 10}, {30, 2, 10}, {30, 31, 5}, {24, 0, 5}, {100, 4, 3}};
    int named = 0;
    for (const auto &r : runs) {
        for (int seed = 1; seed <= r.seeds; seed++) {
            SCOPED_TRACE(testing::Message() << "size " << r.size << " variety " << r.variety
                                            << " seed " << seed);
            build_match_map(generated((uint32_t)seed, r.size, r.variety));
            std::vector<unsigned char> grid = grid_bytes();
            auto listed = things();
            char why[256] = "";
            BITMAP *image = map_to_image(why, sizeof why);
            ASSERT_NE(image, nullptr) << why;
            for (int y = 0; y < image->h; y++)
                for (int x = 0; x < image->w; x++) {
                    int c = getpixel(image, x, y);
                    named += (getr24(c) ^ getg24(c) ^ getb24(c)) & 1;
                }
            write_file("map.bmp", bmp_file_bytes(image));
            destroy_bitmap(image);
            load_map_from_image("map.bmp");
            ASSERT_EQ(map_w, r.size);
            ASSERT_EQ(grid_bytes(), grid);
            ASSERT_EQ(things(), listed);
        }
    }
    EXPECT_GT(named, 0) << "grounds named under specials and start markers";
}

// The same through the whole match: begun on the exported image as start-up
// begins a picked one, tick 0 holds the generated match's grid, turrets
// (by tile and team) and tank homes.
TEST_F(Match, AMatchOnTheExportedImageStartsLikeTheGeneratedOne)
{
    begin_match(generated(17, 40));
    std::vector<unsigned char> grid = grid_bytes();
    auto listed = things();
    std::vector<std::tuple<int, int, int>> turret_tiles;
    for (int i = 0; i < turret_count; i++)
        turret_tiles.emplace_back(turrets[i].x, turrets[i].y, turret_team(&turrets[i]));
    std::sort(turret_tiles.begin(), turret_tiles.end());
    float homes[2][2] = {{tanks[0].spawn_x, tanks[0].spawn_y}, {tanks[1].spawn_x, tanks[1].spawn_y}};
    char why[256];
    build_match_map(generated(17, 40));
    BITMAP *image = map_to_image(why, sizeof why);
    ASSERT_NE(image, nullptr) << why;
    write_file("exported.bmp", bmp_file_bytes(image));
    destroy_bitmap(image);

    match_setup s = generated(17);
    ASSERT_EQ(read_match_image("exported.bmp", &s, why, sizeof why), 0) << why;
    begin_match(s);
    EXPECT_FALSE(on_generated_map());
    EXPECT_EQ(grid_bytes(), grid);
    EXPECT_EQ(things(), listed);
    std::vector<std::tuple<int, int, int>> loaded;
    for (int i = 0; i < turret_count; i++)
        loaded.emplace_back(turrets[i].x, turrets[i].y, turret_team(&turrets[i]));
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, turret_tiles);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(tanks[p].spawn_x, homes[p][0]);
        EXPECT_EQ(tanks[p].spawn_y, homes[p][1]);
    }
}

// In a painted map, a special's colour with one low bit flipped names the
// ground it blends as; the plain colour takes its neighbours' majority.
TEST_F(Match, APaintedColourNamesTheGroundUnderASpecial)
{
    // A wall in the middle of green ground: the tile left of it shows the
    // wall's ground in its top-right corner.
    const struct {
        int flip_r, flip_g, flip_b;
        int corner; // the top-right digit of the tile left of the wall
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 2}, {0, 1, 0, 0}};
    for (const auto &c : cases) {
        BITMAP *image = create_bitmap_ex(24, 3, 3);
        clear_to_color(image, makecol24(0, 255, 0));
        putpixel(image, 1, 1, makecol24(128 ^ c.flip_r, 128 ^ c.flip_g, 128 ^ c.flip_b));
        putpixel(image, 0, 0, makecol24(255, 0, 128));
        // The blue marker names water under it.
        putpixel(image, 2, 2, makecol24(128, 128, 254));
        write_file("named.bmp", bmp_file_bytes(image));
        destroy_bitmap(image);
        load_map_from_image("named.bmp");
        EXPECT_EQ(map_grid->line[1][1], TERRAIN_WALL);
        int left = map_grid->line[1][0] - TERRAIN_BLEND_FIRST;
        EXPECT_EQ(left >= 0 ? left / 9 % 3 : 0, c.corner) << map_grid->line[1][0];
        EXPECT_EQ(map_grid->line[2][2], TERRAIN_WATER) << "the blue start on water";
    }
    // A turret's colour names its ground the same way, and still makes a turret.
    BITMAP *image = create_bitmap_ex(24, 2, 2);
    clear_to_color(image, makecol24(255, 255, 128));
    putpixel(image, 0, 0, makecol24(255, 0, 128));
    putpixel(image, 0, 1, makecol24(128, 128, 255));
    putpixel(image, 1, 1, makecol24(0, 128, 1)); // neutral, on water
    write_file("turret.bmp", bmp_file_bytes(image));
    destroy_bitmap(image);
    load_map_from_image("turret.bmp");
    EXPECT_EQ(map_grid->line[1][1], TERRAIN_TURRET);
    ASSERT_EQ(map_turret_count, 1);
    EXPECT_EQ(map_grid->line[0][0], TERRAIN_BLEND_FIRST + 27 * 1 + 9 * 1 + 3 * 1 + 2);
}

// `quarrix --export-map`: the file, the same one for a set seed, and clear
// refusals of a name that is no BMP and of a path that is no regular file.
TEST_F(Match, TheExportCommandWritesTheSameFileForASetSeed)
{
    write_file("quarrix.cfg", "seed = 77\nrandommapsize = 16\nrandommap = 0\n");
    FILE *out = tmpfile(), *err = tmpfile();
    ASSERT_EQ(export_map_command("first.bmp", out, err), 0);
    ASSERT_EQ(export_map_command("second.BMP", out, err), 0);
    std::string bytes = read_file("first.bmp");
    EXPECT_EQ(bytes, read_file("second.BMP"));
    EXPECT_EQ(bytes.size(), 54u + 16 * 48u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    rewind(out);
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "Wrote the generated map of seed 77 (16 x 16 tiles) into first.bmp.\n");

    // What the file holds is the map begin_match builds from those settings.
    load_map_from_image("first.bmp");
    std::vector<unsigned char> exported = grid_bytes();
    match_setup s = match_from_settings(1);
    s.generated = true;
    build_match_map(s);
    EXPECT_EQ(grid_bytes(), exported);

    ASSERT_EQ(mkfifo("fifo.bmp", 0600), 0);
    ASSERT_EQ(mkdir("dir.bmp", 0700), 0);
    const struct {
        const char *path, *message;
    } refusals[] = {
        {"map.png", "The map is written as a BMP image: give a file name ending in .bmp, not map.png.\n"},
        {"fifo.bmp", "Cannot write the map into fifo.bmp: it is not a regular file but a FIFO.\n"},
        {"dir.bmp", "Cannot write the map into dir.bmp: it is not a regular file but a directory.\n"},
        {"nowhere/map.bmp", "Cannot write the map into nowhere/map.bmp: No such file or directory.\n"},
    };
    for (const auto &r : refusals) {
        FILE *e = tmpfile();
        EXPECT_EQ(export_map_command(r.path, out, e), 1) << r.path;
        rewind(e);
        char text[256] = "";
        while (fgets(line, sizeof line, e))
            snprintf(text, sizeof text, "%s", line);
        EXPECT_STREQ(text, r.message);
        fclose(e);
    }
    struct stat st;
    ASSERT_EQ(stat("fifo.bmp", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
    fclose(out);
    fclose(err);
    load_config_text("");
}

} // namespace
