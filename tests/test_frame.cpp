// Program frame: message lists, exit status and closing text, program keys, the capped loop's ticks, screenshots, gamma, the settings table, datafile checks.
#include "main/main_local.h"
#include "system/system_local.h"
#include "draw/draw_local.h"
#include "game/game_local.h"
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test in a fresh temporary directory (screenshots and quarrix.cfg go there).
class InTempDir : public TempDirTest {
protected:
    // Holds one key for exactly one tick of program keys, then lets it go for a tick.
    static void press(int k)
    {
        key[k] = 1;
        handle_control_keys();
        key[k] = 0;
        handle_control_keys();
    }
};

void clear_view(view *v)
{
    for (char *&m : v->messages) {
        free(m);
        m = nullptr;
    }
    v->message_timer = 0;
}

int message_count(const view &v)
{
    int n = 0;
    while (n < MAX_MESSAGES && v.messages[n])
        n++;
    for (int i = n; i < MAX_MESSAGES; i++)
        EXPECT_EQ(v.messages[i], nullptr) << "filled slots must stay at the front";
    return n;
}

} // namespace

TEST(MessageList, FirstMessageStartsTheTimerLaterOnesDoNot)
{
    view v{};
    add_message(&v, "turret %d hit", 3);
    ASSERT_EQ(message_count(v), 1);
    EXPECT_STREQ(v.messages[0], "turret 3 hit");
    EXPECT_EQ(v.message_timer, 600);

    // A second message does not restart a timer that is about to run out.
    v.message_timer = 0;
    add_message(&v, "second");
    EXPECT_EQ(v.message_timer, 0);
    age_messages(&v);
    ASSERT_EQ(message_count(v), 1);
    EXPECT_STREQ(v.messages[0], "second");
    EXPECT_EQ(v.message_timer, 600);
    clear_view(&v);
}

TEST(MessageList, SeventeenthMessagePushesOutTheOldest)
{
    view v{};
    for (int i = 0; i < 17; i++)
        add_message(&v, "m%d", i);
    ASSERT_EQ(message_count(v), MAX_MESSAGES);
    for (int i = 0; i < MAX_MESSAGES; i++)
        EXPECT_EQ(std::string(v.messages[i]), "m" + std::to_string(i + 1));
    clear_view(&v);
}

TEST(MessageList, OldestLeavesEvery601TicksAndTheTimerCyclesWhenEmpty)
{
    view v{};
    add_message(&v, "a");
    add_message(&v, "b");
    for (int t = 0; t < 600; t++)
        age_messages(&v);
    EXPECT_EQ(message_count(v), 2);
    age_messages(&v);
    ASSERT_EQ(message_count(v), 1);
    EXPECT_STREQ(v.messages[0], "b");
    for (int t = 0; t < 601; t++)
        age_messages(&v);
    EXPECT_EQ(message_count(v), 0);
    for (int t = 0; t < 1500; t++)
        age_messages(&v);
    EXPECT_EQ(message_count(v), 0);
    EXPECT_GE(v.message_timer, 0);
    EXPECT_LE(v.message_timer, 600);
}

TEST(MessageList, ReplacingChangesOnlyANewestLineWithThePrefix)
{
    view v{};
    replace_message(&v, "Volume: ", "Volume: %d", 10);
    add_message(&v, "hit");
    replace_message(&v, "Volume: ", "Volume: %d", 12);
    replace_message(&v, "Volume: ", "Volume: %d", 14);
    ASSERT_EQ(message_count(v), 3);
    EXPECT_STREQ(v.messages[0], "Volume: 10");
    EXPECT_STREQ(v.messages[1], "hit");
    EXPECT_STREQ(v.messages[2], "Volume: 14");
    clear_view(&v);
}

TEST(MessageList, LongTextIsCutAt255Characters)
{
    view v{};
    std::string long_text(1000, 'x');
    add_message(&v, "%s", long_text.c_str());
    ASSERT_EQ(message_count(v), 1);
    EXPECT_EQ(strlen(v.messages[0]), 255u);
    clear_view(&v);
}

TEST(FatalExit, StatusIsZeroOnlyForTheNormalEnd)
{
    EXPECT_EQ(exit_status_for(EXIT_NORMAL), 0);
    EXPECT_EQ(exit_status_for(EXIT_ERROR), 1);
}

