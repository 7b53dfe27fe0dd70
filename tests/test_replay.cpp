// Replays: pictures and sound leave the game's random numbers alone; damage is named by its tick.
#include <gtest/gtest.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "draw/draw_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "replay/replay_local.h"
#include "support.h"

namespace {

// First in this program: the dissolve pattern is made on the first use of its blender.
TEST(ReplayDeterminism, PicturesAndSoundTakeNothingFromTheGamesRandomNumbers)
{
    srand(9);
    int expected = rand();
    srand(9);
    BITMAP *frames[4] = {};
    ASSERT_EQ(make_fire_frames(frames, 4, 32, 32, 4, 8, 4, nullptr), 0);
    set_dissolve_blender(0, 0, 0, 128);
    EXPECT_EQ(rand(), expected) << "the fire frames or the dissolve pattern drew from rand()";
    for (BITMAP *f : frames)
        destroy_bitmap(f);

    // An explosion on water hisses when sound is on; the match must not notice.
    uint64_t digest[2];
    int next[2];
    for (int sound = 0; sound < 2; sound++) {
        make_test_world(10, 10, TERRAIN_WATER);
        sound_enabled = sound;
        srand(4);
        spawn_explosion(160, 160, 0, 0, -1, -1);
        simulate_tick(12);
        digest[sound] = hash_world();
        next[sound] = rand();
        free_test_world();
    }
    EXPECT_EQ(digest[0], digest[1]);
    EXPECT_EQ(next[0], next[1]) << "the hiss drew from rand() only with sound on";
}

// Player 0 drives and fires, player 1 turns with the hull held.
uint8_t test_keys(int player, uint32_t tick)
{
    if (player == 0)
        return (tick <= 40 ? CONTROL_FORWARD : 0) | (tick >= 20 && tick <= 25 ? CONTROL_FIRE : 0);
    return tick >= 10 && tick <= 70 ? CONTROL_GUN_CLOCKWISE | INPUT_HOLD : 0;
}

class ReplayFileTest : public TempDirTest {
protected:
    // --verify on bytes written to a file: its status, standard output and error.
    int verify(const std::string &bytes, std::string *out, std::string *err)
    {
        write_file("r.qrx", bytes);
        FILE *o = tmpfile(), *e = tmpfile();
        int status = replay_verify_file("r.qrx", o, e);
        *out = contents(o);
        *err = contents(e);
        return status;
    }

