// quarrix.cfg and the settings table: read once at start with its problems named, changed lines written back in place.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "map/map.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

/*
 * The game reads quarrix.cfg itself in two steps: parse_config turns the
 * text into values, notes and key bindings and changes nothing (the fuzz
 * target runs it alone); apply_config hands them on and gives the library a
 * clean copy in memory, so the library's own reader never sees a
 * byte-order mark or a byte it would stumble over, and the library never
 * writes the file back in its own layout.  A line is blank, a comment (#
 * or ;), a [section] or "key = value"; any other line is left out and
 * named, and so is a value of one of the game's keys that is no whole
 * number or lies outside the limits the game keeps it within.  The game still starts: a left-out line
 * leaves its key at the default, a clamped value is used at its limit.
 * Like the library, only the first line of a key counts.
 *
 * The game writes the values the player changes: gamma and volume by their
 * keys, any setting in the options screen.  The keys change them in the
 * settings' values on every tick they are held; save_setting puts the
 * value on disk by rewriting the file as it is now on disk with only that
 * line changed (added at the end of the unnamed section when missing), keeping
 * every other byte: comments, CRLF line ends, unreadable lines.  The file is
 * replaced whole (write_file_whole), so a second game or a crash leaves one
 * version or the other.
 */

enum line_kind { LINE_BLANK, LINE_COMMENT, LINE_SECTION, LINE_VALUE, LINE_UNREADABLE };

struct config_line {
    size_t start, end; // the line's text without its line end (and without a byte-order mark)
    line_kind kind;
    std::string key, value; // trimmed; the name of a section in key
};

#define SETTING_ROW(name, key, fallback, low, high, limit) {key, fallback, low, high, LIMIT_##limit},
static const setting_row settings_table[SETTING_COUNT] = {SETTING_LIST(SETTING_ROW)};
#undef SETTING_ROW

// The values of the last take_settings (the defaults before); gamma and
// volume change in play.
#define SETTING_FALLBACK(name, key, fallback, low, high, limit) fallback,
static int values[SETTING_COUNT] = {SETTING_LIST(SETTING_FALLBACK)};
#undef SETTING_FALLBACK

// The last configuration applied.
static parsed_config parsed;

// The values the players change with keys in play and the game writes back.
static bool unsaved[SETTING_COUNT];


static int within(const setting_row &row, int v)
{
    if (row.limit != LIMIT_CLAMP)
        return v;
    return v < row.low ? row.low : v > row.high ? row.high : v;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static std::string trimmed(const std::string &text, size_t start, size_t end)
{
    while (start < end && is_blank(text[start]))
        start++;
    while (end > start && is_blank(text[end - 1]))
        end--;
    return text.substr(start, end - start);
}

static line_kind classify(const std::string &text, size_t start, size_t end, config_line *line)
{
    std::string s = trimmed(text, start, end);
    if (s.empty())
        return LINE_BLANK;
    if (s[0] == '#' || s[0] == ';')
        return LINE_COMMENT;
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c >= 0x7f)
            return LINE_UNREADABLE;
    if (s[0] == '[') {
        if (s.back() != ']' || s.size() < 3)
            return LINE_UNREADABLE;
        line->key = s.substr(1, s.size() - 2);
        return LINE_SECTION;
    }
    size_t equals = s.find('=');
    if (equals == std::string::npos)
        return LINE_UNREADABLE;
    line->key = trimmed(s, 0, equals);
    line->value = trimmed(s, equals + 1, s.size());
    if (line->key.empty() || line->key.find_first_of(" \t#") != std::string::npos)
        return LINE_UNREADABLE;
    return LINE_VALUE;
}

static std::vector<config_line> split_config(const std::string &text)
{
    std::vector<config_line> lines;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        size_t next = eol == std::string::npos ? text.size() : eol + 1;
        size_t end = eol == std::string::npos ? text.size() : eol;
        if (end > at && text[end - 1] == '\r')
            end--;
        config_line line{at, end, LINE_BLANK, {}, {}};
        line.kind = classify(text, at, end, &line);
        lines.push_back(line);
        at = next;
    }
    return lines;
}

std::string config_with_value(const std::string &text, const char *key, int value)
{
    return config_with_text(text, key, std::to_string(value).c_str());
}