// A system start that fails a few times, as the X11 driver's restart does on a busy machine, is
// tried again until it succeeds; one that keeps failing gives up after the given attempts.
static int install_failures_left, install_calls;

static int flaky_install(int system)
{
    install_calls++;
    if (system != SYSTEM_NONE)
        return -2;
    return install_failures_left-- > 0 ? -1 : 0;
}

TEST(FatalExit, SystemRestartIsTriedAgainAfterAFailure)
{
    struct {
        int failures, attempts, result, calls;
    } cases[] = {
        {0, 10, 0, 1}, {1, 10, 0, 2}, {9, 10, 0, 10}, {10, 10, -1, 10}, {5, 1, -1, 1},
    };
    for (const auto &c : cases) {
        install_failures_left = c.failures;
        install_calls = 0;
        EXPECT_EQ(install_system_retrying(flaky_install, SYSTEM_NONE, c.attempts), c.result) << c.failures;
        EXPECT_EQ(install_calls, c.calls) << c.failures;
    }
}

// The headless library shows its message box on standard output; the closing text is checked on standard error.
static void quiet_stdout()
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
}

TEST(FatalExitDeathTest, NormalEndExitsZeroWithTheCredits)
{
    EXPECT_EXIT(quiet_stdout(); normal_exit(), ::testing::ExitedWithCode(0),
                "Thanks for playing Quarrix.\n\nYou played Quarrix: My second Allegro game.\n"
                "(.|\n)*Allegro(.|\n)*4\\.4");
}

TEST(FatalExitDeathTest, ErrorExitsNonZeroAndBoundsItsText)
{
    EXPECT_EXIT(quiet_stdout(); fatal_exit("Error uploading tiles to engine: failed to upload tile #%d.\n", 7),
                ::testing::ExitedWithCode(1), "failed to upload tile #7\\.");
    // The closing text alone does not make an end normal.
    EXPECT_EXIT(quiet_stdout(); fatal_exit("Thanks for playing Quarrix.\n"), ::testing::ExitedWithCode(1),
                "Thanks for playing Quarrix\\.");
    static std::string huge(20000, 'y');
    EXPECT_EXIT(quiet_stdout(); fatal_exit("%s", huge.c_str()), ::testing::ExitedWithCode(1), "yyyy\nYou played Quarrix");
}

TEST_F(InTempDir, LogicRateKeys)
{
    set_logic_rate(30);
    struct {
        int start;
        int keys[2];
        int rate;
        int frequency;
    } cases[] = {
        {30, {KEY_PLUS_PAD, 0}, 31, 1033},
        {59, {KEY_PLUS_PAD, 0}, 60, 2000},
        {240, {KEY_PLUS_PAD, 0}, 240, 8000},
        {11, {KEY_MINUS_PAD, 0}, 10, 333},
        {10, {KEY_MINUS_PAD, 0}, 10, 333},
        {100, {KEY_PLUS_PAD, KEY_MINUS_PAD}, 100, 3333},
        {240, {KEY_PLUS_PAD, KEY_MINUS_PAD}, 239, 7966},
        {137, {KEY_F5, 0}, 30, 1000},
    };
    for (const auto &c : cases) {
        set_logic_rate(c.start);
        for (int k : c.keys)
            if (k)
                key[k] = 1;
        handle_control_keys();
        release_keys();
        EXPECT_EQ(logic_rate, c.rate) << "from " << c.start;
        EXPECT_EQ(sample_frequency, c.frequency) << "from " << c.start;
    }
    set_logic_rate(30);
}

TEST_F(InTempDir, HoldingPlusForASecondRaisesTheRateByThirtyAndStopsAt240)
{
    set_logic_rate(30);
    key[KEY_PLUS_PAD] = 1;
    for (int t = 0; t < 30; t++)
        handle_control_keys();
    EXPECT_EQ(logic_rate, 60);
    for (int t = 0; t < 300; t++)
        handle_control_keys();
    EXPECT_EQ(logic_rate, 240);
    key[KEY_PLUS_PAD] = 0;
    set_logic_rate(30);
}

// The exact moment tick N of a schedule started at START falls due at RATE, in seconds after START.
double tick_seconds(long long n, int rate)
{
    return (double)n * BPS_TO_TIMER(rate) / TIMERS_PER_SECOND;
}

