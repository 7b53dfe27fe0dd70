// Options: the table's rows, what a change does to quarrix.cfg and to the game, a refused key, the dialog's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "draw/draw_local.h"
#include "engine/engine.h"
#include "game/game_local.h"
#include "main/main_local.h"
#include "match/match.h"
#include "system/system_local.h"
#include "support.h"

namespace {

class Options : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        write_file("quarrix.cfg", before);
        load_config();
        char why[256];
        ASSERT_EQ(load_bindings(why, sizeof why), 0) << why;
        match_setup unused;
        take_match_changes(&unused);
    }
    void TearDown() override
    {
        write_file("quarrix.cfg", "");
        load_config();
        char why[256];
        load_bindings(why, sizeof why);
        frame_cap = false;
        TempDirTest::TearDown();
    }

    // The row of a setting or an action's key.
    static int row_of(option_kind kind, int which)
    {
        for (int r = 0; r < option_count(); r++)
            if (option_at(r).kind == kind && option_at(r).which == which)
                return r;
        ADD_FAILURE() << "no row for " << which;
        return 0;
    }
    static int row_of(setting_id id)
    {
        for (int r = 0; r < option_count(); r++)
            if (option_at(r).kind != OPTION_KEY && option_at(r).kind != OPTION_HEADING &&
                option_at(r).which == id)
                return r;
        ADD_FAILURE() << "no row for setting " << id;
        return 0;
    }

    // The player's file: comments, CRLF ends, a line the game cannot read, a section of its own.
    const std::string before = "; my settings\r\nwidth = 640\r\njusttext\r\nvolume = 100\r\n"
                               "[other]\r\nvolume = 7\r\n";
};

TEST(OptionsTable, EveryRowFitsItsSettingAndEveryKeyHasOneRow)
{
    int key_rows[ACTION_COUNT] = {};
    for (int r = 0; r < option_count(); r++) {
        const option_row &o = option_at(r);
        SCOPED_TRACE(o.label);
        if (o.kind == OPTION_HEADING)
            continue;
        if (o.kind == OPTION_KEY) {
            ASSERT_GE(o.which, 0);
            ASSERT_LT(o.which, ACTION_COUNT);
            key_rows[o.which]++;
            continue;
        }
        ASSERT_GE(o.which, 0);
        ASSERT_LT(o.which, SETTING_COUNT);
        int low, high;
        option_limits(r, &low, &high);
        EXPECT_LE(low, high);
        int v = option_default(r);
        EXPECT_GE(v, low);
        EXPECT_LE(v, high);
        if (o.kind == OPTION_NUMBER) {
            EXPECT_GT(o.step, 0);
        }
        if (o.kind == OPTION_CHOICE) {
            // A name for every value: reading one past the last would show garbage.
            for (int i = 0; i <= high - low; i++)
                ASSERT_NE(o.names[i], nullptr) << i;
        }
        char text[96];
        format_option_value(r, text, sizeof text);
        EXPECT_GT(strlen(text), 0u);
    }
    for (int a = 0; a < ACTION_COUNT; a++)
        EXPECT_EQ(key_rows[a], 1) << action_setting(a);
}

