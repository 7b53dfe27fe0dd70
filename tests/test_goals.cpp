// Match goals: each goal won where its rule says, the end screen's figures, the samples, the rematch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// One tick as the main loop runs it, without drawing: the world, the clock, the goals.
void tick()
{
    // The world moves first and the goals are judged on the state it leaves, so goal_winner read
    // right after this pair reports a win on the very tick that made it.
    simulate_tick();
    goal_after_tick();
}

// Ticks until the match is won, at most limit; the tick of the win, or -1.
int play_until_won(int limit)
{
    // The tick_count that ends the winning tick is returned: a one-minute time goal at 30 ticks a
    // second returns 1800. If tick_count is already at limit, nothing runs and -1 comes back.
    while ((int)tick_count < limit) {
        tick();
        if (goal_winner() != GOAL_NO_WINNER)
            return (int)tick_count;
    }
    return -1;
}

std::string progress()
{
    char text[64];
    // The texts this file expects include "turrets 3-0 of 3", "kills 0-0 of 2", "1:00 left", "red
    // wins" and, for the endless goal, the empty string; all fit in 64 bytes.
    format_goal_progress(text, sizeof text);
    return text;
}

// Only these three fields are set. The defaults of 5 kills and 10 minutes are the ones
// match_from_settings gives for an empty quarrix.cfg in the last test.
goal_settings goal_of(int goal, int kills = 5, int minutes = 10)
{
    goal_settings s;
    s.goal = goal;
    s.kills = kills;
    s.minutes = minutes;
    return s;
}

// Both tanks on a 12 x 12 green map, far apart, left alone by the computer driver.
void two_tanks()
{
    make_test_world(12, 12, TERRAIN_GREEN);
    for (int p = 0; p < 2; p++) {
        // Player 0 stands at pixel 48, the centre of tile 1 (1*32+16); player 1 at 336, the centre
        // of tile 10. The spawn point copies the start, so a destroyed tank comes back where it
        // began. An idle countdown of 1 << 30 ticks is far beyond any limit used here.
        tank *t = place_tank(p, p ? 10 * 32 + 16 : 48, p ? 10 * 32 + 16 : 48);
        t->spawn_x = t->x;
        t->spawn_y = t->y;
        t->idle_countdown = 1 << 30;
    }
}

void red_holds_three()
{
    two_tanks();
    // Three red turrets and none of any other side, so the turret goal's first progress reads
    // "turrets 3-0 of 3".
    put_turret(5, 1, TEAM_RED);
    put_turret(1, 6, TEAM_RED);
    put_turret(6, 6, TEAM_RED);
}

void red_has_one_turret()
{
    two_tanks();
    put_turret(5, 1, TEAM_RED);
}

// A generated map where red holds every turret at the start; neutral ones keep rising.
void red_holds_all_while_turrets_rise()
{
    start_generated_match("randommapsize = 30\nrandom_variety = 6\nbuildabase = 1\n", 3);
    // Only turrets alive at the start are turned red; the case later expects at least one neutral
    // turret, and the turret goal must not be won within three hold periods.
    for (int i = 0; i < turret_count; i++)
        if (turrets[i].alive)
            turret_set_side(&turrets[i], TEAM_RED);
    for (tank &t : tanks)
        t.idle_countdown = 1 << 30;
}

// Explosions on the blue tank until it is destroyed: the first time by a
// neutral turret's shells (no kill for anyone), then by red's.
void bomb_blue()
{
    const tank &blue = tanks[1];
    // The owner is chosen from blue's losses so far. Destroyed three times in the kills case, blue
    // is credited once to neutral and twice to red, giving red.kills 2 and tanks_lost 3.
    int owner = blue.tanks_lost == 0 ? TEAM_NEUTRAL : TEAM_RED;
    spawn_explosion(blue.x, blue.y, 0, 0, (int16_t)owner, -1);
}

