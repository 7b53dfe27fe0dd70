// Status strips and overlays: the texts, their places, the blink rule, the compass and the debug overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/draw_local.h"
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "match/match.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Each test starts from a 40 x 40 green world, a 16-bit back buffer cleared to black, and two
// views side by side that begin 8 rows down, below the top status line. Both tanks sit on their
// spawn points with strength 512, and the frame-rate counters are zeroed.
class Hud : public ::testing::Test {
protected:
    void SetUp() override
    {
        make_test_world(40, 40, TERRAIN_GREEN);
        // The views are sub-bitmaps of this buffer, so whatever the drawing code puts into a view
        // lands in back_buffer. This is why the strip and notice tests can read the whole screen
        // from back_buffer alone.
        back_buffer = create_bitmap_ex(16, screen_w, screen_h);
        clear_to_color(back_buffer, 0);
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, view_w, 8, view_w, view_h);
        for (int p = 0; p < 2; p++) {
            tanks[p].team = p == 0 ? TEAM_RED : TEAM_BLUE;
            tanks[p].strength = 512;
            // A non-zero idle_countdown keeps the take-over prompt off. Tests that want the prompt
            // set it to 0.
            tanks[p].idle_countdown = 100;
            tanks[p].x = tanks[p].spawn_x = 300;
            tanks[p].y = tanks[p].spawn_y = 300;
        }
        fps_last = fps_total = fps_seconds = 0;
    }

    void TearDown() override
    {
        // The sub-bitmaps go before their parent. Nulling the pointers matters because some tests
        // call TearDown themselves and then rebuild the screen, and the fixture's own TearDown
        // later destroys whatever is current.
        destroy_bitmap(left_view);
        destroy_bitmap(right_view);
        destroy_bitmap(back_buffer);
        left_view = right_view = back_buffer = nullptr;
        free_test_world();
    }

    std::string status_line()
    {
        char text[128];
        // The fixed 128-byte buffer bounds the status line. Returning it as a std::string copies
        // the text out before the buffer goes.
        format_status_line(text, sizeof text);
        return text;
    }

    std::string player_line(int player, int which)
    {
        char first[128], second[128];
        // Both bottom lines are always formatted together. which selects the upper line (0) or the
        // lower one (any other value).
        format_player_lines(player, first, second, sizeof first);
        return which == 0 ? first : second;
    }
};

// True when the bitmap shows exactly this text (its glyph pixels in this
// colour, the cells around them in the background colour) at (x, y).
bool shows_text(BITMAP *bmp, const char *text, int x, int y, int colour, int background)
{
    // The text is drawn with a transparent background (-1) over a reference bitmap filled with the
    // expected background. Every pixel of the text's cell must then equal the target, so stray
    // pixels around the glyphs fail the check too. The scan stops at the first difference.
    int w = text_length(font, text), h = text_height(font);
    BITMAP *ref = create_bitmap_ex(16, w, h);
    clear_to_color(ref, background);
    textout_ex(ref, font, text, 0, 0, colour, -1);
    bool same = true;
    for (int j = 0; j < h && same; j++)
        for (int i = 0; i < w && same; i++)
            same = getpixel(ref, i, j) == getpixel(bmp, x + i, y + j);
    destroy_bitmap(ref);
    return same;
}

// 108000 ticks shows 59:59:99 and 216000 shows 119:59:99, so the minutes field keeps growing past
// 59 rather than rolling into hours.
TEST_F(Hud, ClockCountsHundredthsFromTicksAndMinutesAreNotCappedAt59)
{
    struct {
        unsigned ticks;
        const char *clock;
    } cases[] = {
        {0, "00:00:00"}, {1875, "01:02:49"}, {108000, "59:59:99"}, {216000, "119:59:99"},
    };
    for (auto c : cases) {
        tick_count = c.ticks;
        // The clock is located between "fps; " and the next ";". This pins its place in the line
        // as well as its digits.
        EXPECT_NE(status_line().find(std::string("fps; ") + c.clock + ";"), std::string::npos)
            << c.ticks << " ticks: " << status_line();
    }
}

// The average is fps_total / fps_seconds, printed with two decimals. With fps_seconds at 0 it
// prints 0.00 rather than dividing. With 91 frames over 3 seconds it gives 30.33, and the last
// frame rate is padded to three characters (" 31").
TEST_F(Hud, AverageFrameRateIsZeroBeforeTheFirstSecond)
{
    fps_last = 31;
    EXPECT_EQ(status_line(), " 31 (0.00) fps; 00:00:00;  0% hits;");
    fps_total = 91;
    fps_seconds = 3;
    EXPECT_EQ(status_line().substr(0, 17), " 31 (30.33) fps; ");
}

