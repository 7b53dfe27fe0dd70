// The options screen: the table of options drawn as a list, changed with the keys and the mouse.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"

#include <cstdio>
#include <cstring>

/*
 * One screen for every row of the options table (options.cpp): a list that
 * scrolls, the chosen line highlighted, each line with its value and a note
 * of its limits and of when a change takes effect.  Up and Down choose a
 * line, Left and Right change its value, Return on a key's line waits for
 * the key to bind (the next key in the keyboard's queue, or one seen going
 * down in the key array: Shift, Ctrl and the like queue nothing), Delete
 * brings back the default, Escape or the options key leaves.
 * The mouse chooses a line with a click and changes it with a click on its
 * value.  The screen is composed at the configured size in a bitmap of its
 * own and shown at the window's scale, in the dialogs' font; nothing runs
 * of the match meanwhile.  Every change goes through set_option, which
 * refuses a key another action has and saves what it takes.
 */

// The list's rows between the header and the footer, and its columns.
#define TOP 44
#define BOTTOM 36
#define ROW_GAP 2
#define LABEL_X 12
#define VALUE_X (LABEL_X + 20 * 8)
#define VALUE_W (24 * 8)
#define NOTE_X (VALUE_X + VALUE_W)
// The Done button, from the bottom right corner.
#define DONE_W 64
#define DONE_H 16
#define DONE_MARGIN 12

struct screen_state {
    BITMAP *page;
    options_place place;
    int chosen;      // the chosen row
    int first;       // the first row shown
    char status[160];
    bool warning;    // the status is a refusal or a failure
    bool binding;    // waiting for the key of the chosen row
    int held_key;    // a key just bound, ignored until it is let go
};

static int row_height()
{
    return text_height(font) + ROW_GAP;
}

static int rows_shown(const screen_state &s)
{
    int n = (s.page->h - TOP - BOTTOM) / row_height();
    return n < 1 ? 1 : n;
}

static bool selectable(int row)
{
    return row >= 0 && row < option_count() && option_at(row).kind != OPTION_HEADING;
}

// Moves the chosen line by STEP lines to the nearest line that is no
// heading (the other way at either end) and scrolls it into view.
static void choose(screen_state *s, int step)
{
    int way = step < 0 ? -1 : 1, count = option_count();
    int row = s->chosen + step;
    row = row < 0 ? 0 : row >= count ? count - 1 : row;
    int r = row;
    while (r >= 0 && r < count && !selectable(r))
        r += way;
    if (r < 0 || r >= count)
        for (r = row; r >= 0 && r < count && !selectable(r);)
            r -= way;
    if (selectable(r))
        s->chosen = r;
    int shown = rows_shown(*s);
    // A heading right above the chosen line stays in view with it.
    int want_first = s->chosen > 0 && !selectable(s->chosen - 1) ? s->chosen - 1 : s->chosen;
    if (want_first < s->first)
        s->first = want_first;
    if (s->chosen >= s->first + shown)
        s->first = s->chosen - shown + 1;
}

static void say(screen_state *s, bool warning, const char *text)
{
    snprintf(s->status, sizeof s->status, "%s", text);
    s->warning = warning;
}

static void change(screen_state *s, int value)
{
    char why[160];
    if (set_option(s->chosen, value, why, sizeof why) != 0)
        say(s, true, why);
    else
        say(s, false, "Saved in " CONFIG_FILE ".");
}

// Left (-1) or Right (+1) on the chosen line.
static void step_value(screen_state *s, int way)
{
    const option_row &r = option_at(s->chosen);
    int low, high, v = option_value(s->chosen);
    option_limits(s->chosen, &low, &high);
    if (r.kind == OPTION_KEY)
        return;
    if (r.kind == OPTION_FLAG)
        v = !v;
    else
        v += way * r.step;
    v = v < low ? low : v > high ? high : v;
    if (v != option_value(s->chosen))
        change(s, v);
}

static void draw_pointer(BITMAP *b, int x, int y, int colour)
{
    for (int i = 0; i < 10; i++)
        hline(b, x, y + i, x + i / 2, colour);
    line(b, x, y, x + 6, y + 6, colour);
}

