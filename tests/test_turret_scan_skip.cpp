// Turret scans that skip their beam walk: long matches with and without the skip must play the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// What a scan's result steers, tick by tick: every turret's beam and gun,
// its life and side, the shells it fires, and the tanks.
uint64_t world_digest()
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void *p, size_t n) {
        for (size_t i = 0; i < n; i++)
            h = (h ^ ((const unsigned char *)p)[i]) * 1099511628211ull;
    };
    for (int i = 0; i < turret_count; i++) {
        const turret &t = turrets[i];
        mix(&t.alive, sizeof t.alive);
        if (!t.alive)
            continue;
        mix(&t.scan_angle, sizeof t.scan_angle);
        mix(&t.gun_angle, sizeof t.gun_angle);
        mix(&t.reload, sizeof t.reload);
        mix(&t.hp, sizeof t.hp);
        mix(&t.side_a, sizeof t.side_a);
        mix(&t.side_b, sizeof t.side_b);
        mix(&t.build_link, sizeof t.build_link);
    }
    for (const shell &s : shells)
        if (s.active) {
            mix(&s.x, sizeof s.x);
            mix(&s.y, sizeof s.y);
        }
    for (const tank &t : tanks) {
        mix(&t.x, sizeof t.x);
        mix(&t.y, sizeof t.y);
        mix(&t.strength, sizeof t.strength);
    }
    return h;
}

struct run {
    std::vector<uint64_t> digests;
    long scans = 0, skipped = 0;
};

// A generated match played by the computer for the given ticks, with the
// skip's distances set (0: the game's own).
run play(int side, int seed, int ticks, float reach, float beam_width = 0)
{
    char config[128];
    snprintf(config, sizeof config, "randommapsize = %d\nrandom_variety = 6\nbuildabase = 1\n", side);
    start_generated_match(config, seed);
    set_scan_skip(reach, beam_width);
    run r;
    long skipped_before = turret_scans_skipped();
    for (int n = 0; n < ticks; n++) {
        for (int i = 0; i < turret_count; i++)
            r.scans += turrets[i].alive && turrets[i].progress == 100;
        simulate_tick();
        r.digests.push_back(world_digest());
    }
    r.skipped = turret_scans_skipped() - skipped_before;
    free_test_world();
    return r;
}

// The tick where two runs first part, or -1.
int first_difference(const run &a, const run &b)
{
    for (size_t i = 0; i < a.digests.size() && i < b.digests.size(); i++)
        if (a.digests[i] != b.digests[i])
            return (int)i;
    return -1;
}

TEST(TurretScanSkip, MatchesPlayTheSameWithAndWithoutTheSkip)
{
    const float normal = 0, never = 1e9f, too_short = 150.0f;
    struct Case {
        int side, seed, ticks;
    } cases[] = {{50, 3, 12000}, {200, 4, 4000}, {200, 9, 4000}};
    bool short_reach_caught = false, thin_beam_caught = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << " seed " << c.seed);
        run skipping = play(c.side, c.seed, c.ticks, normal);
        run walking = play(c.side, c.seed, c.ticks, never);
        EXPECT_EQ(first_difference(skipping, walking), -1);
        EXPECT_EQ(walking.skipped, 0);
        EXPECT_GT(skipping.skipped, skipping.scans / 4) << "few scans were skipped";
        printf("%d x %d seed %d: %ld of %ld scans skipped\n", c.side, c.side, c.seed, skipping.skipped,
               skipping.scans);
        // The same comparison sees a skip that reaches too short or takes
        // the beam too thin.
        short_reach_caught |= first_difference(play(c.side, c.seed, c.ticks, too_short), walking) >= 0;
        thin_beam_caught |= first_difference(play(c.side, c.seed, c.ticks, normal, 4.0f), walking) >= 0;
    }
    EXPECT_TRUE(short_reach_caught) << "a skip reaching only 150 px was never caught";
    EXPECT_TRUE(thin_beam_caught) << "a beam taken as 4 px wide was never caught";
    set_scan_skip(0, 0);
}

} // namespace