TEST(TickSchedule, EachTickFallsDueAtItsMomentAndTheDeadlineIsTheNext)
{
    const long long start = 987654321012345LL; // any moment of the clock
    for (int rate : {30, 10, 60, 240, 137}) {
        SCOPED_TRACE(testing::Message() << rate << " ticks a second");
        tick_schedule s;
        schedule_start(&s, start, rate);
        EXPECT_EQ(schedule_due(&s, start), 0);
        for (long long n = 1; n <= 5; n++) {
            long long deadline = schedule_deadline(&s);
            EXPECT_NEAR((deadline - start) * 1e-9, tick_seconds(n, rate), 1e-9);
            EXPECT_EQ(schedule_due(&s, deadline - 1), 0) << "tick " << n << " early";
            EXPECT_EQ(schedule_due(&s, deadline), 1) << "tick " << n;
        }
        // A loop that wakes late takes every tick it slept through, once.
        long long late = start + (long long)(tick_seconds(17, rate) * 1e9) + 1000;
        EXPECT_EQ(schedule_due(&s, late), 12);
        EXPECT_EQ(schedule_due(&s, late), 0);
    }
}

// A fake clock drives the capped loop for ten minutes of play: frames of random length, a
// sleep until the deadline that wakes late by up to 3 ms and now and then by several ticks,
// and the speed keys now and then.  Every tick that fell due is handed out once, on time.
TEST(TickSchedule, AFakeClocksTicksDueAreTheTicksRun)
{
    srand(41);
    long long now = 5000000000LL, segment_start = now;
    int rate = 30;
    tick_schedule s;
    schedule_start(&s, now, rate);
    long long run = 0, run_in_segment = 0;
    for (int pass = 0; pass < 20000; pass++) {
        int due = schedule_due(&s, now);
        run += due;
        run_in_segment += due;
        // Ticks due are the ticks run: exactly the whole periods since the segment began.
        long long expected = (long long)(((__int128)(now - segment_start) * TIMERS_PER_SECOND) /
                                         ((__int128)BPS_TO_TIMER(rate) * 1000000000));
        ASSERT_EQ(run_in_segment, expected) << "pass " << pass;
        if (rand() % 400 == 0) {
            // Keypad plus or minus: the ticks due at the old rate first, then the new period.
            int next = 10 + rand() % 231;
            int late = schedule_set_rate(&s, now, next);
            run += late;
            run_in_segment += late;
            // The new rate counts from the moment the last tick of the old one fell due.
            long long last = segment_start + (long long)std::ceil(tick_seconds(run_in_segment, rate) * 1e9 - 1e-3);
            EXPECT_LE(std::llabs(s.start - last), 1) << "pass " << pass;
            EXPECT_LE(s.start, now);
            segment_start = s.start;
            run_in_segment = 0;
            rate = next;
        }
        now += rand() % 8000000;                      // the frame
        long long deadline = schedule_deadline(&s);
        if (now < deadline)
            now = deadline + rand() % 3000000;         // the sleep, and a late wake
        if (rand() % 100 == 0)
            now += (long long)(rand() % 5) * 40000000; // a busy machine
    }
    EXPECT_GT(run, 10000);
}

TEST_F(InTempDir, NextFreeShotSkipsExistingFiles)
{
    char name[32];
    shot_number = 0;
    EXPECT_EQ(next_free_shot(name, sizeof name), 0);
    EXPECT_STREQ(name, "shot0000.pcx");

    write_file("shot0000.pcx", "a");
    write_file("shot0002.pcx", "c");
    shot_number = 2;
    EXPECT_EQ(next_free_shot(name, sizeof name), 3);
    EXPECT_STREQ(name, "shot0003.pcx");
    shot_number = 0;
    EXPECT_EQ(next_free_shot(name, sizeof name), 1);
    shot_number = 9999;
    EXPECT_EQ(next_free_shot(name, sizeof name), 9999);
    write_file("shot9999.pcx", "z");
    EXPECT_EQ(next_free_shot(name, sizeof name), 10000);
    EXPECT_STREQ(name, "shot10000.pcx");
}

