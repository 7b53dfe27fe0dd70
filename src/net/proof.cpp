// The proof run: two short headless matches whose last world digests stand for this build's game.
#include "net/net_local.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "replay/replay.h"
#include "system/system.h"

/*
 * Two programs may play together only if every tick of theirs gives the
 * same world.  Before play each runs the same two matches, made here from
 * fixed seeds and a fixed script of keys (a generated map with base
 * building, a player driving, turning, firing and lighting while the
 * computer drives the other tank; then a smaller map of two computer
 * tanks without base building), and sends the digest of the worlds they
 * end with.  A change of any rule, of the map generator or of the random
 * sequence shows in it.  The matches run like --verify: headless, without
 * lighting or sound, a tenth of a second or so; the settings come back,
 * and the next match's begin_match starts its world afresh.
 */

#define PROOF_TICKS_KEYS 1500
#define PROOF_TICKS_COMPUTER 1200

// Player 0 holds a few keys in spells; player 1 never does, so the computer drives it.
static uint8_t proof_keys(int player, uint32_t tick)
{
    if (player != 0 || tick >= 720)
        return 0;
    static const uint8_t spells[] = {
        CONTROL_FORWARD, CONTROL_FORWARD | CONTROL_GUN_CLOCKWISE, CONTROL_FIRE,
        CONTROL_FORWARD | INPUT_HOLD | CONTROL_GUN_ANTICLOCKWISE, CONTROL_LIGHT,
        CONTROL_REVERSE | CONTROL_FIRE, CONTROL_FORWARD | CONTROL_FIRE, 0,
        CONTROL_GUN_ANTICLOCKWISE | CONTROL_FIRE,
    };
    return spells[(tick / 80) % sizeof spells];
}

static uint64_t run(const match_setup &setup, uint32_t ticks, bool keys)
{
    replay_data r;
    r.setup = setup;
    r.ticks = ticks;
    r.complete = true;
    r.inputs.resize(2 * (size_t)ticks);
    for (uint32_t t = 0; keys && t < ticks; t++)
        for (int p = 0; p < 2; p++)
            r.inputs[2 * t + p] = proof_keys(p, t);
    replay_verdict v;
    replay_verify(r, "the proof run", &v);
    return hash_world() ^ (uint64_t)v.ticks_run << 32;
}

uint64_t net_proof()
{
    // The run uses the game's own settings and pools; the settings come back, the world does not.
    bool sound = sound_enabled, lighting = lighting_enabled;
    bool base = base_building_on();
    goal_settings goal = goal_current();

    match_setup keys;
    keys.seed = 20240601;
    keys.map_size = 32;
    keys.variety = 6;
    keys.base_building = true;
    match_setup computer;
    computer.seed = 7;
    computer.map_size = 20;
    computer.variety = 14;
    computer.base_building = false;

    uint64_t proof = run(keys, PROOF_TICKS_KEYS, true);
    proof = proof * 1099511628211ull ^ run(computer, PROOF_TICKS_COMPUTER, false);

    sound_enabled = sound;
    lighting_enabled = lighting;
    set_base_building(base);
    goal_set(goal);
    tick_count = 0;
    return proof;
}