// A side's total is its tank's strength plus the hp of its live turrets among the first
// turret_count slots. Red: 512 + 256 + 100 = 868, with the dead red turret left out. Blue: 512 +
// 256 = 768. The average life halves from 01:30 to 00:45 once one tank is lost, consistent with
// the elapsed time divided by losses plus one.
TEST_F(Hud, BottomLinesShowStrengthSideTotalLossesAndAverageLife)
{
    tick_count = 2700;
    tanks[0].damage_dealt = 77;
    // Two live red turrets count; a dead red one and a blue one do not.
    turrets[0] = {};
    turrets[0].alive = 255;
    turret_set_side(&turrets[0], TEAM_RED);
    turrets[0].hp = 256;
    turrets[2].alive = 255;
    turret_set_side(&turrets[2], TEAM_RED);
    turrets[2].hp = 100;
    turrets[3].alive = 0;
    turret_set_side(&turrets[3], TEAM_RED);
    turrets[3].hp = 256;
    turrets[4].alive = 255;
    turret_set_side(&turrets[4], TEAM_BLUE);
    turrets[4].hp = 256;
    // Slot 1 is never set, so only slots 0 to 4 are counted and slot 1 contributes nothing to
    // either side.
    turret_count = 5;

    EXPECT_EQ(side_total(0), 868);
    EXPECT_EQ(side_total(1), 768);
    EXPECT_EQ(player_line(0, 0), " strength=512; damage=77;");
    EXPECT_EQ(player_line(0, 1), " total=868; 0 SL; 01:30 AL;");
    tanks[0].tanks_lost = 1;
    EXPECT_EQ(player_line(0, 1), " total=868; 1 SL; 00:45 AL;");
}

// turrets_under_attack picks the side whose line turns white: -1 for none, 0 for red, 1 for blue,
// and 2 for both in turn. Red is white from tick 15 to 29 and blue at tick 14. With 2, ticks 44
// and 45 swap the sides just as 14 and 15 do, so the sides alternate on a repeating cycle instead
// of flashing together.
TEST_F(Hud, BottomLineBlinksWhileThatSidesTurretsAreHit)
{
    int white = makecol(255, 255, 255);
    struct {
        int attacked;
        unsigned tick;
        bool red_white, blue_white;
    } cases[] = {
        {-1, 20, false, false}, {0, 14, false, false}, {0, 15, true, false},
        {0, 29, true, false},   {1, 14, false, true},  {1, 15, false, false},
        {2, 44, false, true},   {2, 45, true, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "attacked " << c.attacked << " tick " << c.tick);
        // Each case sets both globals before either colour is read, because the colour depends on
        // the pair.
        turrets_under_attack = c.attacked;
        tick_count = c.tick;
        EXPECT_EQ(player_line_colour(0), c.red_white ? white : team_colour(TEAM_RED));
        EXPECT_EQ(player_line_colour(1), c.blue_white ? white : team_colour(TEAM_BLUE));
    }
}

// On the default 640 x 480 screen, the top line is white on black at the origin. Each player's two
// lines are centred on x 160 or 480, the middles of the two halves, on rows 464 and 472, the
// bottom 16 rows.
TEST_F(Hud, StripsArePlacedOnTheScreenWithBlackBackgrounds)
{
    fps_last = 30;
    tick_count = 1875;
    draw_status();
    int white = makecol(255, 255, 255);
    EXPECT_TRUE(shows_text(back_buffer, status_line().c_str(), 0, 0, white, 0));
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(testing::Message() << "player " << p);
        int centre = p == 0 ? 160 : 480;
        for (int which = 0; which < 2; which++) {
            std::string text = player_line(p, which);
            int x = centre - text_length(font, text.c_str()) / 2;
            EXPECT_TRUE(
                shows_text(back_buffer, text.c_str(), x, 464 + 8 * which, team_colour(p), 0));
        }
    }
}