std::string config_with_text(const std::string &text, const char *key, const char *value)
{
    std::string setting = std::string(key) + " = " + value;
    const char *eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    for (const config_line &line : split_config(text)) {
        if (line.kind == LINE_SECTION)
            return text.substr(0, line.start) + setting + eol + text.substr(line.start);
        if (line.kind == LINE_VALUE && strcasecmp(line.key.c_str(), key) == 0)
            return text.substr(0, line.start) + setting + text.substr(line.end);
    }
    bool open_line = !text.empty() && text.back() != '\n';
    return text + (open_line ? eol : "") + setting + eol;
}

// Reads the whole file; a missing file reads as empty.  False with a reason
// when it exists but cannot be read.
static bool read_config_file(std::string *text, char *why, int size)
{
    text->clear();
    char what[64];
    if (check_regular_file(CONFIG_FILE, what, sizeof what) != 0) {
        snprintf(why, size, "%s is %s", CONFIG_FILE, what);
        return false;
    }
    FILE *f = fopen(CONFIG_FILE, "rb");
    if (!f) {
        if (errno == ENOENT)
            return true;
        snprintf(why, size, "%s: %s", CONFIG_FILE, strerror(errno));
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    bool read = !ferror(f);
    if (!read)
        snprintf(why, size, "%s: %s", CONFIG_FILE, strerror(errno));
    fclose(f);
    return read;
}

static void add_note(std::string *notes, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void add_note(std::string *notes, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *notes += text;
    *notes += '\n';
}

// The line as it can be shown: other bytes than printable ASCII as \xNN, long lines cut.
static std::string shown(const std::string &text, const config_line &line)
{
    std::string s;
    for (size_t i = line.start; i < line.end && s.size() < 60; i++) {
        unsigned char c = text[i];
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        s += c >= 0x20 && c < 0x7f ? std::string(1, (char)c) : hex;
    }
    return line.end - line.start > 60 ? s + "..." : s;
}

static bool plain_whole_number(const std::string &value)
{
    size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
    if (i == value.size() || value.size() - i > 10)
        return false;
    for (; i < value.size(); i++)
        if (value[i] < '0' || value[i] > '9')
            return false;
    long long v = strtoll(value.c_str(), nullptr, 10);
    return v >= INT_MIN && v <= INT_MAX;
}

// A section's name as the library's copy holds it: the library takes a name
// with a blank, '=' or '#' in it for no section at all ("[ a ]" would leave
// the keys below it in the unnamed section), so those become '_'.
static std::string library_section(const std::string &name)
{
    std::string safe = name;
    for (char &ch : safe)
        if (!isalnum((unsigned char)ch) && ch != '_' && ch != '-' && ch != '.')
            ch = '_';
    return safe;
}

// A value as the library takes it: without the further '=' and blanks that
// may follow the first '=' ("gamma = = 100" sets 100).
static std::string as_read(const std::string &value)
{
    size_t start = value.find_first_not_of("= \t");
    return start == std::string::npos ? "" : value.substr(start);
}

static void check_value(std::string *notes, const config_line &line, int number, int k)
{
    const std::string v = as_read(line.value);
    // As the library reads it: strtol in any base, kept in an int.
    int reads_as = (int)strtol(v.c_str(), nullptr, 0);
    if (!plain_whole_number(v))
        add_note(notes, "%s line %d: %s = %s is not a whole number; it reads as %d.", CONFIG_FILE, number,
                 line.key.c_str(), v.c_str(), reads_as);
    const setting_row &limit = settings_table[k];
    if (limit.limit == LIMIT_CLAMP && (reads_as < limit.low || reads_as > limit.high))
        add_note(notes, "%s line %d: %s = %s is outside %d..%d; the game uses %d.", CONFIG_FILE, number,
                 line.key.c_str(), v.c_str(), limit.low, limit.high,
                 reads_as < limit.low ? limit.low : limit.high);
}

// The value of the first line of KEY in the unnamed section, as the library
// reads it; null when no line sets it.
static const std::string *first_value(const std::vector<config_line> &lines, const char *key)
{
    for (const config_line &line : lines) {
        if (line.kind == LINE_SECTION)
            return nullptr;
        if (line.kind == LINE_VALUE && strcasecmp(line.key.c_str(), key) == 0)
            return &line.value;
    }
    return nullptr;
}

// The keys of the actions: each named key, or the default; a name that is no
// key, a key given to two actions, or a quit key ordinary keyboards lack,
// refused with the first bad line named.
static void parse_bindings(const std::vector<config_line> &lines, parsed_config *c)
{
    int line[ACTION_COUNT];
    std::string names[ACTION_COUNT];
    for (int a = 0; a < ACTION_COUNT; a++) {
        // An empty value keeps the default, as for every setting.
        const std::string *name = first_value(lines, action_setting(a));
        names[a] = name ? as_read(*name) : "";
        line[a] = names[a].empty() ? 0 : c->line_of(action_setting(a));
        c->keys[a] = line[a] ? key_by_name(names[a].c_str()) : action_default_key(a);
    }
    // The set lines in file order: the first that is bad is named; a key given
    // to two actions is refused whether the other action has it by a line or
    // by default, so a swap is made by setting both.
    char why[256];
    for (int at = 0;;) {
        int a = -1;
        for (int b = 0; b < ACTION_COUNT; b++)
            if (line[b] > at && (a < 0 || line[b] < line[a]))
                a = b;
        if (a < 0)
            break;
        at = line[a];
        const char *name = names[a].c_str();
        if (c->keys[a] == 0) {
            snprintf(why, sizeof why, "%s line %d: %s = %s: no key is named %s "
                     "(docs/configuration.md lists the key names).", CONFIG_FILE, at, action_setting(a), name, name);
            c->binding_error = why;
            return;
        }
        if (a == ACTION_QUIT && !key_on_ordinary_keyboards(c->keys[a])) {
            snprintf(why, sizeof why, "%s line %d: %s = %s: ordinary keyboards have no %s key, and the key "
                     "that quits must be one they have (docs/configuration.md lists them).", CONFIG_FILE, at,
                     action_setting(a), name, key_name(c->keys[a]));
            c->binding_error = why;
            return;
        }
        for (int b = 0; b < ACTION_COUNT; b++) {
            if (b == a || c->keys[b] != c->keys[a] || line[b] > at)
                continue;
            char where[32] = "by default";
            if (line[b])
                snprintf(where, sizeof where, "on line %d", line[b]);
            snprintf(why, sizeof why, "%s line %d: %s = %s: %s is the key of %s already (%s).", CONFIG_FILE, at,
                     action_setting(a), name, key_name(c->keys[a]), action_setting(b), where);
            c->binding_error = why;
            return;
        }
    }
}

int parsed_config::line_of(const char *key) const
{
    for (const auto &k : key_lines)
        if (strcasecmp(k.first.c_str(), key) == 0)
            return k.second;
    return 0;
}

void parse_config(const std::string &text, parsed_config *c)
{
    *c = parsed_config();
    std::vector<config_line> lines = split_config(text);
    bool in_default = true, seen[SETTING_COUNT] = {};
    int number = 0;
    for (const config_line &line : lines) {
        number++;
        switch (line.kind) {
        case LINE_BLANK:
        case LINE_COMMENT:
            break;
        case LINE_UNREADABLE:
            add_note(&c->notes, "%s line %d cannot be read and is left out: \"%s\"", CONFIG_FILE,
                     number, shown(text, line).c_str());
            break;
        case LINE_SECTION:
            in_default = false;
            c->library_copy += "[" + library_section(line.key) + "]\n";
            break;
        case LINE_VALUE:
            c->library_copy += line.key + " = " + line.value + "\n";
            if (in_default && c->line_of(line.key.c_str()) == 0)
                c->key_lines.push_back({line.key, number});
            for (int k = 0; in_default && !as_read(line.value).empty() && k < SETTING_COUNT; k++) {
                if (strcasecmp(line.key.c_str(), settings_table[k].key) == 0 && !seen[k]) {
                    seen[k] = true;
                    check_value(&c->notes, line, number, k);
                }
            }
            break;
        }
    }
    // As the library reads a number: the first line of the key counts, an
    // empty value keeps the default, strtol in any base kept in an int.
    for (int k = 0; k < SETTING_COUNT; k++) {
        const std::string *v = first_value(lines, settings_table[k].key);
        std::string value = v ? as_read(*v) : "";
        int read = !value.empty() ? (int)strtol(value.c_str(), nullptr, 0) : settings_table[k].fallback;
        c->values[k] = within(settings_table[k], read);
    }
    parse_bindings(lines, c);
}

void apply_config(const parsed_config &c)
{
    parsed = c;
    for (bool &u : unsaved)
        u = false;
    // Installed from memory, the configuration has no file of its own for
    // the library to write back.
    override_config_data(parsed.library_copy.data(), (int)parsed.library_copy.size());
    for (int i = 0; i < SETTING_COUNT; i++)
        values[i] = parsed.values[i];

    screen_w = values[SETTING_WIDTH];
    screen_h = values[SETTING_HEIGHT];
    color_depth = values[SETTING_COLORDEPTH];
    fullscreen = values[SETTING_FULLSCREEN] != 0;
    lighting_enabled = values[SETTING_LIGHTING] != 0;
    sound_enabled = values[SETTING_SOUND] != 0;
    random_map = values[SETTING_RANDOMMAP] != 0;
    play_intro = values[SETTING_INTRO] != 0;
    frame_cap = values[SETTING_FRAME_CAP] != 0;

    set_pad(0, values[SETTING_RED_JOYSTICK], {values[SETTING_RED_PAD_FIRE], values[SETTING_RED_PAD_LIGHT],
                                             values[SETTING_RED_PAD_HOLD]});
    set_pad(1, values[SETTING_BLUE_JOYSTICK], {values[SETTING_BLUE_PAD_FIRE], values[SETTING_BLUE_PAD_LIGHT],
                                              values[SETTING_BLUE_PAD_HOLD]});
    set_sound_volume(values[SETTING_VOLUME]);
    set_look(values[SETTING_LOOK]);
    set_team_palette(values[SETTING_PALETTE]);
}

int binding_refused(int action, int k, char *why, int size)
{
    for (int b = 0; b < ACTION_COUNT; b++) {
        if (b != action && action_key(b) == k) {
            snprintf(why, size, "%s is the key of %s already.", key_name(k), action_setting(b));
            return 1;
        }
    }
    return 0;
}

void load_config_text(const std::string &text, const char *problem)
{
    parsed_config c;
    parse_config(text, &c);
    if (problem)
        c.notes = std::string(problem) + "; every setting keeps its default.\n" + c.notes;
    apply_config(c);
}

void load_config()
{
    std::string text;
    char why[512];
    bool read = read_config_file(&text, why, sizeof why);
    load_config_text(text, read ? nullptr : why);
}

const setting_row &setting_row_of(setting_id id)
{
    return settings_table[id];
}

int setting(setting_id id)
{
    return values[id];
}

int load_bindings(char *why, int size)
{
    if (!parsed.binding_error.empty()) {
        snprintf(why, size, "%s", parsed.binding_error.c_str());
        return 1;
    }
    bind_actions(parsed.keys);
    return 0;
}

bool config_refused(const parsed_config &c, setting_id id)
{
    const setting_row &row = settings_table[id];
    return row.limit == LIMIT_REFUSE && (c.values[id] < row.low || c.values[id] > row.high);
}

void read_settings()
{
    load_config();
    char why[256];
    if (load_bindings(why, sizeof why) != 0)
        fatal_exit("%s\n", why);
    if (config_refused(parsed, SETTING_COLORDEPTH))
        fatal_exit("\nEngine supports only hicolor modes (that is: 15 or 16 bpp).\n");
    // Below the minimum the views and status strips have no room; far above
    // the maximum the library would try to make a window it cannot fill.
    if (config_refused(parsed, SETTING_WIDTH) || config_refused(parsed, SETTING_HEIGHT))
        fatal_exit("The screen size %dx%d in %s is out of range: the width must be %d to %d "
                   "and the height %d to %d.\n", screen_w, screen_h, CONFIG_FILE, MIN_SCREEN_W,
                   MAX_SCREEN_SIZE, MIN_SCREEN_H, MAX_SCREEN_SIZE);
}

const char *config_notes()
{
    return parsed.notes.c_str();
}

int config_line_number(const char *key)
{
    return parsed.line_of(key);
}

void change_setting(setting_id id, int v)
{
    values[id] = within(settings_table[id], v);
    unsaved[id] = true;
}

int save_config_text(const char *key, const char *value, char *why, int size)
{
    std::string text;
    if (!read_config_file(&text, why, size))
        return 1;
    std::string updated = config_with_text(text, key, value);
    return write_file_whole(CONFIG_FILE, updated.data(), updated.size(), true, why, size) != 0;
}

int save_setting(setting_id id, char *why, int size)
{
    if (!unsaved[id])
        return 0;
    if (save_config_text(settings_table[id].key, std::to_string(values[id]).c_str(), why, size) != 0)
        return 1;
    unsaved[id] = false;
    return 0;
}
