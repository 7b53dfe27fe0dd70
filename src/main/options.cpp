// The options: a table of rows, each a setting or a key with its limits and when a change takes effect.
#include "main/main_local.h"
#include "system/system.h"
#include "engine/engine.h"
#include "game/game.h"
#include "match/match.h"

#include <cstdio>
#include <string>

/*
 * Every setting a player changes in the options screen is a row of one
 * table: its label, its kind (a number within the setting's limits, a flag,
 * a choice of named values, or a key), and when a change takes effect.  A
 * change goes through set_option: it is checked (a key another action has is
 * refused with the reason), kept in the settings' values, handed to its
 * subsystem at once where that can be done in the middle of a match (the
 * volume, gamma, the frame cap, keys, pad buttons), and written into
 * quarrix.cfg by the safe writer with every other line kept.  The
 * settings of a match (goal, base building, the map's size, variety and
 * seed) are noted and taken into the set-up of the next match that begins
 * (take_match_changes); those read only when the program starts wait for
 * the next start.  The screen itself (options_screen.cpp) only draws the
 * table and turns presses into set_option calls.
 */

static const char *const scale_names[] = {"fit the desktop", "1", "2", "3", "4"};
static const char *const goal_names[] = {"none (endless)", "hold every turret", "destroy the tank",
                                         "larger total in time"};
static const char *const map_names[] = {"an image file", "generated"};
static const char *const pad_names[] = {"none", "0", "1", "2", "3", "4", "5", "6", "7"};

#define NUMBER(label, id, step, when, hint) {OPTION_NUMBER, label, id, step, when, nullptr, hint}
#define FLAG(label, id, when, hint) {OPTION_FLAG, label, id, 1, when, nullptr, hint}
#define CHOICE(label, id, names, when, hint) {OPTION_CHOICE, label, id, 1, when, names, hint}
#define KEY(label, action) {OPTION_KEY, label, action, 0, WHEN_AT_ONCE, nullptr, nullptr}
#define HEADING(label) {OPTION_HEADING, label, 0, 0, WHEN_AT_ONCE, nullptr, nullptr}