TEST(Goals, EachGoalIsWonWhereItsRuleSaysAndRisingTurretsKeepTheMatchOpen)
{
    const struct {
        const char *what;
        goal_settings goal;
        void (*set_up)();
        void (*each_tick)();
        int limit;
        int winner;       // GOAL_NO_WINNER: must not end within limit
        int won_at;       // the tick of the win, 0: not fixed
        const char *first_progress;
    } cases[] = {
        {"red holds every turret", goal_of(GOAL_TURRETS), red_holds_three, nullptr, 2000, TEAM_RED,
         GOAL_HOLD_TICKS, "turrets 3-0 of 3"},
        {"turrets still rising", goal_of(GOAL_TURRETS), red_holds_all_while_turrets_rise, nullptr,
         3 * GOAL_HOLD_TICKS, GOAL_NO_WINNER, 0, nullptr},
        {"red destroys blue twice", goal_of(GOAL_KILLS, 2), two_tanks, bomb_blue, 2000, TEAM_RED, 0,
         "kills 0-0 of 2"},
        {"the larger total after a minute", goal_of(GOAL_TIME, 5, 1), red_has_one_turret, nullptr,
         4000, TEAM_RED, 1800, "1:00 left"},
        {"equal totals after a minute", goal_of(GOAL_TIME, 5, 1), two_tanks, nullptr, 4000,
         GOAL_DRAW, 1800, "1:00 left"},
        {"endless", goal_of(GOAL_ENDLESS), red_holds_three, nullptr, 2000, GOAL_NO_WINNER, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reseeds, so its random draws repeat from run to run. The world is built before
        // goal_set and goal_start_match, so the match starts on the finished map.
        srand(1);
        c.set_up();
        goal_set(c.goal);
        goal_start_match();
        if (c.first_progress) {
            EXPECT_EQ(progress(), c.first_progress);
        }
        int won_at = -1;
        while ((int)tick_count < c.limit && won_at < 0) {
            if (c.each_tick)
                c.each_tick();
            tick();
            if (goal_winner() != GOAL_NO_WINNER)
                won_at = (int)tick_count;
        }
        EXPECT_EQ(goal_winner(), c.winner);
        // A won_at of 0 leaves the win tick unchecked; the kills case, for one, ends whenever the
        // explosions happen to finish blue.
        if (c.won_at) {
            EXPECT_EQ(won_at, c.won_at);
        }
        if (c.winner == GOAL_NO_WINNER) {
            EXPECT_EQ(won_at, -1);
        } else {
            // Won, the match stays as it was: the goals keep their verdict.
            unsigned int end = tick_count;
            // One tick past the win: the winner must not change, and the last sample must still
            // carry the win tick, so no sample is taken after the end.
            tick();
            EXPECT_EQ(goal_winner(), c.winner);
            const goal_sample *s;
            int n = goal_samples(&s);
            EXPECT_EQ(s[n - 1].tick, end) << "the last sample is the match's end";
        }
        if (c.goal.goal == GOAL_KILLS) {
            side_figures red;
            goal_side_figures(TEAM_RED, &red);
            EXPECT_EQ(red.kills, 2);
            EXPECT_EQ(tanks[1].tanks_lost, 3) << "the neutral turret's destruction is no kill";
            EXPECT_EQ(progress(), "red wins");
        }
        // The generated-map case is picked out by its set-up function, since no case field marks
        // it.
        if (c.set_up == red_holds_all_while_turrets_rise) {
            int neutral = 0;
            for (int i = 0; i < turret_count; i++)
                neutral += turrets[i].alive && turret_team(&turrets[i]) == TEAM_NEUTRAL;
            EXPECT_GT(neutral, 0);
            EXPECT_EQ(progress().compare(0, 8, "turrets "), 0) << progress();
        }
        free_test_world();
    }
    // The endless goal is restored so that tests running after this one are not ended by a
    // leftover goal.
    goal_set(goal_of(GOAL_ENDLESS));
}

TEST(Goals, TheEndScreenShowsTheCountersAndTheBottomLinesFigures)
{
    srand(2);
    goal_set(goal_of(GOAL_TIME, 5, 1));
    two_tanks();
    // Tile 3's centre is 3*32+16 = 112, one tile left of the neutral turret at tile (4,3), close
    // enough for the first tick to capture it.
    tanks[0].x = tanks[0].spawn_x = 3 * 32 + 16; // beside the neutral turret below
    tanks[0].y = tanks[0].spawn_y = 3 * 32 + 16;
    int neutral = put_turret(4, 3, TEAM_NEUTRAL, 100);
    int blue_turret = put_turret(8, 2, TEAM_BLUE, 5);
    int red_turret = put_turret(2, 9, TEAM_RED);
    goal_start_match();

    tick();
    EXPECT_EQ(turret_team(&turrets[neutral]), TEAM_RED) << "captured by the tank beside it";
    // A red explosion on blue's turret, then two ticks, must leave that turret dead and count it
    // as red's one turret destroyed.
    spawn_explosion(turrets[blue_turret].x, turrets[blue_turret].y, 0, 0, TEAM_RED, -1);
    int child = build_turret(9, 9, TEAM_RED);
    tick();
    tick();
    EXPECT_FALSE(turrets[blue_turret].alive);
    // The turret red builds is finished by hand before the counters are read; red.built is then
    // expected to be 1.
    turrets[child].progress = 100;
    turrets[child].hp = 200;
    // Blue's turret shells destroy the red tank once.
    while (tanks[0].tanks_lost == 0) {
        spawn_explosion(tanks[0].x, tanks[0].y, 0, 0, TEAM_BLUE, -1);
        tick();
    }
    tick();
    side_figures red, blue;
    goal_side_figures(TEAM_RED, &red);
    goal_side_figures(TEAM_BLUE, &blue);
    EXPECT_EQ(red.captured, 1);
    EXPECT_EQ(red.built, 1);
    EXPECT_EQ(red.destroyed, 1);
    EXPECT_EQ(red.kills, 0);
    EXPECT_EQ(blue.captured + blue.built + blue.destroyed, 0);
    EXPECT_EQ(blue.kills, 1);
    EXPECT_TRUE(turrets[red_turret].alive);

    // Played to its end, the table shows the counters as they stand.
    ASSERT_EQ(play_until_won(4000), 1800);
    goal_side_figures(TEAM_RED, &red);
    goal_side_figures(TEAM_BLUE, &blue);
    end_row rows[END_ROWS];
    ASSERT_EQ(end_screen_rows(rows, END_ROWS), END_ROWS);
    const struct {
        const char *label;
        int red, blue;
    } expected[] = {
        {"strength", tanks[0].strength, tanks[1].strength},
        {"damage dealt", tanks[0].damage_dealt, tanks[1].damage_dealt},
        {"total", side_total(0), side_total(1)},
        {"tanks lost", tanks[0].tanks_lost, tanks[1].tanks_lost},
        {"tanks destroyed", red.kills, blue.kills},
        {"turrets captured", red.captured, blue.captured},
        {"turrets built", red.built, blue.built},
        {"turrets destroyed", red.destroyed, blue.destroyed},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.label);
        int r = 0;
        // Rows are found by label, not by position; ASSERT_LT stops the case if a label is missing
        // instead of reading past the table.
        while (r < END_ROWS && strcmp(rows[r].label, e.label) != 0)
            r++;
        ASSERT_LT(r, END_ROWS);
        EXPECT_EQ(std::string(rows[r].red), std::to_string(e.red));
        EXPECT_EQ(std::string(rows[r].blue), std::to_string(e.blue));
    }
    // The average life as the bottom line shows it.
    for (int p = 0; p < 2; p++) {
        char first[128], second[128];
        format_player_lines(p, first, second, sizeof first);
        // Row 4's text for each side must appear in that player's second bottom line, followed by
        // " AL;".
        std::string life = std::string(p ? rows[4].blue : rows[4].red) + " AL;";
        EXPECT_NE(std::string(second).find(life), std::string::npos) << second;
    }
    char title[32], reason[96];
    end_screen_title(title, sizeof title, reason, sizeof reason);
    EXPECT_STREQ(title, "RED WINS");
    EXPECT_STREQ(reason, "red had the larger total after 1 minute");

    // Drawn on a picture of the screen's size: the box, and the plot in both sides' colours.
    BITMAP *picture = create_bitmap(640, 480);
    // A green background shows what the drawing leaves untouched: the corner pixel must stay
    // green, the box centre must be black, and more than 100 pixels in red's team colour must come
    // from the plot.
    clear_to_color(picture, makecol(0, 255, 0));
    draw_end_screen(picture);
    int red_pixels = 0, box_black = getpixel(picture, 320, 100) == makecol(0, 0, 0);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            red_pixels += getpixel(picture, x, y) == team_colour(TEAM_RED);
    EXPECT_TRUE(box_black);
    EXPECT_GT(red_pixels, 100);
    EXPECT_EQ(getpixel(picture, 2, 2), makecol(0, 255, 0)) << "the picture around the box stays";
    destroy_bitmap(picture);
    free_test_world();
    goal_set(goal_of(GOAL_ENDLESS));
}

