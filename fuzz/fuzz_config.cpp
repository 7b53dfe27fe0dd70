// Fuzzer: quarrix.cfg with any text, through the parse that reads and limits its keys.
#include "main/main_local.h"
#include "system/system_local.h"
#include "support.h"

#include <cstring>
#include <string>

/*
 * Each input is the whole configuration file, read by parse_config, which
 * changes nothing and needs no file: the values it gives lie within their
 * rows' limits (a refused screen value is flagged, never used) and are the
 * values the library reads from the clean copy it is handed, every action
 * ends with a key of its own or the line that stops the start is named, and
 * every note is one line of text.  Applying the values is a plain
 * hand-over, tested by the unit tests.
 */

static bool refused_one_line(const std::string &text)
{
    return !text.empty() && text.find('\n') == std::string::npos &&
           text.compare(0, strlen(CONFIG_FILE) + 6, CONFIG_FILE " line ") == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_start();
    std::string text(reinterpret_cast<const char *>(data), size);
    parsed_config c;
    parse_config(text, &c);

    for (int id = 0; id < SETTING_COUNT; id++) {
        const setting_row &row = setting_row_of((setting_id)id);
        int v = c.values[id];
        bool outside = v < row.low || v > row.high;
        if (row.limit == LIMIT_CLAMP && outside)
            __builtin_trap();
        if (row.limit == LIMIT_REFUSE && outside != config_refused(c, (setting_id)id))
            __builtin_trap();
    }
    if (c.values[SETTING_GAMMA] < 1 || c.values[SETTING_CACHE_SIZE] > MAX_CACHE_SIZE ||
        c.values[SETTING_VOLUME] < 0 || c.values[SETTING_VOLUME] > MAX_VOLUME)
        __builtin_trap();

    // Either a refusal naming its line, or a key of its own for every action.
    if (!c.binding_error.empty()) {
        if (!refused_one_line(c.binding_error))
            __builtin_trap();
    } else {
        for (int a = 0; a < ACTION_COUNT; a++) {
            if (!key_name(c.keys[a]))
                __builtin_trap();
            for (int b = 0; b < a; b++)
                if (c.keys[a] == c.keys[b])
                    __builtin_trap();
        }
    }

    // Notes are whole lines of printable text (a value may hold a tab).
    for (size_t at = 0; at < c.notes.size();) {
        size_t end = c.notes.find('\n', at);
        if (end == std::string::npos || end == at)
            __builtin_trap();
        for (size_t i = at; i < end; i++) {
            unsigned char ch = (unsigned char)c.notes[i];
            if ((ch < 0x20 && ch != '\t') || ch >= 0x7f)
                __builtin_trap();
        }
        at = end + 1;
    }
    // The library's copy holds no line the library could misread: one per line, ASCII.
    for (unsigned char ch : c.library_copy)
        if ((ch < 0x20 && ch != '\n' && ch != '\t') || ch >= 0x7f)
            __builtin_trap();

    // The library reads its copy as the parse read the text.
    set_config_data(c.library_copy.data(), (int)c.library_copy.size());
    for (int id = 0; id < SETTING_COUNT; id++) {
        const setting_row &row = setting_row_of((setting_id)id);
        int v = get_config_int(nullptr, row.key, row.fallback);
        if (row.limit == LIMIT_CLAMP)
            v = v < row.low ? row.low : v > row.high ? row.high : v;
        if (v != c.values[id])
            __builtin_trap();
    }

    // The same text gives the same reading.
    parsed_config again;
    parse_config(text, &again);
    if (memcmp(again.values, c.values, sizeof c.values) != 0 || again.notes != c.notes ||
        again.binding_error != c.binding_error)
        __builtin_trap();
    return 0;
}