// Each kind of row changes its line (or adds it to the unnamed section) and
// nothing else; a value outside the limits is brought within them.
TEST_F(Options, EachKindOfChangeWritesItsLineAndKeepsTheRest)
{
    struct {
        const char *what;
        int row;
        int value;
        const char *line;
    } cases[] = {
        {"number", row_of(SETTING_VOLUME), 200, "volume = 200"},
        {"number past its limit", row_of(SETTING_GAMMA), 9000, "gamma = 512"},
        {"flag", row_of(SETTING_BUILDABASE), 0, "buildabase = 0"},
        {"choice", row_of(SETTING_MATCH_GOAL), 2, "match_goal = 2"},
        {"key", row_of(OPTION_KEY, ACTION_RED_FIRE), KEY_F, "red_fire = F"},
    };
    std::string want = before;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char why[256];
        ASSERT_EQ(set_option(c.row, c.value, why, sizeof why), 0) << why;
        std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
        size_t at = want.find(key + " = ");
        if (at != std::string::npos && at < want.find("[other]"))
            want.replace(at, want.find("\r\n", at) - at, c.line);
        else
            want.insert(want.find("[other]"), std::string(c.line) + "\r\n");
        EXPECT_EQ(read_file("quarrix.cfg"), want);
    }
    EXPECT_EQ(setting(SETTING_VOLUME), 200);
    EXPECT_EQ(setting(SETTING_GAMMA), MAX_GAMMA);
    EXPECT_EQ(action_key(ACTION_RED_FIRE), KEY_F);

    // The next start reads what the options wrote.
    load_config();
    char why[256];
    ASSERT_EQ(load_bindings(why, sizeof why), 0) << why;
    EXPECT_EQ(setting(SETTING_VOLUME), 200);
    EXPECT_EQ(setting(SETTING_MATCH_GOAL), 2);
    EXPECT_EQ(setting(SETTING_BUILDABASE), 0);
    EXPECT_EQ(action_key(ACTION_RED_FIRE), KEY_F);
}

TEST_F(Options, AKeyAnotherActionHasIsRefusedOnTheSpot)
{
    int row = row_of(OPTION_KEY, ACTION_RED_FIRE);
    char why[256];
    EXPECT_EQ(set_option(row, KEY_UP, why, sizeof why), 1);
    EXPECT_STREQ(why, "UP is the key of blue_forward already.");
    EXPECT_EQ(action_key(ACTION_RED_FIRE), KEY_LSHIFT);
    EXPECT_EQ(read_file("quarrix.cfg"), before);
    // Its own key again is no clash.
    EXPECT_EQ(set_option(row, KEY_LSHIFT, why, sizeof why), 0) << why;
}

// Changes that can act at once do (the sound, the picture, the keys); those of a
// match wait for it and are marked for the next one.
TEST_F(Options, ChangesTakeEffectAtOnceOrWaitForTheNextMatch)
{
    char why[256];
    ASSERT_EQ(set_option(row_of(SETTING_FRAME_CAP), 1, why, sizeof why), 0) << why;
    EXPECT_TRUE(frame_cap);
    ASSERT_EQ(set_option(row_of(OPTION_KEY, ACTION_QUIETER), KEY_K, why, sizeof why), 0) << why;
    key[KEY_K] = 1;
    EXPECT_TRUE(action_down(ACTION_QUIETER));
    key[KEY_K] = 0;

    // Settings of a match go into the set-up of the next one, once.
    ASSERT_EQ(set_option(row_of(SETTING_MATCH_GOAL), GOAL_KILLS, why, sizeof why), 0) << why;
    ASSERT_EQ(set_option(row_of(SETTING_GOAL_KILLS), 3, why, sizeof why), 0) << why;
    ASSERT_EQ(set_option(row_of(SETTING_SEED), 0, why, sizeof why), 0) << why;
    match_setup next;
    next.seed = 77;
    next.map_size = 30;
    take_match_changes(&next);
    EXPECT_EQ(next.goal.goal, GOAL_KILLS);
    EXPECT_EQ(next.goal.kills, 3);
    EXPECT_EQ(next.seed, 77u) << "seed 0: the match keeps the seed it was given";
    EXPECT_EQ(next.map_size, 30) << "a setting left alone stays as the set-up has it";
    match_setup later;
    take_match_changes(&later);
    EXPECT_EQ(later.goal.goal, GOAL_ENDLESS) << "taken once";

    char note[96];
    format_option_note(row_of(SETTING_GOAL_KILLS), true, note, sizeof note);
    EXPECT_NE(std::string(note).find("next match"), std::string::npos) << note;
    format_option_note(row_of(SETTING_GOAL_KILLS), false, note, sizeof note);
    EXPECT_EQ(std::string(note).find("next match"), std::string::npos) << note;
    format_option_note(row_of(SETTING_SCALE), false, note, sizeof note);
    EXPECT_NE(std::string(note).find("next start"), std::string::npos) << note;
}

} // namespace

