// Status line, bottom lines, messages, compass and debug overlay.
#include "draw/draw_local.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "game/game.h"
#include "match/match.h"
#include "system/system.h"
#include "map/map.h"

/*
 * Everything that is text or a marker rather than part of the world is
 * drawn last, with the library's 8-pixel font: the compass toward each
 * tank's home on generated maps, the message lists, one status line along
 * the top and two lines per player along the bottom, the take-over prompt
 * ("REPLAY" in its place while a recording plays) and, while F3 is held,
 * the computer driver's distance map and black list and the match's seed
 * at the end of the status line.
 * Both strips are cleared to black before their texts are drawn, so a text
 * that got shorter leaves nothing of the longer one behind.
 * The texts are formatted into fixed buffers on the stack.
 *
 * No text is written over another: each view keeps the boxes of the texts
 * written into it this frame, the messages first, and a later text (the
 * take-over prompt, the debug overlay's lines) goes to its usual row when
 * that is free, else to the nearest free row below it (or above, when
 * nothing below is free).  The pause notice, on a black band of its own
 * over a copy of the last frame, looks for a row for its whole band the
 * same way among the boxes of both views, and so does a screen notice of
 * online play (a silent peer), clear of the pause notice's band too when
 * both show.  Online the delay and the round trip end the status line.
 * With nothing in its way every text stands where it always stood.  In the
 * clear look the strips reach a row further into the views, and a view's
 * small map is kept clear as a text is.
 */

#define TEXT_SIZE 128

static bool playback_shown;
static char status_note[48];

void set_playback_shown(bool on)
{
    playback_shown = on;
}

void set_status_note(const char *note)
{
    snprintf(status_note, sizeof status_note, "%s", note);
}

// The texts written into each view in the last frame, in view coordinates.
#define MAX_TEXT_BOXES (MAX_MESSAGES + 8)
static text_box written[2][MAX_TEXT_BOXES];
static int written_count[2];
// What else each view keeps clear of texts (the clear look's small map); w 0: nothing.
static text_box kept_clear[2];