TEST_F(InTempDir, F12SavesTheBackBufferWithoutOverwriting)
{
    BITMAP *saved_back = back_buffer;
    back_buffer = create_bitmap(64, 48);
    ASSERT_NE(back_buffer, nullptr);
    clear_to_color(back_buffer, makecol(255, 0, 0));
    write_file("shot0000.pcx", "keep");
    shot_number = 0;

    press(KEY_F12);
    press(KEY_F12);
    EXPECT_EQ(read_file("shot0000.pcx"), "keep");
    EXPECT_EQ(shot_number, 3);
    for (const char *name : {"shot0001.pcx", "shot0002.pcx"}) {
        BITMAP *shot = load_bitmap(name, nullptr);
        ASSERT_NE(shot, nullptr) << name;
        EXPECT_EQ(shot->w, 64);
        EXPECT_EQ(shot->h, 48);
        rgb8 c = colour_of(bitmap_color_depth(shot), getpixel(shot, 10, 10));
        EXPECT_GT(c.r, 240);
        EXPECT_LT(c.g, 10);
        destroy_bitmap(shot);
    }
    destroy_bitmap(back_buffer);
    back_buffer = saved_back;
}

TEST_F(InTempDir, F12TakesOneScreenshotPerPress)
{
    BITMAP *saved_back = back_buffer;
    back_buffer = create_bitmap(64, 48);
    ASSERT_NE(back_buffer, nullptr);
    shot_number = 0;
    key[KEY_F12] = 1;
    for (int t = 0; t < 10; t++)
        handle_control_keys();
    key[KEY_F12] = 0;
    handle_control_keys();
    EXPECT_EQ(shot_number, 1);
    EXPECT_NE(read_file("shot0000.pcx"), "");
    EXPECT_EQ(access("shot0001.pcx", F_OK), -1) << "a held F12 took a second screenshot";
    press(KEY_F12);
    EXPECT_EQ(access("shot0001.pcx", F_OK), 0) << "a second press took none";
    destroy_bitmap(back_buffer);
    back_buffer = saved_back;
}

TEST_F(InTempDir, GammaKeysStoreTheValueOnDiskWithinItsLimits)
{
    struct {
        const char *config;
        int key;
        int presses;
        const char *stored;
    } cases[] = {
        {"", KEY_OPENBRACE, 1, "127"},
        {"", KEY_OPENBRACE, 2, "126"},
        {"", KEY_CLOSEBRACE, 3, "131"},
        {"gamma = 2\n", KEY_OPENBRACE, 3, "1"},
        {"gamma = 0\n", KEY_OPENBRACE, 1, "1"},
        {"gamma = -40\n", KEY_CLOSEBRACE, 1, "2"},
        {"gamma = 511\n", KEY_CLOSEBRACE, 3, "512"},
        {"gamma = 2147483647\n", KEY_CLOSEBRACE, 1, "512"},
        {"gamma = 2147483647\n", KEY_OPENBRACE, 1, "511"},
    };
    for (const auto &c : cases) {
        write_file("quarrix.cfg", c.config);
        load_config();
        for (int i = 0; i < c.presses; i++)
            press(c.key);
        std::string text = read_file("quarrix.cfg");
        EXPECT_EQ(text, std::string("gamma = ") + c.stored + "\n") << "config '" << c.config << "'";
    }
}

TEST_F(InTempDir, HeldGammaKeyChangesThePictureEveryTickAndTheFileOnceOnRelease)
{
    const std::string before = "; comment two\r\njusttext\r\nwidth = 640\r\ngamma = 100\r\n\xEF\xBB\xBF odd\r\n";
    write_file("quarrix.cfg", before);
    load_config();
    for (view &v : views)
        clear_view(&v);
    add_message(&views[1], "Warning: Your turrets are under attack");
    key[KEY_CLOSEBRACE] = 1;
    for (int t = 1; t <= 10; t++) {
        handle_control_keys();
        EXPECT_EQ(setting(SETTING_GAMMA), 100 + t);
    }
    EXPECT_EQ(read_file("quarrix.cfg"), before) << "written while the key was held";
    // Both players see the value while it changes, on one line.
    ASSERT_EQ(message_count(views[0]), 1);
    EXPECT_STREQ(views[0].messages[0], "Gamma: 110 (lower is brighter)");
    ASSERT_EQ(message_count(views[1]), 2);
    EXPECT_STREQ(views[1].messages[1], "Gamma: 110 (lower is brighter)");
    for (view &v : views)
        clear_view(&v);
    key[KEY_CLOSEBRACE] = 0;
    handle_control_keys();
    EXPECT_EQ(read_file("quarrix.cfg"),
              "; comment two\r\njusttext\r\nwidth = 640\r\ngamma = 110\r\n\xEF\xBB\xBF odd\r\n");
    // Nothing more to write: a later tick leaves the file alone.
    write_file("quarrix.cfg", "edited\n");
    handle_control_keys();
    EXPECT_EQ(read_file("quarrix.cfg"), "edited\n");
}

