// Replays: pictures and sound leave the game's random numbers alone; damage is named by its tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "draw/draw.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "main/main.h"
#include "system/system.h"
#include "map/map.h"
#include "replay/replay.h"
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
        {"a wrong world digest", wrong_digest,
         "went another way at tick 60: the world differs from the recording there (it was the "
         "same at tick 30)."},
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

} // namespace