// Every strip must be repainted black before its text goes on, or the tail of a longer earlier
// text stays visible. The first draw uses deliberately long numbers so the second, short texts
// leave such a tail if the strips are not cleared.
TEST_F(Hud, StripsShowOnlyTheCurrentTextsWhenTheyGetShorter)
{
    // Long texts first, then short ones in the same places.
    fps_last = 1234;
    fps_total = 123456;
    fps_seconds = 1;
    tanks[0].damage_dealt = 987654;
    tanks[1].tanks_lost = 12345;
    draw_status();
    fps_last = 5;
    fps_total = fps_seconds = 0;
    tanks[0].damage_dealt = 0;
    tanks[1].tanks_lost = 0;
    draw_status();

    // The strips as they must look: black with the current texts.
    BITMAP *want = create_bitmap_ex(16, screen_w, screen_h);
    clear_to_color(want, 0);
    textout_ex(want, font, status_line().c_str(), 0, 0, makecol(255, 255, 255), 0);
    for (int p = 0; p < 2; p++)
        for (int which = 0; which < 2; which++)
            textout_centre_ex(want, font, player_line(p, which).c_str(), p == 0 ? 160 : 480,
                              464 + 8 * which, team_colour(p), 0);
    // Only the first differing pixel is reported, via the post-increment test, but every
    // difference is counted. The rows sampled are all 8 top rows and every third row of the bottom
    // strip.
    int wrong = 0;
    for (int y : {0, 1, 2, 3, 4, 5, 6, 7, 464, 467, 470, 473, 476, 479})
        for (int x = 0; x < screen_w; x++)
            if (getpixel(back_buffer, x, y) != getpixel(want, x, y) && wrong++ == 0)
                ADD_FAILURE() << "first leftover pixel at " << x << "," << y;
    EXPECT_EQ(wrong, 0);
    destroy_bitmap(want);
}

// The prompt appears only in the view of the tank whose idle_countdown has reached 0. It is
// centred horizontally and vertically in that view, at ((view_h - 8) / 2) on the default screen.
TEST_F(Hud, TakeOverPromptOnlyOverAComputerDrivenTank)
{
    tanks[1].idle_countdown = 0;
    draw_status();
    const char *prompt = "PRESS A KEY TO TAKE OVER";
    int x = view_w / 2 - text_length(font, prompt) / 2;
    int y = (view_h - text_height(font)) / 2;
    int white = makecol(255, 255, 255);
    EXPECT_TRUE(shows_text(right_view, prompt, x, y, white, 0));
    EXPECT_FALSE(shows_text(left_view, prompt, x, y, white, 0));

    // While a recording plays, keys take nothing over: both views say REPLAY.
    clear_to_color(back_buffer, 0);
    // Playback is switched off again straight after drawing, so the REPLAY state cannot carry into
    // later tests.
    set_playback_shown(true);
    draw_status();
    set_playback_shown(false);
    int rx = view_w / 2 - text_length(font, "REPLAY") / 2;
    EXPECT_TRUE(shows_text(right_view, "REPLAY", rx, y, white, 0));
    EXPECT_TRUE(shows_text(left_view, "REPLAY", rx, y, white, 0));
    EXPECT_FALSE(shows_text(right_view, prompt, x, y, white, 0));
}

// The end screen's box covers the middle of the screen; the views' prompts,
// wider than the box's share of a view, are left out while it shows.
TEST_F(Hud, NoPromptWhileTheEndScreenShows)
{
    // A one-minute time goal, then 1800 ticks, leaves a winner, so the end screen has something to
    // show. The ASSERT stops the test if it does not.
    goal_settings g;
    g.goal = GOAL_TIME;
    g.minutes = 1;
    goal_set(g);
    goal_start_match();
    tick_count = 1800;
    goal_after_tick();
    ASSERT_NE(goal_winner(), GOAL_NO_WINNER);
    // Both tanks are made idle so that both prompts would be drawn if the end screen did not
    // suppress them.
    tanks[0].idle_countdown = tanks[1].idle_countdown = 0;
    draw_status();
    draw_end_screen(back_buffer);
    // Default goal settings and a fresh match are restored before checking, so the finished match
    // does not leak into later tests.
    goal_set(goal_settings());
    goal_start_match();
    // The box is 464 pixels wide and centred: x0 = (640 - 464) / 2 = 88. Rows 8 to screen_h - 17
    // lie between the strips, and every pixel there outside columns 88 to 551 must stay black.
    int w = 464, x0 = (screen_w - w) / 2;
    int lit = 0;
    for (int y = 8; y < screen_h - 16; y++)
        for (int x = 0; x < screen_w; x++)
            if ((x < x0 || x >= x0 + w) && getpixel(back_buffer, x, y) != 0)
                lit++;
    EXPECT_EQ(lit, 0) << "pixels drawn beside the end screen's box";
}

