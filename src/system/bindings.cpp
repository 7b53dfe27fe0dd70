// Key bindings: the library's key names, each action's key from quarrix.cfg, the Shift and Ctrl shadows.
#include "system/system_local.h"

#include <cstdio>
#include <strings.h>

/*
 * An action's key is looked up in the library's key[] array on every read,
 * so a binding costs nothing per tick beyond an index.  The names are the
 * library's KEY_ names without the prefix, in its order (index + 1 is the
 * key number).
 */

static const char *const key_names[KEY_MAX - 1] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0_PAD",
    "1_PAD", "2_PAD", "3_PAD", "4_PAD", "5_PAD", "6_PAD", "7_PAD", "8_PAD", "9_PAD", "F1", "F2",
    "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "ESC", "TILDE", "MINUS",
    "EQUALS", "BACKSPACE", "TAB", "OPENBRACE", "CLOSEBRACE", "ENTER", "COLON", "QUOTE",
    "BACKSLASH", "BACKSLASH2", "COMMA", "STOP", "SLASH", "SPACE", "INSERT", "DEL", "HOME", "END",
    "PGUP", "PGDN", "LEFT", "RIGHT", "UP", "DOWN", "SLASH_PAD", "ASTERISK", "MINUS_PAD",
    "PLUS_PAD", "DEL_PAD", "ENTER_PAD", "PRTSCR", "PAUSE", "ABNT_C1", "YEN", "KANA", "CONVERT",
    "NOCONVERT", "AT", "CIRCUMFLEX", "COLON2", "KANJI", "EQUALS_PAD", "BACKQUOTE", "SEMICOLON",
    "COMMAND", "UNKNOWN1", "UNKNOWN2", "UNKNOWN3", "UNKNOWN4", "UNKNOWN5", "UNKNOWN6", "UNKNOWN7",
    "UNKNOWN8", "LSHIFT", "RSHIFT", "LCONTROL", "RCONTROL", "ALT", "ALTGR", "LWIN", "RWIN", "MENU",
    "SCRLOCK", "NUMLOCK", "CAPSLOCK",
};

static const struct {
    const char *setting;
    int key;
} actions[ACTION_COUNT] = {
    {"red_forward", KEY_W},       {"red_reverse", KEY_S},      {"red_left", KEY_A},
    {"red_right", KEY_D},         {"red_fire", KEY_LSHIFT},    {"red_light", KEY_Z},
    {"red_hold", KEY_LCONTROL},   {"blue_forward", KEY_UP},    {"blue_reverse", KEY_DOWN},
    {"blue_left", KEY_LEFT},      {"blue_right", KEY_RIGHT},   {"blue_fire", KEY_RSHIFT},
    {"blue_light", KEY_SLASH},    {"blue_hold", KEY_RCONTROL}, {"key_quit", KEY_ESC},
    {"key_pause", KEY_PAUSE},     {"key_screenshot", KEY_F12}, {"key_faster", KEY_PLUS_PAD},
    {"key_slower", KEY_MINUS_PAD}, {"key_normal_speed", KEY_F5}, {"key_brighter", KEY_OPENBRACE},
    {"key_darker", KEY_CLOSEBRACE}, {"key_quieter", KEY_MINUS}, {"key_louder", KEY_EQUALS},
    {"key_computer_map", KEY_F3}, {"key_help", KEY_F1},   {"key_options", KEY_F10},
};

// 0: the action's default key.
static int bound[ACTION_COUNT];

int action_key(int a)
{
    return bound[a] ? bound[a] : actions[a].key;
}

static bool key_bound(int k)
{
    for (int a = 0; a < ACTION_COUNT; a++)
        if (action_key(a) == k)
            return true;
    return false;
}

bool action_down(int a)
{
    int k = action_key(a);
    if (!key[k])
        return false;
    int right = k == KEY_LSHIFT ? KEY_RSHIFT : k == KEY_LCONTROL ? KEY_RCONTROL : 0;
    return !(right && key[right] && key_bound(right));
}

const char *key_name(int k)
{
    return k >= 1 && k < KEY_MAX ? key_names[k - 1] : nullptr;
}

int key_by_name(const char *name)
{
    for (int k = 1; k < KEY_MAX; k++)
        if (strcasecmp(name, key_names[k - 1]) == 0)
            return k;
    return 0;
}

bool key_on_ordinary_keyboards(int k)
{
    // The library's keys of other keyboards (Brazilian, Japanese, Mac) and
    // its UNKNOWN keys lie together from ABNT_C1 to UNKNOWN8.
    return k >= 1 && k < KEY_MAX && !(k >= KEY_ABNT_C1 && k <= KEY_UNKNOWN8);
}

const char *action_setting(int a)
{
    return actions[a].setting;
}

int action_default_key(int a)
{
    return actions[a].key;
}

void bind_actions(const int keys[ACTION_COUNT])
{
    for (int a = 0; a < ACTION_COUNT; a++)
        bound[a] = keys[a];
}