static void draw_screen(const screen_state &s)
{
    BITMAP *b = s.page;
    int back = makecol(24, 24, 40), band = makecol(64, 64, 128);
    int white = makecol(255, 255, 255), grey = makecol(150, 150, 150);
    int yellow = makecol(255, 255, 96), cyan = makecol(128, 224, 255), orange = makecol(255, 160, 64);
    clear_to_color(b, back);
    textout_centre_ex(b, font, "OPTIONS", b->w / 2, 4, yellow, -1);
    textout_centre_ex(b, font, "Up, Down: choose   Left, Right: change   Delete: default", b->w / 2, 16,
                      grey, -1);
    textout_centre_ex(b, font, "Return: set a key, then press it   Escape: done", b->w / 2, 28, grey, -1);

    int h = row_height(), shown = rows_shown(s);
    for (int i = 0; i < shown && s.first + i < option_count(); i++) {
        int row = s.first + i, y = TOP + i * h;
        const option_row &r = option_at(row);
        if (r.kind == OPTION_HEADING) {
            textout_ex(b, font, r.label, LABEL_X - 8, y + ROW_GAP / 2, yellow, -1);
            continue;
        }
        if (row == s.chosen)
            rectfill(b, 4, y, b->w - 5, y + h - 1, band);
        char value[48], note[96];
        format_option_value(row, value, sizeof value);
        format_option_note(row, s.place == OPTIONS_IN_MATCH, note, sizeof note);
        textout_ex(b, font, r.label, LABEL_X, y + ROW_GAP / 2, white, -1);
        int ty = y + ROW_GAP / 2;
        if (row == s.chosen && s.binding) {
            textout_ex(b, font, "press a key", VALUE_X + 16, ty, orange, -1);
        } else {
            textout_ex(b, font, value, VALUE_X + 16, ty, cyan, -1);
            // The chosen line's arrows: Left and Right (or a click on them) change it.
            if (row == s.chosen && r.kind != OPTION_KEY) {
                textout_ex(b, font, "<", VALUE_X, ty, cyan, -1);
                textout_ex(b, font, ">", VALUE_X + 24 + text_length(font, value), ty, cyan, -1);
            }
        }
        textout_ex(b, font, note, NOTE_X, y + ROW_GAP / 2, grey, -1);
    }
    // A bar at the right edge when the list is longer than the screen.
    if (shown < option_count()) {
        int top = TOP, length = shown * h;
        int bar_y = top + length * s.first / option_count(), bar_h = length * shown / option_count();
        rectfill(b, b->w - 3, bar_y, b->w - 2, bar_y + (bar_h < 4 ? 4 : bar_h), grey);
    }

    textout_ex(b, font, s.status, 12, b->h - BOTTOM + 6, s.warning ? orange : grey, -1);
    int done_x = b->w - DONE_MARGIN - DONE_W, done_y = b->h - 4 - DONE_H;
    rect(b, done_x, done_y, done_x + DONE_W - 1, done_y + DONE_H - 1, white);
    textout_centre_ex(b, font, "Done", done_x + DONE_W / 2, done_y + (DONE_H - text_height(font)) / 2, white,
                      -1);
    draw_pointer(b, mouse_x / present_scale, mouse_y / present_scale, white);
}

// The newly pressed key: a right Shift or Ctrl before the left one the
// library sets with it.
static int new_key(const char *was)
{
    int found = 0;
    for (int k = 1; k < KEY_MAX; k++)
        if (key[k] && !was[k] && !found)
            found = k;
    if ((found == KEY_LSHIFT && key[KEY_RSHIFT] && !was[KEY_RSHIFT]) ||
        (found == KEY_LCONTROL && key[KEY_RCONTROL] && !was[KEY_RCONTROL]))
        found = found == KEY_LSHIFT ? KEY_RSHIFT : KEY_RCONTROL;
    return found;
}

static void wait_release(int k, screen_state *s)
{
    while (key[k]) {
        end_if_stopped();
        draw_screen(*s);
        present_frame(s->page);
        rest(10);
    }
}