// The message pointers are stored, not copied by this test, so the arrays must live until
// draw_status has run. The messages start at x 4, one 8-pixel line below the view's top, one per
// line.
TEST_F(Hud, MessagesStartOneLineDownInTheTanksColour)
{
    char first[] = "Turret lost", second[] = "Base attacked";
    views[0].messages[0] = first;
    views[0].messages[1] = second;
    draw_status();
    EXPECT_TRUE(shows_text(left_view, first, 4, 8, team_colour(TEAM_RED), 0));
    EXPECT_TRUE(shows_text(left_view, second, 4, 16, team_colour(TEAM_RED), 0));
    EXPECT_FALSE(shows_text(right_view, first, 4, 8, team_colour(TEAM_RED), 0));
}

// The compass appears only when all three hold: the map is generated, the tank is alive (strength
// above 0), and the tank is away from its spawn. Each case breaks one condition. Its presence is
// read from one pixel in each view: (36, h - 24) on the left and (w - 36, h - 24) on the right.
TEST_F(Hud, CompassPointsHomeOnlyOnGeneratedMapsForALiveTankAwayFromHome)
{
    struct {
        bool random;
        int strength;
        float away;
        bool drawn;
    } cases[] = {
        {true, 512, 100, true},
        {false, 512, 100, false},
        {true, 0, 100, false},
        {true, 512, 0, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "random " << c.random << " strength " << c.strength
                                        << " away " << c.away);
        clear_to_color(back_buffer, 0);
        set_generated_map(c.random);
        // Red's home lies to its right, blue's to its left.
        for (int p = 0; p < 2; p++) {
            tanks[p].strength = c.strength;
            // Red is moved left of its spawn and blue right of it, which puts each one's home on
            // the opposite side.
            tanks[p].x = tanks[p].spawn_x + (p == 0 ? -c.away : c.away);
        }
        draw_status();
        int h = left_view->h;
        EXPECT_EQ(getpixel(left_view, 36, h - 24), c.drawn ? team_colour(TEAM_RED) : 0);
        EXPECT_EQ(getpixel(right_view, right_view->w - 36, h - 24), c.drawn ? team_colour(TEAM_BLUE) : 0);
    }
}

TEST_F(Hud, DebugOverlayShowsTheDistanceMapAndBlackListWhileF3IsHeld)
{
    // The overlay draws the distance map one pixel per tile in the view's bottom-right corner. For
    // a 6 x 60 map its origin is (view_w - 6, view_h - 60).
    map_w = 6;
    map_h = 60;
    BITMAP *distance = create_bitmap_ex(8, 6, 60);
    clear_to_color(distance, 0);
    putpixel(distance, 5, 0, 200);
    tank &t = tanks[1];
    t.ai_state = 2;
    t.distance_map = distance;
    // Only two black-list entries are in use. All BLACK_LIST_SIZE costs are still filled with 10 *
    // k for the cost-line check below.
    t.black_list_size = 2;
    t.black_list[0].tile_x = 2;
    t.black_list[0].tile_y = 3;
    t.black_list[1].tile_x = 0;
    t.black_list[1].tile_y = 5;
    for (int k = 0; k < BLACK_LIST_SIZE; k++)
        t.black_list[k].cost = 10 * k;
    // The palette is saved before drawing and compared after, so showing an 8-bit map in grey must
    // not leave the global palette changed. Only the red components are compared.
    PALETTE before;
    get_palette(before);

    draw_status();
    int ox = view_w - 6, oy = view_h - 60;
    // The overlay is drawn only while F3 is held, so the corner stays black on the first draw.
    EXPECT_EQ(getpixel(right_view, ox + 5, oy), 0) << "drawn without F3";

    key[KEY_F3] = 1;
    draw_status();
    // The map value 200 must appear as a grey: red equal to blue and within 8 of 200.
    rgb8 grey = colour_of(16, getpixel(right_view, ox + 5, oy));
    EXPECT_EQ(grey.r, grey.b);
    EXPECT_NEAR(grey.r, 200, 8);
    int green = makecol(0, 255, 0);
    // Black-list entry 0, at tile (2, 3), shows as a green plus: the centre and its four
    // neighbours. Entry 1, at (0, 5), is checked as a single red pixel.
    EXPECT_EQ(getpixel(right_view, ox + 2, oy + 3), green);
    EXPECT_EQ(getpixel(right_view, ox + 1, oy + 3), green);
    EXPECT_EQ(getpixel(right_view, ox + 3, oy + 3), green);
    EXPECT_EQ(getpixel(right_view, ox + 2, oy + 2), green);
    EXPECT_EQ(getpixel(right_view, ox + 2, oy + 4), green);
    EXPECT_EQ(getpixel(right_view, ox + 0, oy + 5), makecol(255, 0, 0));
    int white = makecol(255, 255, 255);
    // The row at oy + 40 holds 150 to 190, the costs of entries 15 to 19 (10 * k), even though
    // only two entries are in use. The text lines are right-aligned to the map's left edge.
    const char *costs = "150 160 170 180 190";
    EXPECT_TRUE(shows_text(right_view, costs, ox - text_length(font, costs), oy + 40, white, 0));
    EXPECT_TRUE(shows_text(right_view, "state = 2", ox - text_length(font, "state = 2"), oy + 50,
                           white, 0));
    // The left tank is driven by its player: nothing of it in the left view.
    EXPECT_EQ(getpixel(left_view, 5, oy), 0);

    PALETTE after;
    get_palette(after);
    for (int i = 0; i < PAL_SIZE; i++)
        ASSERT_EQ(after[i].r, before[i].r) << "palette entry " << i;
    destroy_bitmap(distance);
    t.distance_map = nullptr;
}