TEST(Goals, SamplesOfALongMatchStayInOrderUpToItsLastTick)
{
    srand(3);
    goal_set(goal_of(GOAL_ENDLESS));
    red_has_one_turret();
    goal_start_match();
    // 60000 ticks are enough to fill the sample store. The checks allow between half of
    // GOAL_MAX_SAMPLES and all of it, with ticks strictly rising from 0 and the last one within
    // 360 ticks of the end.
    for (int i = 0; i < 60000; i++)
        tick();
    const goal_sample *s;
    int n = goal_samples(&s);
    EXPECT_GT(n, GOAL_MAX_SAMPLES / 2 - 1);
    EXPECT_LE(n, GOAL_MAX_SAMPLES);
    EXPECT_EQ(s[0].tick, 0u);
    for (int i = 1; i < n; i++)
        ASSERT_LT(s[i - 1].tick, s[i].tick) << i;
    // By then a sample is taken every 360 ticks.
    EXPECT_GE(s[n - 1].tick + 360, 60000u);
    free_test_world();
}

std::vector<unsigned char> map_bytes()
{
    std::vector<unsigned char> bytes;
    // One byte per map cell, row by row; the cast keeps only the low 8 bits of each pixel value,
    // which is enough to tell two maps apart.
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++)
            bytes.push_back((unsigned char)getpixel(map_grid, x, y));
    return bytes;
}

