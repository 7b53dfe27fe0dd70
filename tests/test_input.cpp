// Player input: keys set by name in quarrix.cfg (taken or refused), and keys and pads turned into input bytes.
#include <gtest/gtest.h>

#include <string>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "support.h"

namespace {

class Bindings : public TempDirTest {
protected:
    void TearDown() override
    {
        configure("");
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = 0;
        TempDirTest::TearDown();
    }

    // Loads a configuration of these lines; the refusal's text, or "" when taken.
    std::string configure(const std::string &lines)
    {
        write_file("quarrix.cfg", lines);
        load_config();
        char why[256] = "";
        return load_bindings(why, sizeof why) == 0 ? "" : why;
    }

    // The input byte of a player while exactly these keys are held.
    static uint8_t input_with(int player, std::initializer_list<int> held)
    {
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = 0;
        for (int k : held)
            key[k] = 1;
        return read_player_keys(player);
    }
};

TEST_F(Bindings, LinesAreTakenOrRefusedNamingTheirLine)
{
    const struct {
        const char *lines;
        const char *refusal; // "" when taken
    } cases[] = {
        {"", ""},
        {"red_fire = LSHIFT\nred_hold = lcontrol\n", ""},
        {"red_fire = RSHIFT\nblue_fire = LSHIFT\n", ""}, // a swap sets both
        {"red_fire =\n", ""},                            // empty: the default
        {"[other]\nred_fire = UP\n", ""},               // another section is not read
        {"# keys\nred_fire = LSHFT\n",
         "quarrix.cfg line 2: red_fire = LSHFT: no key is named LSHFT "
         "(docs/configuration.md lists the key names)."},
        {"key_louder = KEY_F8\n",
         "quarrix.cfg line 1: key_louder = KEY_F8: no key is named KEY_F8 "
         "(docs/configuration.md lists the key names)."},
        {"red_fire = UP\n",
         "quarrix.cfg line 1: red_fire = UP: UP is the key of blue_forward already (by default)."},
        {"red_light = SPACE\nwidth = 640\nblue_light = space\n",
         "quarrix.cfg line 3: blue_light = space: SPACE is the key of red_light already (on line 1)."},
        {"blue_fire = LSHIFT\n",
         "quarrix.cfg line 1: blue_fire = LSHIFT: LSHIFT is the key of red_fire already (by default)."},
        {"key_quieter = F12\n",
         "quarrix.cfg line 1: key_quieter = F12: F12 is the key of key_screenshot already (by default)."},
        // The key that quits must be one that ordinary keyboards have; other keys may be any.
        {"key_quit = Q\n", ""},
        {"key_quit = pause\nkey_pause = P\n", ""},
        {"red_fire = UNKNOWN8\nblue_fire = KANJI\n", ""},
        {"key_quit = UNKNOWN8\n",
         "quarrix.cfg line 1: key_quit = UNKNOWN8: ordinary keyboards have no UNKNOWN8 key, and the key that "
         "quits must be one they have (docs/configuration.md lists them)."},
        {"width = 640\nkey_quit = abnt_c1\n",
         "quarrix.cfg line 2: key_quit = abnt_c1: ordinary keyboards have no ABNT_C1 key, and the key that "
         "quits must be one they have (docs/configuration.md lists them)."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(configure(c.lines), c.refusal) << c.lines;

    // A refused file changes no key.
    ASSERT_EQ(configure("red_fire = SPACE\n"), "");
    EXPECT_NE(configure("red_fire = X\nblue_fire = X\n"), "");
    EXPECT_EQ(action_key(ACTION_RED_FIRE), KEY_SPACE);
    for (int k = 1; k < KEY_MAX; k++)
        EXPECT_EQ(key_by_name(key_name(k)), k) << k;

    // Every key of another keyboard is refused as the quit key, every other key of the library taken.
    for (int k = 1; k < KEY_MAX; k++) {
        std::string name = key_name(k);
        bool foreign = k >= KEY_ABNT_C1 && k <= KEY_UNKNOWN8;
        // The key's own action moves to another key, so that no other binding stands in the way.
        std::string lines = "key_quit = " + name + "\n";
        for (int a = 0; a < ACTION_COUNT; a++)
            if (a != ACTION_QUIT && action_default_key(a) == k)
                lines += std::string(action_setting(a)) + " = ESC\n";
        EXPECT_EQ(configure(lines).empty(), !foreign) << name;
    }
}

TEST_F(Bindings, RemappedKeysFeedTheSameInputByte)
{
    // The default layout: right Shift and Ctrl also set the left ones, so red reads them only
    // while blue's are up.
    EXPECT_EQ(input_with(0, {KEY_W, KEY_A, KEY_LSHIFT, KEY_LCONTROL}),
              CONTROL_FORWARD | CONTROL_GUN_ANTICLOCKWISE | CONTROL_FIRE | INPUT_HOLD);
    EXPECT_EQ(input_with(0, {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL}), 0);
    EXPECT_EQ(input_with(1, {KEY_RSHIFT, KEY_RCONTROL, KEY_SLASH}), CONTROL_FIRE | INPUT_HOLD | CONTROL_LIGHT);

    ASSERT_EQ(configure("blue_forward = I\nblue_reverse = K\nblue_left = J\nblue_right = L\n"
                        "blue_fire = SPACE\nblue_light = U\nblue_hold = O\n"),
              "");
    EXPECT_EQ(input_with(1, {KEY_I, KEY_L, KEY_SPACE, KEY_O}),
              CONTROL_FORWARD | CONTROL_GUN_CLOCKWISE | CONTROL_FIRE | INPUT_HOLD);
    EXPECT_EQ(input_with(1, {KEY_UP, KEY_RSHIFT}), 0);
    // No one holds the right Shift and Ctrl now: red's left ones are read whatever the library reports.
    EXPECT_EQ(input_with(0, {KEY_LSHIFT, KEY_RSHIFT, KEY_LCONTROL, KEY_RCONTROL}), CONTROL_FIRE | INPUT_HOLD);
}

TEST(Pads, StatesGiveTheInputBitsOfTheirStickAndButtons)
{
    const pad_buttons buttons = {0, 1, 5};
    const struct {
        int x, y;
        uint32_t held;
        uint8_t bits;
    } cases[] = {
        {0, 0, 0, 0},
        {63, -63, 0, 0}, // less than half way: nothing
        {0, -64, 0, CONTROL_FORWARD},
        {0, 128, 0, CONTROL_REVERSE},
        {-128, 0, 0, CONTROL_GUN_ANTICLOCKWISE},
        {100, -100, 0, CONTROL_GUN_CLOCKWISE | CONTROL_FORWARD},
        {0, 0, 1u << 0, CONTROL_FIRE},
        {0, 0, 1u << 1, CONTROL_LIGHT},
        {0, 0, 1u << 5, INPUT_HOLD},
        {0, 0, 1u << 2 | 1u << 31, 0}, // unbound buttons
        {-70, 70, 0x23, CONTROL_GUN_ANTICLOCKWISE | CONTROL_REVERSE | CONTROL_FIRE | CONTROL_LIGHT | INPUT_HOLD},
    };
    for (const auto &c : cases) {
        pad_state s = {c.x, c.y, c.held};
        EXPECT_EQ(pad_input_bits(&s, &buttons), c.bits) << c.x << "," << c.y << " buttons " << c.held;
    }
    // A button number beyond the library's 32 is never held.
    const pad_buttons far = {32, -1, 99};
    pad_state all = {0, 0, 0xFFFFFFFFu};
    EXPECT_EQ(pad_input_bits(&all, &far), 0);
}

} // namespace