// True when this text shows somewhere in the bitmap: its glyph pixels in this colour.
bool text_somewhere(BITMAP *bmp, const char *text, int colour)
{
    // Unlike shows_text, only the glyph pixels must match. Everything else in the bitmap may hold
    // any colour, so a line is found even where other drawing surrounds it. Every position where
    // the text fits is tried.
    int w = text_length(font, text), h = text_height(font);
    BITMAP *ref = create_bitmap_ex(16, w, h);
    clear_to_color(ref, 0);
    textout_ex(ref, font, text, 0, 0, colour, -1);
    bool found = false;
    for (int y = 0; y + h <= bmp->h && !found; y++)
        for (int x = 0; x + w <= bmp->w && !found; x++) {
            bool same = true;
            for (int j = 0; j < h && same; j++)
                for (int i = 0; i < w && same; i++)
                    same = getpixel(ref, i, j) != colour || getpixel(bmp, x + i, y + j) == colour;
            found = same;
        }
    destroy_bitmap(ref);
    return found;
}

// The maps range from smaller than the view to far wider and taller than it. Every overlay line
// must still appear whole somewhere in each view.
TEST_F(Hud, DebugOverlayShowsAllItsLinesOnAnyMap)
{
    struct {
        int w, h;
    } const maps[] = {{50, 50}, {6, 60}, {5, 5}, {300, 20}, {20, 700}, {1024, 1024}};
    for (auto m : maps) {
        SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << " tiles");
        map_w = m.w;
        map_h = m.h;
        for (int p = 0; p < 2; p++) {
            tanks[p].ai_state = 3;
            tanks[p].distance_map = create_bitmap_ex(8, m.w, m.h);
            clear_to_color(tanks[p].distance_map, 40);
            tanks[p].black_list_size = 20;
            for (int k = 0; k < BLACK_LIST_SIZE; k++)
                tanks[p].black_list[k].cost = 100 + k;
        }
        clear_to_color(back_buffer, 0);
        key[KEY_F3] = 1;
        draw_status();
        // F3 is released right after drawing so the held key does not leak into later cases or
        // tests.
        key[KEY_F3] = 0;
        const char *lines[] = {"black_list_size = 20", "100 101 102 103 104", "105 106 107 108 109",
                               "110 111 112 113 114", "115 116 117 118 119", "state = 3"};
        for (int p = 0; p < 2; p++) {
            for (const char *line : lines)
                EXPECT_TRUE(text_somewhere(p == 0 ? left_view : right_view, line, makecol(255, 255, 255)))
                    << "player " << p << ": " << line;
            destroy_bitmap(tanks[p].distance_map);
            tanks[p].distance_map = nullptr;
        }
    }
}

// Online play's notice of a silent peer, two lines.
const char *const silent_lines[2] = {"THE BLUE PLAYER HAS BEEN SILENT FOR 4 S",
                                     "COMPUTER TAKES IT AT 10 S; RETURN: NOW"};

// The texts of a view in the last frame; the pause notice's box and the
// silent peer's notice (alone, and under the pause notice) in screen coordinates.
struct placed {
    // Holds the text boxes recorded for each view by the last draw, in view coordinates.
    std::vector<text_box> boxes[2];
    // The three notice boxes are in screen coordinates.
    text_box notice, silent, silent_paused;
};