void expect_fresh_match()
{
    // A fresh match has tick 0, no winner, no shells, explosions, smoke, rings or fires, and full
    // tanks at strength 512 with no distance map and no messages. Its counters are all zero, every
    // live turret has 256 hp and progress 100, there is one sample, and the light map matches the
    // map's size.
    EXPECT_EQ(tick_count, 0u);
    EXPECT_EQ(goal_winner(), GOAL_NO_WINNER);
    EXPECT_EQ(count_active(shells), 0);
    EXPECT_EQ(count_active(explosions), 0);
    EXPECT_EQ(count_active(smoke_puffs), 0);
    EXPECT_EQ(count_active(rings), 0);
    EXPECT_EQ(count_active(fires), 0);
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        EXPECT_EQ(t.strength, 512);
        EXPECT_EQ(t.damage_dealt, 0);
        EXPECT_EQ(t.tanks_lost, 0);
        EXPECT_TRUE(t.alive);
        EXPECT_EQ(t.distance_map, nullptr);
        EXPECT_EQ(views[p].messages[0], nullptr);
        side_figures f;
        goal_side_figures(p, &f);
        EXPECT_EQ(f.captured + f.built + f.destroyed + f.kills, 0);
    }
    for (int i = 0; i < turret_count; i++)
        if (turrets[i].alive) {
            EXPECT_EQ(turrets[i].hp, 256);
            EXPECT_EQ(turrets[i].progress, 100);
        }
    const goal_sample *s;
    EXPECT_EQ(goal_samples(&s), 1);
    EXPECT_EQ(light_map->w, map_w);
    EXPECT_EQ(light_map->h, map_h);
}