static const option_row rows[] = {
    HEADING("Sound and picture"),
    NUMBER("Volume", SETTING_VOLUME, 8, WHEN_AT_ONCE, "0 silent"),
    NUMBER("Gamma", SETTING_GAMMA, 4, WHEN_AT_ONCE, "lower: brighter"),
    FLAG("Frame cap", SETTING_FRAME_CAP, WHEN_AT_ONCE, "one frame a tick"),
    CHOICE("Scale", SETTING_SCALE, scale_names, WHEN_NEXT_START, nullptr),
    FLAG("Full screen", SETTING_FULLSCREEN, WHEN_NEXT_START, nullptr),
    FLAG("Sound", SETTING_SOUND, WHEN_NEXT_START, nullptr),
    FLAG("Lighting", SETTING_LIGHTING, WHEN_NEXT_START, "off: no time of day"),
    FLAG("Intro", SETTING_INTRO, WHEN_NEXT_START, nullptr),
    // The look and the palette are fixed when the tiles and the light sprites are made.
    FLAG("Clear look", SETTING_LOOK, WHEN_NEXT_START, "smooth light"),
    FLAG("Second palette", SETTING_PALETTE, WHEN_NEXT_START, "colour-blind safe"),

    HEADING("Match"),
    CHOICE("Goal", SETTING_MATCH_GOAL, goal_names, WHEN_NEXT_MATCH, nullptr),
    NUMBER("Kills to win", SETTING_GOAL_KILLS, 1, WHEN_NEXT_MATCH, nullptr),
    NUMBER("Minutes to play", SETTING_GOAL_MINUTES, 1, WHEN_NEXT_MATCH, nullptr),
    FLAG("Base building", SETTING_BUILDABASE, WHEN_NEXT_MATCH, nullptr),
    CHOICE("Map", SETTING_RANDOMMAP, map_names, WHEN_NEXT_START, nullptr),
    NUMBER("Map size (tiles)", SETTING_RANDOMMAPSIZE, 5, WHEN_NEXT_MATCH, nullptr),
    NUMBER("Map variety", SETTING_RANDOM_VARIETY, 1, WHEN_NEXT_MATCH, nullptr),
    NUMBER("Map seed", SETTING_SEED, 1, WHEN_NEXT_MATCH, "0: new"),

    HEADING("Gamepads"),
    CHOICE("Red pad", SETTING_RED_JOYSTICK, pad_names, WHEN_NEXT_START, nullptr),
    NUMBER("Red pad fire", SETTING_RED_PAD_FIRE, 1, WHEN_AT_ONCE, nullptr),
    NUMBER("Red pad light", SETTING_RED_PAD_LIGHT, 1, WHEN_AT_ONCE, nullptr),
    NUMBER("Red pad hold", SETTING_RED_PAD_HOLD, 1, WHEN_AT_ONCE, nullptr),
    CHOICE("Blue pad", SETTING_BLUE_JOYSTICK, pad_names, WHEN_NEXT_START, nullptr),
    NUMBER("Blue pad fire", SETTING_BLUE_PAD_FIRE, 1, WHEN_AT_ONCE, nullptr),
    NUMBER("Blue pad light", SETTING_BLUE_PAD_LIGHT, 1, WHEN_AT_ONCE, nullptr),
    NUMBER("Blue pad hold", SETTING_BLUE_PAD_HOLD, 1, WHEN_AT_ONCE, nullptr),

    HEADING("Red tank (left view)"),
    KEY("Forward", ACTION_RED_FORWARD),
    KEY("Reverse", ACTION_RED_REVERSE),
    KEY("Gun anticlockwise", ACTION_RED_LEFT),
    KEY("Gun clockwise", ACTION_RED_RIGHT),
    KEY("Fire", ACTION_RED_FIRE),
    KEY("Headlight", ACTION_RED_LIGHT),
    KEY("Hold the hull", ACTION_RED_HOLD),

    HEADING("Blue tank (right view)"),
    KEY("Forward", ACTION_BLUE_FORWARD),
    KEY("Reverse", ACTION_BLUE_REVERSE),
    KEY("Gun anticlockwise", ACTION_BLUE_LEFT),
    KEY("Gun clockwise", ACTION_BLUE_RIGHT),
    KEY("Fire", ACTION_BLUE_FIRE),
    KEY("Headlight", ACTION_BLUE_LIGHT),
    KEY("Hold the hull", ACTION_BLUE_HOLD),

    HEADING("Program keys"),
    KEY("Quit", ACTION_QUIT),
    KEY("Pause", ACTION_PAUSE),
    KEY("Screenshot", ACTION_SCREENSHOT),
    KEY("Faster", ACTION_FASTER),
    KEY("Slower", ACTION_SLOWER),
    KEY("Normal speed", ACTION_NORMAL_SPEED),
    KEY("Brighter", ACTION_BRIGHTER),
    KEY("Darker", ACTION_DARKER),
    KEY("Quieter", ACTION_QUIETER),
    KEY("Louder", ACTION_LOUDER),
    KEY("Computer's map", ACTION_COMPUTER_MAP),
    KEY("Help (held)", ACTION_HELP),
    KEY("Options", ACTION_OPTIONS),
};

#define ROW_COUNT ((int)(sizeof rows / sizeof rows[0]))

// Settings of a match changed since the last take_match_changes.
static bool match_changes[SETTING_COUNT];

int option_count()
{
    return ROW_COUNT;
}

const option_row &option_at(int row)
{
    return rows[row];
}

void option_limits(int row, int *low, int *high)
{
    const option_row &r = rows[row];
    if (r.kind == OPTION_KEY) {
        *low = 1;
        *high = KEY_MAX - 1;
    } else if (r.kind == OPTION_FLAG || setting_row_of((setting_id)r.which).limit == LIMIT_NONE) {
        *low = 0;
        *high = 1;
    } else {
        *low = setting_row_of((setting_id)r.which).low;
        *high = setting_row_of((setting_id)r.which).high;
    }
}

// A flag is on for any non-zero number (the defaults are -1).
static bool two_valued(const option_row &r)
{
    return r.kind == OPTION_FLAG ||
           (r.kind == OPTION_CHOICE && setting_row_of((setting_id)r.which).limit == LIMIT_NONE);
}

int option_value(int row)
{
    const option_row &r = rows[row];
    if (r.kind == OPTION_HEADING)
        return 0;
    if (r.kind == OPTION_KEY)
        return action_key(r.which);
    int v = setting((setting_id)r.which);
    return two_valued(r) ? v != 0 : v;
}

int option_default(int row)
{
    const option_row &r = rows[row];
    if (r.kind == OPTION_KEY)
        return action_default_key(r.which);
    int v = setting_row_of((setting_id)r.which).fallback;
    return two_valued(r) ? v != 0 : v;
}

void format_option_value(int row, char *text, int size)
{
    const option_row &r = rows[row];
    int v = option_value(row), low, high;
    option_limits(row, &low, &high);
    if (r.kind == OPTION_HEADING)
        snprintf(text, size, "%s", "");
    else if (r.kind == OPTION_KEY)
        snprintf(text, size, "%s", key_name(v) ? key_name(v) : "?");
    else if (r.kind == OPTION_FLAG)
        snprintf(text, size, "%s", v ? "on" : "off");
    else if (r.kind == OPTION_CHOICE)
        snprintf(text, size, "%s", r.names[v - low]);
    else
        snprintf(text, size, "%d", v);
}