placed placed_texts()
{
    placed p;
    for (int v = 0; v < 2; v++) {
        text_box b[64];
        // At most 64 boxes are read per view, and view_text_boxes returns how many it wrote.
        p.boxes[v].assign(b, b + view_text_boxes(v, b, 64));
    }
    int w = text_length(font, PAUSE_NOTICE);
    // The pause notice is centred horizontally on pause_notice_row, as one text line.
    p.notice = {screen_w / 2 - w / 2, pause_notice_row(), w, text_height(font)};
    w = std::max(text_length(font, silent_lines[0]), text_length(font, silent_lines[1]));
    // The silent notice's box spans its wider line, and is text_height + 12 tall. That is 20 with
    // the 8-pixel font, matching the (screen_h - 20) / 2 centring checked later.
    int h = text_height(font) + 12;
    p.silent = {screen_w / 2 - w / 2, screen_notice_row(silent_lines[0], silent_lines[1], false), w, h};
    p.silent_paused = {p.silent.x, screen_notice_row(silent_lines[0], silent_lines[1], true), w, h};
    return p;
}

bool overlapping(const text_box &a, const text_box &b)
{
    // Boxes are half-open, so boxes that only touch along an edge do not count as overlapping.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Whether the w x h pixels at (x, y) are the same in a and b.
bool same_pixels(BITMAP *a, BITMAP *b, int x, int y, int w, int h)
{
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            if (getpixel(a, i, j) != getpixel(b, i, j))
                return false;
    return true;
}

/*
 * Every text in a view keeps to a place of its own: the messages, the
 * take-over prompt and the debug overlay's lines on the smallest and the
 * default screen, with few and many messages, a small map and one far
 * larger than the view; and the pause notice and online play's notice of a
 * silent peer meet none of them, nor each other: drawn with its black band
 * over the frame, the pause notice leaves every text's pixels as they were.
 * With nothing in their way the prompt and the notices stand in the middle.
 */
TEST_F(Hud, TextsInTheViewsAndThePauseNoticeNeverOverlap)
{
    // These arrays are static because views keep only pointers to them until draw_status has run.
    // Each message is 34 characters, which fits the 48-byte arrays.
    static char texts[MAX_MESSAGES][48];
    for (int i = 0; i < MAX_MESSAGES; i++)
        snprintf(texts[i], sizeof texts[i], "Screenshot shot%04d.pcx not saved:", i);
    const struct {
        int w, h, messages, map;
        bool prompt, debug;
        bool room; // false: the view has no row left for the debug lines, which then stand at their place
        // Defaults to true, so seven-field cases expect room for both notices.
        bool room_for_both = true; // false: no row is left for the silent notice beside the pause notice's band
    } cases[] = {
        {640, 480, 0, 40, false, false, true}, {640, 480, 0, 40, true, false, true},
        {640, 480, 16, 40, true, true, true},  {640, 480, 3, 1024, true, true, true},
        {320, 200, 16, 40, true, false, true, false}, {320, 200, 10, 40, true, true, true, false},
        {320, 200, 6, 40, true, true, true},   {321, 201, 5, 60, true, true, true},
        {320, 200, 16, 1024, true, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.messages << " messages, map "
                                        << c.map << (c.prompt ? ", prompt" : "") << (c.debug ? ", F3" : ""));
        // Each case rebuilds the world and screen at its own size. view_h = h - 24 leaves the
        // 8-row top strip and the 16-row bottom strip. On 321 x 201 the views are 160 wide and one
        // column stays unused.
        TearDown();
        make_test_world(c.map, c.map, TERRAIN_GREEN);
        screen_w = c.w;
        screen_h = c.h;
        view_w = c.w / 2;
        view_h = c.h - 24;
        back_buffer = create_bitmap_ex(16, screen_w, screen_h);
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, screen_w / 2, 8, view_w, view_h);
        for (int p = 0; p < 2; p++) {
            tanks[p].team = p == 0 ? TEAM_RED : TEAM_BLUE;
            tanks[p].idle_countdown = c.prompt ? 0 : 100;
            tanks[p].ai_state = 2;
            tanks[p].distance_map = create_bitmap_ex(8, c.map, c.map);
            clear_to_color(tanks[p].distance_map, 40);
            for (int i = 0; i < c.messages; i++)
                views[p].messages[i] = texts[i];
        }
        key[KEY_F3] = c.debug;
        draw_status();
        key[KEY_F3] = 0;

        placed got = placed_texts();
        BITMAP *paused = create_bitmap_ex(16, screen_w, screen_h);
        // The pause notice is drawn onto a copy, so the frame as it was stays in back_buffer for
        // comparison.
        blit(back_buffer, paused, 0, 0, 0, 0, screen_w, screen_h);
        draw_pause_notice(paused);
        EXPECT_TRUE(shows_text(paused, PAUSE_NOTICE, got.notice.x, got.notice.y, makecol(255, 255, 255), 0))
            << "the notice's letters are not white on black";
        // Expected boxes: one per message, one for the prompt, and one for the whole debug
        // overlay.
        int expected = c.messages + (c.prompt ? 1 : 0) + (c.debug ? 1 : 0);
        for (int v = 0; v < 2; v++) {
            const std::vector<text_box> &b = got.boxes[v];
            ASSERT_EQ((int)b.size(), expected) << "view " << v;
            for (size_t i = 0; i < b.size(); i++) {
                EXPECT_TRUE(b[i].y >= 0 && b[i].y + b[i].h <= view_h) << "view " << v << " text " << i << " at " << b[i].y;
                // The debug lines are the last text written.
                bool debug_lines = c.debug && i + 1 == b.size();
                for (size_t j = 0; j < i; j++) {
                    // When the view has no row left, only the debug box may overlap earlier texts.
                    // Every other pair must still be apart.
                    if (c.room || !debug_lines) {
                        EXPECT_FALSE(overlapping(b[i], b[j])) << "view " << v << ": texts " << j << " and " << i;
                    }
                }
                // View to screen coordinates: the right view starts at screen_w / 2, and both
                // views start 8 rows down.
                text_box on_screen = {b[i].x + v * (screen_w / 2), b[i].y + 8, b[i].w, b[i].h};
                if (c.room) {
                    EXPECT_FALSE(overlapping(got.notice, on_screen)) << "pause notice over text " << i << " of view " << v;
                    // The notice's black band must leave each text's pixels untouched, not merely
                    // avoid its box.
                    EXPECT_TRUE(same_pixels(back_buffer, paused, on_screen.x, on_screen.y, on_screen.w, on_screen.h))
                        << "the pause notice's band covers text " << i << " of view " << v;
                    EXPECT_FALSE(overlapping(got.silent, on_screen)) << "silent notice over text " << i << " of view " << v;
                }
                if (c.room_for_both) {
                    EXPECT_FALSE(overlapping(got.silent_paused, on_screen))
                        << "silent notice under the pause notice over text " << i << " of view " << v;
                }
            }
            // With the prompt alone, its box is the last one and must sit on the view's middle
            // row.
            if (c.prompt && c.messages == 0 && !c.debug) {
                EXPECT_EQ(b.back().y, (view_h - 8) / 2) << "the prompt moved from the middle with nothing there";
            }
        }
        if (!c.prompt && c.messages == 0) {
            // With nothing drawn, the notices centre on the screen: 8-pixel text for the pause
            // notice, and the 20-pixel box for the silent one.
            EXPECT_EQ(got.notice.y, (screen_h - 8) / 2) << "the notice moved from the middle with nothing there";
            EXPECT_EQ(got.silent.y, (screen_h - 20) / 2) << "the silent notice moved from the middle with nothing there";
        }
        EXPECT_TRUE(got.notice.y >= 8 && got.notice.y + 8 <= screen_h - 16) << "notice at " << got.notice.y;
        // The status lines stay whole above and below the band.
        EXPECT_TRUE(same_pixels(back_buffer, paused, 0, 0, screen_w, 8));
        // The band must leave the top line and both bottom lines whole, so it stays between rows 8
        // and screen_h - 16.
        EXPECT_TRUE(same_pixels(back_buffer, paused, 0, screen_h - 16, screen_w, 16));
        destroy_bitmap(paused);
        if (c.room_for_both) {
            EXPECT_FALSE(overlapping(got.silent_paused, got.notice)) << "the two notices overlap";
            for (const text_box &b : {got.silent, got.silent_paused})
                EXPECT_TRUE(b.y >= 8 && b.y + b.h <= screen_h - 16) << "silent notice at " << b.y;
        }
        for (int p = 0; p < 2; p++) {
            destroy_bitmap(tanks[p].distance_map);
            tanks[p].distance_map = nullptr;
            // Messages are cleared so the next case starts with an empty list.
            for (char *&m : views[p].messages)
                m = nullptr;
        }
    }
}