TEST(Goals, ARematchStartsAFreshMatchOnANewMapOfTheSameKind)
{
    start_generated_match("randommapsize = 30\nrandom_variety = 6\nbuildabase = 1\n"
                          "match_goal = 3\ngoal_minutes = 1\n", 4);
    ASSERT_EQ(play_until_won(4000), 1800);
    // The message and the map bytes come from the first match, so the rematch must clear the one
    // and replace the other.
    add_message(&views[0], "a message of the first match");
    std::vector<unsigned char> first = map_bytes();
    int w = map_w;

    start_rematch();
    expect_fresh_match();
    EXPECT_EQ(map_w, w);
    EXPECT_NE(map_bytes(), first) << "a new generated map";
    // The next match plays on to its own end.
    EXPECT_EQ(play_until_won(4000), 1800);

    // On a painted map the rematch plays on the same picture.
    std::string image = std::string(data_dir()) + "/default.bmp";
    // The painted match starts from the current setup with the image read into it; a rematch of it
    // must give back the same map bytes.
    match_setup painted_match = current_match();
    char why[256];
    ASSERT_EQ(read_match_image(image.c_str(), &painted_match, why, sizeof why), 0) << why;
    begin_match(painted_match);
    std::vector<unsigned char> painted = map_bytes();
    EXPECT_EQ(play_until_won(4000), 1800);
    start_rematch();
    expect_fresh_match();
    EXPECT_EQ(map_bytes(), painted);

    // The light map is freed and set to null here, before free_test_world, and the goal goes back
    // to endless.
    destroy_bitmap(light_map);
    light_map = nullptr;
    free_test_world();
    goal_set(goal_of(GOAL_ENDLESS));
}

class GoalSettings : public TempDirTest {
};

TEST_F(GoalSettings, OutOfRangeValuesAreKeptWithinTheirLimitsAndNamed)
{
    // Each out-of-range value is moved to the nearest limit and gets its own note, which names the
    // file line, the range and the value used. match_goal 7 becomes 3, which the test expects to
    // be GOAL_TIME.
    write_file("quarrix.cfg", "match_goal = 7\ngoal_kills = 0\ngoal_minutes = 5000\n");
    override_config_file(nullptr);
    read_settings();
    goal_settings goal = match_from_settings(0).goal;
    EXPECT_EQ(goal.goal, GOAL_TIME);
    EXPECT_EQ(goal.kills, 1);
    EXPECT_EQ(goal.minutes, MAX_GOAL_MINUTES);
    EXPECT_EQ(config_notes(),
              std::string("quarrix.cfg line 1: match_goal = 7 is outside 0..3; the game uses 3.\n"
                          "quarrix.cfg line 2: goal_kills = 0 is outside 1..999; the game uses 1.\n"
                          "quarrix.cfg line 3: goal_minutes = 5000 is outside 1..999; the game uses "
                          "999.\n"));
    // An empty file gives the defaults: the endless goal, 5 kills, 10 minutes.
    write_file("quarrix.cfg", "");
    override_config_file(nullptr);
    read_settings();
    goal = match_from_settings(0).goal;
    EXPECT_EQ(goal.goal, GOAL_ENDLESS);
    EXPECT_EQ(goal.kills, 5);
    EXPECT_EQ(goal.minutes, 10);
}

} // namespace