static bool overlap(const text_box &a, const text_box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void begin_view_texts()
{
    written_count[0] = written_count[1] = 0;
    kept_clear[0] = kept_clear[1] = {0, 0, 0, 0};
}

void keep_view_clear(int player, int x, int y, int w, int h)
{
    kept_clear[player] = {x, y, w, h};
}

void note_text(int player, int x, int y, int w, int h)
{
    if (written_count[player] < MAX_TEXT_BOXES)
        written[player][written_count[player]++] = {x, y, w, h};
}

// Whether a box at (x, y), w x h, in the view's coordinates (shifted by dx,
// dy for screen coordinates) meets a text written into the view or what
// the view keeps clear.
static bool meets_text(int player, int x, int y, int w, int h, int dx, int dy)
{
    text_box b = {x - dx, y - dy, w, h};
    if (kept_clear[player].w > 0 && overlap(b, kept_clear[player]))
        return true;
    for (int i = 0; i < written_count[player]; i++)
        if (overlap(b, written[player][i]))
            return true;
    return false;
}

bool view_box_free(int player, int x, int y, int w, int h)
{
    return !meets_text(player, x, y, w, h, 0, 0);
}

// The row nearest to WANT, below it first, within top..bottom - h, at which
// a w x h box at x meets no text of the views given (-1: both, each at its
// place on the screen; else the one player's, in its coordinates), nor the
// box clear_of when there is one; -1 when there is none.
static int find_free_row(int views_of, int x, int w, int h, int want, int top, int bottom,
                         const text_box *clear_of)
{
    auto free_at = [&](int y) {
        if (clear_of && overlap({x, y, w, h}, *clear_of))
            return false;
        if (views_of >= 0)
            return !meets_text(views_of, x, y, w, h, 0, 0);
        return !meets_text(0, x, y, w, h, 0, 8) && !meets_text(1, x, y, w, h, screen_w / 2, 8);
    };
    for (int y = want; y + h <= bottom; y++)
        if (y >= top && free_at(y))
            return y;
    for (int y = want - 1; y >= top; y--)
        if (y + h <= bottom && free_at(y))
            return y;
    return -1;
}

int free_row(int views_of, int x, int w, int h, int want, int top, int bottom, const text_box *clear_of)
{
    int y = find_free_row(views_of, x, w, h, want, top, bottom, clear_of);
    return y < 0 ? want : y;
}

int view_text_boxes(int player, text_box *boxes, int capacity)
{
    int n = written_count[player] < capacity ? written_count[player] : capacity;
    for (int i = 0; i < n; i++)
        boxes[i] = written[player][i];
    return n;
}

void view_text_rows(int *top, int *bottom)
{
    // The clear look's strips cover a view's first and last rows.
    bool clear = current_look() == LOOK_CLEAR;
    *top = clear ? 1 : 0;
    *bottom = clear ? view_h - 1 : view_h;
}

// The pause notice's black band reaches this far beyond its letters.
#define BAND_SIDE 8
#define BAND_EDGE 4

// The pause notice's box in frame coordinates, band included: the whole
// band keeps clear of the views' texts where a row has room for it, else
// (a small screen full of texts) the band shrinks to the letters' own box.
static text_box pause_notice_box()
{
    int w = text_length(font, PAUSE_NOTICE), h = text_height(font);
    int top, bottom;
    view_text_rows(&top, &bottom);
    top += 8;
    bottom += 8;
    int bw = w + 2 * BAND_SIDE, bh = h + 2 * BAND_EDGE;
    int y = find_free_row(-1, screen_w / 2 - bw / 2, bw, bh, (screen_h - bh) / 2, top, bottom, nullptr);
    if (y >= 0)
        return {screen_w / 2 - bw / 2, y, bw, bh};
    return {screen_w / 2 - w / 2, free_row(-1, screen_w / 2 - w / 2, w, h, (screen_h - h) / 2, top, bottom), w, h};
}

int pause_notice_row()
{
    text_box b = pause_notice_box();
    return b.y + (b.h - text_height(font)) / 2;
}

void draw_pause_notice(BITMAP *bmp)
{
    text_box b = pause_notice_box();
    int w = text_length(font, PAUSE_NOTICE), h = text_height(font);
    // A band of its own: nothing of the picture under it shows through the letters.
    rectfill(bmp, b.x, b.y, b.x + b.w - 1, b.y + b.h - 1, makecol(0, 0, 0));
    textout_ex(bmp, font, PAUSE_NOTICE, b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, makecol(255, 255, 255), -1);
}

// The two lines of a screen notice stand this far apart.
#define NOTICE_LINE_STEP 12

static int notice_width(const char *first, const char *second)
{
    int w = text_length(font, first), w2 = second ? text_length(font, second) : 0;
    return w > w2 ? w : w2;
}

int screen_notice_row(const char *first, const char *second, bool pause_notice_shown)
{
    int w = notice_width(first, second), h = text_height(font) + (second ? NOTICE_LINE_STEP : 0);
    text_box pause = pause_notice_shown ? pause_notice_box() : text_box{0, 0, 0, 0};
    int top, bottom;
    view_text_rows(&top, &bottom);
    return free_row(-1, screen_w / 2 - w / 2, w, h, (screen_h - h) / 2, 8 + top, 8 + bottom,
                    pause_notice_shown ? &pause : nullptr);
}

void draw_screen_notice(BITMAP *bmp, const char *first, const char *second, bool pause_notice_shown)
{
    int y = screen_notice_row(first, second, pause_notice_shown);
    int white = makecol(255, 255, 255), black = makecol(0, 0, 0);
    textout_centre_ex(bmp, font, first, bmp->w / 2, y, white, black);
    if (second)
        textout_centre_ex(bmp, font, second, bmp->w / 2, y + NOTICE_LINE_STEP, white, black);
}

int side_total(int player)
{
    return goal_side_total(player);
}

void format_status_line(char *text, int size)
{
    // Before the first one-second count there is no average yet.
    double average = fps_seconds > 0 ? static_cast<double>(fps_total) / fps_seconds : 0.0;
    // The clock assumes 30 ticks per second whatever the current rate.
    long hundredths = static_cast<long>(tick_count * 3.333333);
    char goal[48];
    format_goal_progress(goal, sizeof goal);
    snprintf(text, size, "%3d (%.2f) fps; %02ld:%02ld:%02ld; %2.0f%% hits;%s%s%s%s%s", fps_last,
             average, hundredths / 6000, (hundredths / 100) % 60, hundredths % 100,
             engine_cache_hit_percentage(), goal[0] ? " " : "", goal, goal[0] ? ";" : "",
             status_note[0] ? " " : "", status_note);
}

void format_player_lines(int player, char *first, char *second, int size)
{
    const tank &t = tanks[player];
    int lives = t.tanks_lost >= 0 ? t.tanks_lost + 1 : 1;
    int life = static_cast<int>(static_cast<double>(tick_count / 30) / lives);
    snprintf(first, size, " strength=%d; damage=%d;", t.strength, t.damage_dealt);
    snprintf(second, size, " total=%d; %d SL; %02d:%02d AL;", side_total(player), t.tanks_lost,
             life / 60, life % 60);
}

bool player_line_flashes(int player)
{
    // When both sides are under attack the two lines flash in turn.
    if (player == 0)
        return (turrets_under_attack == 0 || turrets_under_attack == 2) && tick_count % 30 > 14;
    return (turrets_under_attack == 1 || turrets_under_attack == 2) && tick_count % 30 < 15;
}

int player_line_colour(int player)
{
    return player_line_flashes(player) ? makecol(255, 255, 255)
                                       : team_colour(tank_team(&tanks[player]));
}

static BITMAP *view_bitmap(int player)
{
    return player == 0 ? left_view : right_view;
}

static void draw_compass(int player)
{
    const tank &t = tanks[player];
    if (t.strength <= 0)
        return;
    double dx = t.spawn_x - t.x, dy = t.spawn_y - t.y;
    double d = std::sqrt(dx * dx + dy * dy);
    if (d <= 0)
        return;
    BITMAP *bmp = view_bitmap(player);
    int ax = player == 0 ? 24 : bmp->w - 24;
    int ay = bmp->h - 24;
    line(bmp, ax, ay, ax + static_cast<int>(24 * dx / d), ay + static_cast<int>(24 * dy / d),
         team_colour(tank_team(&t)));
}

static void draw_messages(int player)
{
    BITMAP *bmp = view_bitmap(player);
    const view &v = views[player];
    int h = text_height(font);
    for (int i = 0; i < MAX_MESSAGES && v.messages[i]; i++) {
        textout_ex(bmp, font, v.messages[i], 4, (i + 1) * h, team_colour(tank_team(&tanks[player])), -1);
        note_text(player, 4, (i + 1) * h, text_length(font, v.messages[i]), h);
    }
}

static bool shows_debug_overlay(int player)
{
    const tank &t = tanks[player];
    return t.ai_state != 0 && t.distance_map;
}

// The debug overlay's picture: the distance map and the black list's tiles.
static void draw_debug_map(int player)
{
    const tank &t = tanks[player];
    if (!shows_debug_overlay(player))
        return;
    BITMAP *bmp = view_bitmap(player);
    int ox = player == 0 ? 0 : view_w - map_w;
    int oy = view_h - map_h;
    int entries = t.black_list_size < BLACK_LIST_SIZE ? t.black_list_size : BLACK_LIST_SIZE;

    blit(t.distance_map, bmp, 0, 0, ox, oy, t.distance_map->w, t.distance_map->h);
    if (entries > 0) {
        int x = ox + t.black_list[0].tile_x, y = oy + t.black_list[0].tile_y;
        int green = makecol(0, 255, 0);
        putpixel(bmp, x, y, green);
        putpixel(bmp, x - 1, y, green);
        putpixel(bmp, x + 1, y, green);
        putpixel(bmp, x, y - 1, green);
        putpixel(bmp, x, y + 1, green);
    }
    int red = makecol(255, 0, 0);
    for (int k = 1; k < entries; k++)
        putpixel(bmp, ox + t.black_list[k].tile_x, oy + t.black_list[k].tile_y, red);
}

// The debug overlay's lines beside the distance map.
static void draw_debug_text(int player)
{
    const tank &t = tanks[player];
    if (!shows_debug_overlay(player))
        return;
    BITMAP *bmp = view_bitmap(player);
    int ox = player == 0 ? 0 : view_w - map_w;
    int oy = view_h - map_h;
    int white = makecol(255, 255, 255);

    char text[TEXT_SIZE];
    char costs[4][TEXT_SIZE];
    snprintf(text, sizeof text, "black_list_size = %d", t.black_list_size);
    for (int r = 0; r < 4; r++) {
        const black_list_entry *e = &t.black_list[5 * r];
        snprintf(costs[r], TEXT_SIZE, "%3d %3d %3d %3d %3d", e[0].cost, e[1].cost, e[2].cost,
                 e[3].cost, e[4].cost);
    }
    char state[TEXT_SIZE];
    snprintf(state, sizeof state, "state = %d", t.ai_state);

    // The six lines stand beside the distance map from its top row, pulled
    // up and in where the map is too short, too tall or too wide for them
    // to show whole; on a map wider than the view they cover part of it.
    const char *lines[6] = {text, costs[0], costs[1], costs[2], costs[3], state};
    int widest = 0;
    for (const char *line : lines)
        widest = text_length(font, line) > widest ? text_length(font, line) : widest;
    int block = 10 * 5 + text_height(font);
    int ty = oy < view_h - block ? oy : view_h - block;
    if (ty < 0)
        ty = 0;
    int tx = player == 0 ? map_w : ox;
    if (player == 0 && tx > view_w - widest)
        tx = view_w - widest;
    if (player == 1 && tx < widest)
        tx = widest;
    int left = player == 0 ? tx : tx - widest;
    int top, bottom;
    view_text_rows(&top, &bottom);
    ty = free_row(player, left, widest, block, ty, top, bottom);
    note_text(player, left, ty, widest, block);
    for (int r = 0; r < 6; r++) {
        if (player == 0)
            textout_ex(bmp, font, lines[r], tx, ty + 10 * r, white, -1);
        else
            textout_right_ex(bmp, font, lines[r], tx, ty + 10 * r, white, -1);
    }
}

void draw_computer_maps()
{
    if (!action_down(ACTION_COMPUTER_MAP))
        return;
    // Grey levels make the 8-bit distance maps readable on the views.
    static PALETTE grey, saved;
    for (int i = 0; i < PAL_SIZE; i++)
        grey[i].r = grey[i].g = grey[i].b = i / 4;
    get_palette(saved);
    set_palette(grey);
    draw_debug_map(0);
    draw_debug_map(1);
    set_palette(saved);
}

void draw_computer_lines()
{
    if (!action_down(ACTION_COMPUTER_MAP))
        return;
    draw_debug_text(0);
    draw_debug_text(1);
}

void draw_status()
{
    begin_view_texts();
    if (on_generated_map()) {
        draw_compass(0);
        draw_compass(1);
    }

    // While F3 is held the distance maps lie under the messages.
    draw_computer_maps();

    draw_messages(0);
    draw_messages(1);

    rectfill(back_buffer, 0, 0, screen_w - 1, 7, 0);
    rectfill(back_buffer, 0, screen_h - 16, screen_w - 1, screen_h - 1, 0);
    char text[TEXT_SIZE];
    format_status_line(text, sizeof text);
    // With F3 the line ends in the seed that plays the match's map again.
    if (action_down(ACTION_COMPUTER_MAP)) {
        size_t n = strlen(text);
        snprintf(text + n, sizeof text - n, " seed %u;", (unsigned)current_match().seed);
    }
    textout_ex(back_buffer, font, text, 0, 0, makecol(255, 255, 255), 0);

    for (int p = 0; p < 2; p++) {
        char first[TEXT_SIZE], second[TEXT_SIZE];
        format_player_lines(p, first, second, TEXT_SIZE);
        int x = p == 0 ? screen_w / 4 : 3 * screen_w / 4;
        int colour = player_line_colour(p);
        textout_centre_ex(back_buffer, font, first, x, screen_h - 16, colour, 0);
        textout_centre_ex(back_buffer, font, second, x, screen_h - 8, colour, 0);
    }

    // A recording being played takes no keys: its views say so instead.  The
    // end screen's box covers the middle, and a prompt would poke out of it.
    for (int p = 0; p < 2 && goal_winner() == GOAL_NO_WINNER; p++) {
        if (!playback_shown && tanks[p].idle_countdown != 0)
            continue;
        const char *prompt = playback_shown ? "REPLAY" : "PRESS A KEY TO TAKE OVER";
        int w = text_length(font, prompt), h = text_height(font);
        int x = view_w / 2 - w / 2;
        int y = free_row(p, x, w, h, (view_h - h) / 2, 0, view_h);
        textout_ex(view_bitmap(p), font, prompt, x, y, makecol(255, 255, 255), -1);
        note_text(p, x, y, w, h);
    }

    draw_computer_lines();
}