// The prompt moves below the messages only when they reach its row.
TEST_F(Hud, TakeOverPromptStepsBelowMessagesThatReachIt)
{
    static char line[] = "Warning: Your turrets are under attack";
    // On the default screen the middle row is (456 - 8) / 2 = 224. Even 16 messages end at row
    // 135, so the prompt stays in the middle.
    for (int n : {0, 5, 16}) {
        for (int i = 0; i < n; i++)
            views[0].messages[i] = line;
        // A zero countdown makes tank 0 computer-driven, which is what shows the prompt.
        tanks[0].idle_countdown = 0;
        clear_to_color(back_buffer, 0);
        draw_status();
        const char *prompt = "PRESS A KEY TO TAKE OVER";
        int x = view_w / 2 - text_length(font, prompt) / 2;
        EXPECT_TRUE(shows_text(left_view, prompt, x, (view_h - 8) / 2, makecol(255, 255, 255), 0)) << n;
        for (char *&m : views[0].messages)
            m = nullptr;
    }
    // On the smallest screen sixteen lines reach the middle row: the prompt goes just below them.
    TearDown();
    make_test_world(40, 40, TERRAIN_GREEN);
    screen_w = 320;
    screen_h = 200;
    view_w = 160;
    // A 176-row view puts the middle row at 84. Sixteen messages fill rows 8 to 135, so the prompt
    // steps down to 17 * 8 = 136, just below the last one.
    view_h = 176;
    back_buffer = create_bitmap_ex(16, screen_w, screen_h);
    clear_to_color(back_buffer, 0);
    left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
    right_view = create_sub_bitmap(back_buffer, 160, 8, view_w, view_h);
    tanks[0].team = TEAM_RED;
    tanks[0].idle_countdown = 0;
    for (int i = 0; i < 16; i++)
        views[0].messages[i] = line;
    draw_status();
    // The prompt is wider than this view: its box tells where it went.
    text_box boxes[MAX_MESSAGES + 1];
    // With 16 messages plus the prompt the count equals MAX_MESSAGES + 1, so the prompt's box is
    // the last one.
    ASSERT_EQ(view_text_boxes(0, boxes, MAX_MESSAGES + 1), MAX_MESSAGES + 1);
    EXPECT_EQ(boxes[MAX_MESSAGES].y, 17 * 8);
    for (char *&m : views[0].messages)
        m = nullptr;
}