TEST_F(InTempDir, ConfiguredGammaIsNeverBelowOne)
{
    struct {
        const char *config;
        int gamma;
    } cases[] = {{"", 128}, {"gamma = 1\n", 1}, {"gamma = 0\n", 1}, {"gamma = -3\n", 1}, {"gamma = 200\n", 200}};
    for (const auto &c : cases) {
        write_file("quarrix.cfg", c.config);
        load_config();
        EXPECT_EQ(setting(SETTING_GAMMA), c.gamma) << c.config;
    }
}

TEST(ConfigFile, SettingAValueChangesOnlyItsLine)
{
    struct {
        const char *before, *after;
    } cases[] = {
        {"", "gamma = 7\n"},
        {"width = 640\n", "width = 640\ngamma = 7\n"},
        {"width = 640", "width = 640\ngamma = 7\n"},
        {"a = 1\r\nb = 2\r\n", "a = 1\r\nb = 2\r\ngamma = 7\r\n"},
        {"x = 1\ngamma = 128\n; comment two\njusttext\n", "x = 1\ngamma = 7\n; comment two\njusttext\n"},
        {"  GAMMA=3   \r\nnext\r\n", "gamma = 7\r\nnext\r\n"},
        {"gamma = 1\ngamma = 2\n", "gamma = 7\ngamma = 2\n"},
        {"\xEF\xBB\xBFgamma = 1\n", "\xEF\xBB\xBFgamma = 7\n"},
        {"gamma = 5\x80\n", "gamma = 5\x80\ngamma = 7\n"},
        {"# gamma = 1\ngammas = 2\n", "# gamma = 1\ngammas = 2\ngamma = 7\n"},
        {"w = 1\n[other]\ngamma = 1\n", "w = 1\ngamma = 7\n[other]\ngamma = 1\n"},
        {"[other]\r\ngamma = 1\r\n", "gamma = 7\r\n[other]\r\ngamma = 1\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config_with_value(c.before, "gamma", 7), c.after) << c.before;
}

namespace {

// A small datafile built in memory: bitmaps of the given sizes, or a sample where size is 0.
struct fake_datafile {
    std::vector<DATAFILE> objects;
    std::vector<BITMAP *> bitmaps;
    SAMPLE *sample = nullptr;

    explicit fake_datafile(std::initializer_list<int> sizes)
    {
        sample = create_sample(8, 0, 11025, 16);
        for (int s : sizes) {
            DATAFILE d{};
            if (s > 0) {
                BITMAP *b = create_bitmap(s, s);
                bitmaps.push_back(b);
                d.dat = b;
                d.type = DAT_BITMAP;
            } else {
                d.dat = sample;
                d.type = DAT_SAMPLE;
            }
            objects.push_back(d);
        }
        DATAFILE end{};
        end.type = DAT_END;
        objects.push_back(end);
    }
    ~fake_datafile()
    {
        for (BITMAP *b : bitmaps)
            destroy_bitmap(b);
        destroy_sample(sample);
    }
    DATAFILE *data() { return objects.data(); }
};

} // namespace

// The key and default columns of the tables under HEADING in a Markdown file
// ("| key, key | default, default | ..."): one pair per key.
static std::vector<std::pair<std::string, std::string>> settings_documented(const char *path, const char *heading)
{
    std::ifstream page(path);
    EXPECT_TRUE(page) << path;
    auto split = [](const std::string &cell) {
        std::vector<std::string> parts;
        std::stringstream in(cell);
        std::string part;
        while (std::getline(in, part, ',')) {
            part.erase(0, part.find_first_not_of(" "));
            part.erase(part.find_last_not_of(" ") + 1);
            parts.push_back(part);
        }
        return parts;
    };
    std::vector<std::pair<std::string, std::string>> documented; // key, default
    std::string line;
    bool in_section = false;
    while (std::getline(page, line)) {
        if (line.compare(0, 3, "## ") == 0)
            in_section = line == heading;
        if (!in_section || line.compare(0, 2, "| ") != 0)
            continue;
        size_t second = line.find('|', 2), third = line.find('|', second + 1);
        if (second == std::string::npos || third == std::string::npos)
            continue;
        std::vector<std::string> keys = split(line.substr(2, second - 2));
        std::vector<std::string> defaults = split(line.substr(second + 1, third - second - 1));
        for (size_t k = 0; k < keys.size(); k++)
            documented.push_back({keys[k], defaults.size() == keys.size() ? defaults[k] : defaults[0]});
    }
    return documented;
}

// docs/configuration.md's table of settings and the game's table give every key the same
// default; the README's short table gives the keys it names the same defaults too.
TEST(SettingsTable, TheDocumentedTablesGiveEveryKeyItsDefault)
{
    auto full = settings_documented(QUARRIX_SOURCE_DIR "/docs/configuration.md", "## Settings");
    auto brief = settings_documented(QUARRIX_SOURCE_DIR "/README.md", "## Settings");
    int in_brief = 0;
    for (int id = 0; id < SETTING_COUNT; id++) {
        const setting_row &row = setting_row_of((setting_id)id);
        SCOPED_TRACE(row.key);
        int found = 0;
        for (const auto &d : full) {
            if (d.first != row.key)
                continue;
            found++;
            EXPECT_EQ(d.second, std::to_string(row.fallback));
        }
        EXPECT_EQ(found, 1);
        for (const auto &d : brief) {
            if (d.first != row.key)
                continue;
            in_brief++;
            EXPECT_EQ(d.second, std::to_string(row.fallback)) << "README.md";
        }
    }
    EXPECT_GT(in_brief, 0) << "the README's settings table names no setting";
}

TEST(Datafiles, CheckNamesTheFirstBadObject)
{
    struct {
        std::initializer_list<int> sizes;
        int bad;
        const char *why;
    } cases[] = {
        {{32, 32, 32}, -1, ""},
        {{32, 32, 32, 0}, -1, ""}, // objects beyond the needed ones are not looked at
        {{32, 32}, 2, "holds 2 objects, 3 needed"},
        {{}, 0, "holds 0 objects, 3 needed"},
        {{32, 0, 32}, 1, "object 1 is not a bitmap"},
        {{32, 32, 16}, 2, "object 2 is 16x16, not 32x32"},
    };
    for (const auto &c : cases) {
        fake_datafile f(c.sizes);
        char why[128] = "";
        EXPECT_EQ(check_datafile(f.data(), 3, 32, 32, why, sizeof why), c.bad);
        EXPECT_STREQ(why, c.why);
    }
    // Size 0 accepts bitmaps of any size.
    fake_datafile mixed({120, 64});
    char why[128] = "";
    EXPECT_EQ(check_datafile(mixed.data(), 2, 0, 0, why, sizeof why), -1);
    EXPECT_EQ(datafile_count(nullptr), 0);
}

TEST(Datafiles, GameSampleOnlyReturnsSamplesThatExist)
{
    fake_datafile f({0, 32, 0});
    DATAFILE *saved = sample_data;
    bool saved_sound = sound_enabled;
    sample_data = f.data();
    sound_enabled = true;
    EXPECT_EQ(game_sample(0), f.sample);
    EXPECT_EQ(game_sample(2), f.sample);
    EXPECT_EQ(game_sample(1), nullptr) << "a bitmap is not a sample";
    EXPECT_EQ(game_sample(3), nullptr) << "beyond the last object";
    EXPECT_EQ(game_sample(11), nullptr);
    EXPECT_EQ(game_sample(-1), nullptr);
    sound_enabled = false;
    EXPECT_EQ(game_sample(0), nullptr) << "sound off";
    sample_data = nullptr;
    sound_enabled = true;
    EXPECT_EQ(game_sample(0), nullptr) << "no samples loaded";
    sample_data = saved;
    sound_enabled = saved_sound;
}