namespace {

char *hour_source(int index, int *size)
{
    return const_cast<char *>(hour_list(index, size));
}

// Share of dark pixels in row y between x0 and x1 of b.
double dark_share(BITMAP *b, int y, int x0, int x1)
{
    int dark = 0;
    for (int x = x0; x < x1; x++)
        dark += getr(getpixel(b, x, y)) < 64;
    return double(dark) / (x1 - x0);
}

} // namespace

// The time-of-day list with its second hour chosen and the focus on it, as
// the dialog opens: the chosen row is a dark band as tall as a row of the
// dialogs' font (scaled with the window), two rows taller than the letters,
// and the letters inside it are whole, untouched by the dotted focus frame.
TEST(DialogRows, TheChosenRowHoldsItsLettersWholeAtScaleOneAndTwo)
{
    int old_w = screen_w, old_h = screen_h, old_scale = present_scale;
    screen_w = 640;
    screen_h = 480;
    set_color_depth(16);
    FONT *library_font = font;
    const int glyph_h = text_height(font);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        present_scale = scale;
        begin_dialogs();
        BITMAP *own = nullptr;
        if (scale == 1) {
            own = create_bitmap(screen_w, screen_h);
            gui_set_screen(own);
        } else {
            ASSERT_NE(dialog_surface(), nullptr);
            EXPECT_EQ(dialog_surface()->w, screen_w) << "composed at the configured size";
            EXPECT_EQ(dialog_surface()->h, screen_h);
        }
        BITMAP *drawn = gui_get_screen();
        int fh = text_height(font);
        EXPECT_GE(fh, glyph_h + 2) << "no room above and below the letters";
        clear_to_color(drawn, makecol(128, 128, 128));
        DIALOG list = {d_list_proc, 20, 20, 240, 67, makecol(0, 0, 0), makecol(255, 255, 255), 0,
                       D_EXIT | D_GOTFOCUS, 1, 0, reinterpret_cast<void *>(hour_source), nullptr, nullptr};
        list.proc(MSG_DRAW, &list, 0);

        // What the window shows: the composed picture, scaled as every frame is.
        BITMAP *shown = create_bitmap(screen_w * scale, screen_h * scale);
        scale_frame(drawn, shown, scale);
        int x0 = (list.x + 150) * scale, x1 = (list.x + 210) * scale;
        // Below the list's border and its first row.
        int y = list.y * scale, bottom = (list.y + list.h) * scale;
        while (y < bottom && dark_share(shown, y, x0, x1) >= 0.4)
            y++;
        while (y < bottom && dark_share(shown, y, x0, x1) < 0.4)
            y++;
        int top = y;

        while (y < bottom && dark_share(shown, y, x0, x1) >= 0.4)
            y++;
        EXPECT_EQ(y - top, fh * scale) << "the chosen row's band";

        // The letters as the library's font has them, white on the band, in the
        // middle of the row: every row of them whole, the frame's lines outside.
        BITMAP *text = create_bitmap(64, glyph_h);
        clear_to_color(text, makecol(0, 0, 0));
        textout_ex(text, library_font, "02:00 h", 0, 0, makecol(255, 255, 255), -1);
        BITMAP *want = create_bitmap(64 * scale, glyph_h * scale);
        scale_frame(text, want, scale);
        int letters_top = top + (fh - glyph_h) / 2 * scale;
        bool whole = false;
        for (int dx = 0; dx <= 16 && !whole; dx++) {
            whole = true;
            for (int ty = 0; ty < glyph_h * scale && whole; ty++)
                for (int tx = 0; tx < 64 * scale && whole; tx++)
                    whole = (getr(getpixel(shown, (list.x + dx) * scale + tx, letters_top + ty)) > 128) ==
                            (getr(getpixel(want, tx, ty)) > 128);
        }
        EXPECT_TRUE(whole) << "the letters of the chosen row are cut";

        destroy_bitmap(want);
        destroy_bitmap(text);
        destroy_bitmap(shown);
        gui_set_screen(nullptr);
        end_dialogs();
        if (own)
            destroy_bitmap(own);
    }
    present_scale = old_scale;
    screen_w = old_w;
    screen_h = old_h;
}