void format_option_note(int row, bool in_match, char *text, int size)
{
    const option_row &r = rows[row];
    int low, high;
    option_limits(row, &low, &high);
    std::string note;
    if (r.kind == OPTION_NUMBER)
        note = std::to_string(low) + ".." + std::to_string(high);
    if (r.hint)
        note += (note.empty() ? "" : ", ") + std::string(r.hint);
    const char *when = r.when == WHEN_NEXT_START ? "next start"
                       : r.when == WHEN_NEXT_MATCH && in_match ? "next match"
                                                               : nullptr;
    if (when)
        note += (note.empty() ? "" : "; ") + std::string(when);
    snprintf(text, size, "%s", note.c_str());
}

// Hands a row's new value to its subsystem where it can take effect at once.
static void apply_at_once(const option_row &r, int v)
{
    switch (r.which) {
    case SETTING_VOLUME:
        set_sound_volume(v);
        break;
    case SETTING_GAMMA:
        engine_set_gamma(v);
        break;
    case SETTING_FRAME_CAP:
        frame_cap = v != 0;
        break;
    case SETTING_RED_PAD_FIRE:
    case SETTING_RED_PAD_LIGHT:
    case SETTING_RED_PAD_HOLD:
        set_pad(0, pad_joystick(0), {setting(SETTING_RED_PAD_FIRE), setting(SETTING_RED_PAD_LIGHT),
                                     setting(SETTING_RED_PAD_HOLD)});
        break;
    case SETTING_BLUE_PAD_FIRE:
    case SETTING_BLUE_PAD_LIGHT:
    case SETTING_BLUE_PAD_HOLD:
        set_pad(1, pad_joystick(1), {setting(SETTING_BLUE_PAD_FIRE), setting(SETTING_BLUE_PAD_LIGHT),
                                     setting(SETTING_BLUE_PAD_HOLD)});
        break;
    }
}

static int set_key(const option_row &r, int k, char *why, int size)
{
    if (!key_name(k)) {
        snprintf(why, size, "That key has no name the game knows.");
        return 1;
    }
    if (binding_refused(r.which, k, why, size) != 0)
        return 1;
    int keys[ACTION_COUNT];
    for (int a = 0; a < ACTION_COUNT; a++)
        keys[a] = a == r.which ? k : action_key(a);
    bind_actions(keys);
    char reason[200];
    if (save_config_text(action_setting(r.which), key_name(k), reason, sizeof reason) != 0) {
        snprintf(why, size, "Not saved in %s: %s", CONFIG_FILE, reason);
        return 1;
    }
    return 0;
}

int set_option(int row, int value, char *why, int size)
{
    why[0] = '\0';
    const option_row &r = rows[row];
    if (r.kind == OPTION_HEADING)
        return 0;
    if (r.kind == OPTION_KEY)
        return set_key(r, value, why, size);
    int low, high;
    option_limits(row, &low, &high);
    int v = value < low ? low : value > high ? high : value;
    setting_id id = (setting_id)r.which;
    change_setting(id, v);
    if (r.when == WHEN_AT_ONCE)
        apply_at_once(r, v);
    if (r.when == WHEN_NEXT_MATCH)
        match_changes[id] = true;
    char reason[200];
    if (save_setting(id, reason, sizeof reason) != 0) {
        snprintf(why, size, "Not saved in %s: %s", CONFIG_FILE, reason);
        return 1;
    }
    return 0;
}

void take_match_changes(match_setup *m)
{
    for (int id = 0; id < SETTING_COUNT; id++) {
        if (!match_changes[id])
            continue;
        match_changes[id] = false;
        int v = setting((setting_id)id);
        switch (id) {
        case SETTING_RANDOMMAPSIZE: m->map_size = v; break;
        case SETTING_RANDOM_VARIETY: m->variety = v; break;
        case SETTING_BUILDABASE: m->base_building = v != 0; break;
        case SETTING_MATCH_GOAL: m->goal.goal = v; break;
        case SETTING_GOAL_KILLS: m->goal.kills = v; break;
        case SETTING_GOAL_MINUTES: m->goal.minutes = v; break;
        // 0 keeps the seed the match was given (the clock's, or a rematch's own).
        case SETTING_SEED: m->seed = v != 0 ? (uint32_t)v : m->seed; break;
        }
    }
}
