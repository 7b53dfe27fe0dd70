// Key bindings: the library's key names, each action's key from quarrix.cfg, the Shift and Ctrl shadows.
#include "main/bindings.h"
#include "main/frame.h"

#include <cstdio>
#include <strings.h>

/*
 * An action's key is looked up in the library's key[] array on every read,
 * so a binding costs nothing per tick beyond an index.  The names are the
 * library's KEY_ names without the prefix, in its order (index + 1 is the
 * key number).  load_bindings checks the set lines in the order they stand
 * in the file and names the first bad one; a key given to two actions is
 * refused whether the other action has it by a line or by default, so a
 * swap is made by setting both.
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
    {"key_computer_map", KEY_F3},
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

int load_bindings(char *why, int size)
{
    int line[ACTION_COUNT], keys[ACTION_COUNT];
    for (int a = 0; a < ACTION_COUNT; a++) {
        // An empty value keeps the default, as for every setting.
        const char *name = get_config_string(nullptr, actions[a].setting, "");
        line[a] = name[0] ? config_line_number(actions[a].setting) : 0;
        keys[a] = line[a] ? key_by_name(name) : actions[a].key;
    }
    // The set lines in file order: the first that is bad is named.
    for (int at = 0;;) {
        int a = -1;
        for (int b = 0; b < ACTION_COUNT; b++)
            if (line[b] > at && (a < 0 || line[b] < line[a]))
                a = b;
        if (a < 0)
            break;
        at = line[a];
        const char *name = get_config_string(nullptr, actions[a].setting, "");
        if (keys[a] == 0) {
            snprintf(why, size, "%s line %d: %s = %s: no key is named %s (the README lists the key names).",
                     CONFIG_FILE, at, actions[a].setting, name, name);
            return 1;
        }
        for (int b = 0; b < ACTION_COUNT; b++) {
            if (b == a || keys[b] != keys[a] || line[b] > at)
                continue;
            char where[32] = "by default";
            if (line[b])
                snprintf(where, sizeof where, "on line %d", line[b]);
            snprintf(why, size, "%s line %d: %s = %s: %s is the key of %s already (%s).", CONFIG_FILE, at,
                     actions[a].setting, name, key_name(keys[a]), actions[b].setting, where);
            return 1;
        }
    }
    for (int a = 0; a < ACTION_COUNT; a++)
        bound[a] = keys[a];
    return 0;
}