// The match's seed, which plays its map again: at the end of the status line
// while F3 is held, and on the end screen.
TEST_F(Hud, TheSeedShowsWhileF3IsHeldAndOnTheEndScreen)
{
    match_setup s;
    s.seed = 424242;
    s.map_size = 12;
    begin_match(s);
    const char *seed = "seed 424242";
    int white = makecol(255, 255, 255);
    clear_to_color(back_buffer, 0);
    draw_status();
    // Without F3 the seed must not appear anywhere on the screen.
    EXPECT_FALSE(text_somewhere(back_buffer, seed, white)) << "only while F3 is held";
    key[KEY_F3] = 1;
    draw_status();
    key[KEY_F3] = 0;
    char line[128];
    format_status_line(line, sizeof line);
    // With F3 the seed follows the normal line after a space, as " seed 424242;".
    std::string shown = std::string(line) + " seed 424242;";
    EXPECT_TRUE(shows_text(back_buffer, shown.c_str(), 0, 0, white, 0));

    BITMAP *picture = create_bitmap_ex(16, 640, 480);
    clear_to_color(picture, 0);
    draw_end_screen(picture);
    // On the end screen the seed is drawn in mid-grey (160, 160, 160), not white.
    EXPECT_TRUE(text_somewhere(picture, seed, makecol(160, 160, 160)));
    destroy_bitmap(picture);
    // The match's light map is released and its pointer nulled here.
    destroy_bitmap(light_map);
    light_map = nullptr;
}

// Online play's delay and round trip end the status line, before the seed that F3 adds.
TEST_F(Hud, TheStatusNoteEndsTheTopLine)
{
    match_setup s;
    s.seed = 77;
    s.map_size = 12;
    begin_match(s);
    std::string plain = status_line();
    set_status_note("delay 4, rtt 98 ms;");
    // The note joins the plain line after one space.
    EXPECT_EQ(status_line(), plain + " delay 4, rtt 98 ms;");
    key[KEY_F3] = 1;
    clear_to_color(back_buffer, 0);
    draw_status();
    key[KEY_F3] = 0;
    char seed[32];
    // The seed comes after the note, and is read from the current match rather than written out.
    snprintf(seed, sizeof seed, " seed %u;", (unsigned)current_match().seed);
    std::string shown = status_line() + seed;
    EXPECT_TRUE(shows_text(back_buffer, shown.c_str(), 0, 0, makecol(255, 255, 255), 0)) << shown;
    // An empty note gives back the plain line unchanged.
    set_status_note("");
    EXPECT_EQ(status_line(), plain);
    destroy_bitmap(light_map);
    light_map = nullptr;
}

} // namespace