// Waits for the key of the chosen line; Escape keeps the key it has.
static void bind_chosen(screen_state *s)
{
    s->binding = true;
    char value[48];
    format_option_value(s->chosen, value, sizeof value);
    snprintf(s->status, sizeof s->status, "Press the new key for %s; Escape keeps %s.",
             option_at(s->chosen).label, value);
    s->warning = false;
    char was[KEY_MAX];
    for (int i = 0; i < KEY_MAX; i++)
        was[i] = key[i] != 0;
    int k = 0;
    while (!k) {
        end_if_stopped();
        draw_screen(*s);
        present_frame(s->page);
        rest(10);
        if (keyboard_needs_poll())
            poll_keyboard();
        // A key that types queued its press behind the Return that started
        // the wait, even when the screen comes to it late; Shift, Ctrl and
        // the like queue nothing and are seen going down.
        if (keypressed()) {
            k = readkey() >> 8;
            continue;
        }
        k = new_key(was);
        if (k) {
            // The library may report the left Shift or Ctrl a moment before the right one.
            rest(40);
            int again = new_key(was);
            k = again ? again : k;
        }
        for (int i = 0; i < KEY_MAX; i++)
            was[i] = was[i] && key[i];
    }
    s->binding = false;
    if (k == KEY_ESC)
        say(s, false, "Key kept.");
    else
        change(s, k);
    // Held on, the key repeats: those presses are not for the screen.
    s->held_key = k;
}

// A click at (x, y) of the page; false when it was on Done.
static bool click(screen_state *s, int x, int y)
{
    BITMAP *b = s->page;
    if (x >= b->w - DONE_MARGIN - DONE_W && x < b->w - DONE_MARGIN && y >= b->h - 4 - DONE_H)
        return false;
    int h = row_height();
    if (y < TOP || y >= TOP + rows_shown(*s) * h)
        return true;
    int row = s->first + (y - TOP) / h;
    if (!selectable(row))
        return true;
    bool on_value = x >= VALUE_X && x < VALUE_X + VALUE_W;
    bool was_chosen = row == s->chosen;
    s->chosen = row;
    if (!on_value || !was_chosen)
        return true;
    if (option_at(row).kind == OPTION_KEY)
        bind_chosen(s);
    else
        step_value(s, x < VALUE_X + VALUE_W / 2 ? -1 : 1);
    return true;
}

void run_options_screen(options_place place)
{
    begin_dialogs();
    screen_state s = {};
    s.page = create_bitmap(screen_w, screen_h);
    if (!s.page) {
        end_dialogs();
        return;
    }
    s.place = place;
    choose(&s, 0);
    say(&s, false, place == OPTIONS_IN_MATCH ? "The match waits while the options are open." : "");

    clear_keybuf();
    // The key that opened the screen closes it only after it was let go.
    bool close_key_was_down = true, button_was_down = mouse_b & 1, leave = false;
    int closing_key = 0, wheel = mouse_z;
    while (!leave) {
        end_if_stopped();
        draw_screen(s);
        present_frame(s.page);
        rest(10);
        if (keyboard_needs_poll())
            poll_keyboard();

        bool close_key = action_down(ACTION_OPTIONS);
        if (close_key && !close_key_was_down) {
            leave = true;
            closing_key = action_key(ACTION_OPTIONS);
        }
        close_key_was_down = close_key;

        if (s.held_key && !key[s.held_key])
            s.held_key = 0;
        while (!leave && keypressed()) {
            int code = readkey() >> 8;
            if (code == s.held_key)
                continue;
            switch (code) {
            case KEY_UP: choose(&s, -1); break;
            case KEY_DOWN: choose(&s, 1); break;
            case KEY_PGUP: choose(&s, -rows_shown(s)); break;
            case KEY_PGDN: choose(&s, rows_shown(s)); break;
            case KEY_HOME: choose(&s, -option_count()); break;
            case KEY_END: choose(&s, option_count()); break;
            case KEY_LEFT: step_value(&s, -1); break;
            case KEY_RIGHT: step_value(&s, 1); break;
            case KEY_DEL:
            case KEY_BACKSPACE: change(&s, option_default(s.chosen)); break;
            case KEY_ENTER:
            case KEY_ENTER_PAD:
            case KEY_SPACE:
                if (option_at(s.chosen).kind == OPTION_KEY)
                    bind_chosen(&s);
                else
                    step_value(&s, 1);
                break;
            case KEY_ESC:
                leave = true;
                closing_key = KEY_ESC;
                break;
            }
        }

        bool button = mouse_b & 1;
        if (button && !button_was_down && !click(&s, mouse_x / present_scale, mouse_y / present_scale))
            leave = true;
        button_was_down = button;
        if (mouse_z != wheel) {
            choose(&s, mouse_z < wheel ? 1 : -1);
            wheel = mouse_z;
        }
    }
    // The key that closed the screen must not reach the match (Escape quits
    // there); the dialog reads only the keyboard's queue, emptied below.
    if (closing_key && place == OPTIONS_IN_MATCH)
        wait_release(closing_key, &s);
    clear_keybuf();
    destroy_bitmap(s.page);
    end_dialogs();
}
