// Test support: every unit-test program starts Allegro headless, 16-bit, no display, no timer.
#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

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

const ::testing::Environment *const allegro_env =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

void use_screen_layout16()
{
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
}

void use_screen_layout15()
{
    _rgb_r_shift_15 = 10;
    _rgb_g_shift_15 = 5;
    _rgb_b_shift_15 = 0;
}

rgb8 colour_of(int depth, int colour)
{
    return {getr_depth(depth, colour), getg_depth(depth, colour), getb_depth(depth, colour)};
}

const char *data_dir()
{
    static const char *dir = QUARRIX_DATA_DIR;
    return dir;
}