    static std::string contents(FILE *f)
    {
        std::string s;
        rewind(f);
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
};

uint32_t get32(const std::string &b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | (unsigned char)b[at + i];
    return v;
}

void put32(std::string *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (char)(v >> 8 * i);
}

size_t header_end(const std::string &b)
{
    size_t settings = get32(b, 12);
    return 16 + settings + 4 + get32(b, 16 + settings) + 4;
}

// Where block k (30 ticks each) starts.
size_t block_at(const std::string &b, int k)
{
    return header_end(b) + k * (1 + 2 * REPLAY_BLOCK_TICKS + 8 + 4);
}

// The check of a block as the writer makes it: its first tick's number, then its bytes.
void recheck_block(std::string *b, int k)
{
    size_t at = block_at(*b, k), length = 1 + 2 * REPLAY_BLOCK_TICKS + 8;
    unsigned char first[4] = {(unsigned char)(30 * k), 0, 0, 0};
    put32(b, at + length, replay_crc32(replay_crc32(0, first, 4), b->data() + at, length));
}

TEST_F(ReplayFileTest, ARecordingVerifiesAndEachDamageIsNamedWithItsTick)
{
    match_setup setup;
    setup.seed = 7;
    setup.map_size = 16;
    std::string error;
    ASSERT_TRUE(replay_record_headless("good.qrx", setup, 75, test_keys, &error)) << error;
    const std::string good = read_file("good.qrx");

    std::string out, err;
    ASSERT_EQ(verify(good, &out, &err), 0) << err;
    EXPECT_NE(out.find("r.qrx: 75 ticks"), std::string::npos) << out;
    EXPECT_NE(out.find("ticks per second; 3 of 3 world checks matched"), std::string::npos) << out;

    std::string new_version = good;
    put32(&new_version, 8, REPLAY_VERSION + 1);

    std::string flipped_header = good;
    flipped_header[20] ^= 1;

    // Tick 45 is the 15th of the second block.
    std::string flipped_input = good;
    flipped_input[block_at(good, 1) + 1 + 2 * 14] ^= CONTROL_FIRE;

    // A key bit no game knows in the blue player's byte of tick 45, with a block check that fits.
    std::string unknown_key = good;
    int unknown_bit = 1;
    while (unknown_bit & INPUT_BITS)
        unknown_bit <<= 1;
    ASSERT_LT(unknown_bit, 0x100);
    unknown_key[block_at(good, 1) + 1 + 2 * 14 + 1] |= (char)unknown_bit;
    recheck_block(&unknown_key, 1);

    std::string wrong_digest = good;
    wrong_digest[block_at(good, 1) + 1 + 2 * REPLAY_BLOCK_TICKS] ^= 1;
    recheck_block(&wrong_digest, 1);

    // A setting of a later version, with a header check that fits it: a
    // version 1 recording holds no goal.
    std::string unknown = good;
    size_t settings = get32(good, 12);
    unknown.insert(16 + settings, "goal 3\n");
    put32(&unknown, 12, settings + 7);
    size_t check_at = header_end(unknown) - 4;
    put32(&unknown, check_at, replay_crc32(0, unknown.data(), check_at));

    const struct {
        const char *what;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"not a recording", "QUARRIX!", "r.qrx is not a Quarrix recording."},
        {"another version", new_version,
         "r.qrx is of format version 3; this game plays versions 1 to 2 only."},
        {"a flipped header byte", flipped_header, "r.qrx is damaged: its header fails its check."},
        {"an unknown setting", unknown,
         "holds the setting \"goal\", which this game does not know."},
        {"cut in the second block", good.substr(0, block_at(good, 1) + 20),
         "r.qrx is cut short at tick 31."},
        {"cut after two blocks", good.substr(0, block_at(good, 2)),
         "r.qrx ends after tick 60 without its end mark"},
        {"a flipped input byte", flipped_input,
         "r.qrx is damaged at tick 31: the record of ticks 31 to 60 fails its check."},
        {"an unknown key of the blue player", unknown_key,
         "r.qrx is damaged at tick 45: the blue player's input holds keys this game does not know."},
        {"a wrong world digest", wrong_digest,
         "went another way at tick 60: the world differs from the recording there (it was the "
         "same at tick 30)."},
        {"a byte after the end mark", good + "x", "r.qrx is damaged after tick 75: bytes follow its end mark."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verify(c.bytes, &out, &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// A match with a goal is written as version 2 with its goal and plays back with it; an
// endless one stays version 1, byte for byte as before goals.
TEST_F(ReplayFileTest, AGoalIsRecordedAsVersionTwoAndAnEndlessMatchStaysVersionOne)
{
    match_setup setup;
    setup.seed = 9;
    setup.map_size = 16;
    std::string error;
    const struct {
        int goal, kills, minutes;
        uint32_t version;
        const char *line;
    } cases[] = {
        {GOAL_ENDLESS, 5, 10, 1, nullptr},
        {GOAL_KILLS, 3, 10, 2, "goal 2 3 10\n"},
        {GOAL_TIME, 5, 1, 2, "goal 3 5 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.goal);
        setup.goal.goal = c.goal;
        setup.goal.kills = c.kills;
        setup.goal.minutes = c.minutes;
        ASSERT_TRUE(replay_record_headless("g.qrx", setup, 40, test_keys, &error)) << error;
        std::string bytes = read_file("g.qrx");
        EXPECT_EQ(get32(bytes, 8), c.version);
        EXPECT_EQ(bytes.find("goal ") != std::string::npos, c.line != nullptr);
        if (c.line) {
            EXPECT_NE(bytes.find(c.line), std::string::npos);
        }
        replay_data r;
        ASSERT_TRUE(replay_read("g.qrx", &r, &error)) << error;
        EXPECT_EQ(r.setup.goal.goal, c.goal);
        EXPECT_EQ(r.setup.goal.kills, c.kills);
        EXPECT_EQ(r.setup.goal.minutes, c.minutes);
        std::string out, err;
        EXPECT_EQ(verify(bytes, &out, &err), 0) << err;
    }
    goal_set(goal_settings());
}

// Seconds taken by replay_read of PATH, its message in error.
double timed_read(const char *path, std::string *error)
{
    replay_data r;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(replay_read(path, &r, error)) << path;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/*
 * Only regular files are read as recordings, and whatever a file's size,
 * what is wrong with it is found from its first bytes: a device that never
 * ends, a FIFO no one writes to, a directory and large files that are no
 * recording, or claim more than they hold, are refused within a second.
 */
TEST_F(ReplayFileTest, OnlyRegularFilesAreReadAndABadFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo("fifo.qrx", 0644), 0);
    ASSERT_EQ(mkdir("dir.qrx", 0755), 0);
    // Sparse files: large on the disk's books, nothing written.
    auto sparse = [](const char *name, const std::string &start, off_t size) {
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, start.data(), start.size()), (ssize_t)start.size());
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    };
    std::string mark = std::string("QUARRIXR") + std::string("\1\0\0\0", 4);
    sparse("zeros.qrx", "", 1LL << 30);
    sparse("huge.qrx", mark, 1LL << 30);
    // A header that announces a map image of 60 MB in a file of 100 bytes.
    std::string claims = mark + std::string("\0\0\0\0", 4) + std::string("\0\0\xC0\3", 4);
    sparse("claims.qrx", claims, 100);

    const struct {
        const char *path, *message;
    } cases[] = {
        {"/dev/zero", "Cannot read the recording /dev/zero: not a regular file but a device."},
        {"fifo.qrx", "Cannot read the recording fifo.qrx: not a regular file but a FIFO."},
        {"dir.qrx", "Cannot read the recording dir.qrx: not a regular file but a directory."},
        {"missing.qrx", "Cannot read the recording missing.qrx: No such file or directory."},
        {"zeros.qrx", "zeros.qrx is not a Quarrix recording."},
        {"huge.qrx", "The recording huge.qrx is far larger than any recording can be."},
        {"claims.qrx", "The recording claims.qrx is cut short in its header."},
    };
    for (const auto &c : cases) {
        std::string error;
        double seconds = timed_read(c.path, &error);
        EXPECT_EQ(error, c.message) << c.path;
        EXPECT_LT(seconds, 1.0) << c.path;
    }
}

jmp_buf fatal_return;
std::string fatal_text;

void catch_fatal(exit_kind, const char *message)
{
    fatal_text = message;
    longjmp(fatal_return, 1);
}

// A damaged map image inside a recording is named by the recording, not by the copy it is loaded from.
TEST_F(ReplayFileTest, ABadMapImageInsideARecordingIsNamedByTheRecording)
{
    std::string settings = "seed 1\nmap image\nmapformat bmp\nbuildabase 1\nlighting 0\nambient 128 128 128\n";
    std::string image = "BM\x40\0\0\0 this is no picture";
    std::string bytes = std::string("QUARRIXR") + std::string("\1\0\0\0", 4) + std::string(4, '\0') + settings +
                        std::string(4, '\0') + image + std::string(4, '\0');
    put32(&bytes, 12, settings.size());
    put32(&bytes, 16 + settings.size(), image.size());
    size_t check_at = bytes.size() - 4;
    put32(&bytes, check_at, replay_crc32(0, bytes.data(), check_at));
    std::string end_mark(9, '\0');
    unsigned char first[4] = {0, 0, 0, 0};
    put32(&end_mark, 5, replay_crc32(replay_crc32(0, first, 4), end_mark.data(), 5));
    write_file("demo.qrx", bytes + end_mark);

    replay_data r;
    std::string error;
    ASSERT_TRUE(replay_read("demo.qrx", &r, &error)) << error;
    fatal_text.clear();
    set_fatal_exit_hook(catch_fatal);
    if (setjmp(fatal_return) == 0)
        begin_match(r.setup);
    set_fatal_exit_hook(nullptr);
    EXPECT_EQ(fatal_text.rfind("The map image inside demo.qrx ", 0), 0u) << fatal_text;
}

/*
 * A recording is put in place only over a regular file or nothing: a
 * target that turned into a directory or a FIFO while the match ran stays
 * as it is, and the temporary file with the ticks written keeps its name.
 * A name that stands for a link to a file replaces that file.
 */
TEST_F(ReplayFileTest, ARecordingReplacesOnlyARegularFileOrNothing)
{
    for (const char *turned_into : {"nothing", "file", "directory", "fifo"}) {
        SCOPED_TRACE(turned_into);
        staged_file f;
        char why[512] = "";
        int fd = stage_file("out.qrx", &f, why, sizeof why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_EQ(std::string(f.temp).rfind("out.qrx.", 0), 0u) << f.temp;
        EXPECT_EQ(std::string(f.temp).substr(strlen(f.temp) - 5), ".part") << f.temp;
        ASSERT_EQ(write(fd, "whole", 5), 5);
        close(fd);
        std::string what = turned_into;
        if (what == "file") {
            write_file("out.qrx", "older");
        } else if (what == "directory") {
            ASSERT_EQ(mkdir("out.qrx", 0755), 0);
        } else if (what == "fifo") {
            ASSERT_EQ(mkfifo("out.qrx", 0644), 0);
        }
        int result = publish_staged_file(&f, why, sizeof why);
        struct stat st;
        ASSERT_EQ(lstat("out.qrx", &st), 0);
        if (what == "nothing" || what == "file") {
            EXPECT_EQ(result, 0) << why;
            EXPECT_EQ(read_file("out.qrx"), "whole");
            EXPECT_NE(access(f.temp, F_OK), 0) << "the temporary file stayed";
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(S_ISDIR(st.st_mode), what == "directory");
            EXPECT_EQ(S_ISFIFO(st.st_mode), what == "fifo");
            EXPECT_EQ(read_file(f.temp), "whole");
            EXPECT_NE(std::string(why).find("out.qrx is now a"), std::string::npos) << why;
            remove(f.temp);
        }
        remove("out.qrx");
    }

    // Through a link: the file it points to is replaced, the link stays; a link to nothing is refused.
    write_file("real.qrx", "older");
    ASSERT_EQ(symlink("real.qrx", "link.qrx"), 0);
    ASSERT_EQ(symlink("nowhere.qrx", "dangling.qrx"), 0);
    staged_file f;
    char why[512] = "";
    int fd = stage_file("link.qrx", &f, why, sizeof why);
    ASSERT_GE(fd, 0) << why;
    ASSERT_EQ(write(fd, "newer", 5), 5);
    close(fd);
    ASSERT_EQ(publish_staged_file(&f, why, sizeof why), 0) << why;
    EXPECT_EQ(read_file("real.qrx"), "newer");
    char target[64] = "";
    ASSERT_GT(readlink("link.qrx", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "real.qrx");
    EXPECT_EQ(stage_file("dangling.qrx", &f, why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("a symbolic link to nothing"), std::string::npos) << why;
    EXPECT_EQ(access("nowhere.qrx", F_OK), -1);
}

} // namespace
