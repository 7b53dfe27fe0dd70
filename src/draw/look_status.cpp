// The clear look's status display: labelled figures with bars, outlined texts and a small map per view.
#include "draw/draw_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "game/game.h"
#include "map/map.h"
#include "system/system.h"

/*
 * In the clear look the strips say what they show.  The top strip holds
 * the frame rate at the left, the two sides' totals as one bar split
 * between them in the middle, and the goal's progress and the clock
 * (minutes:seconds) at the right.  Each player's two bottom lines hold a
 * strength bar out of 512 with its number and the damage dealt, then the
 * tanks lost and the average life; while the side's turrets are under
 * fire the second line says so, blinking.  Narrow screens take shorter
 * labels.  Every text stands on a dark band (the strips are black, the
 * messages get a band of their own) in a colour of at least 4.5:1 contrast
 * against it, and the take-over prompt and turret figures are outlined.
 *
 * A small map in a bottom corner of each view (the outer one, the other
 * while the view's own tank is down there, or while the messages reach
 * down to it; none in a frame where they reach both) shows the terrain in dim
 * tile colours, the turrets by side, both homes and both tanks, and the
 * part of the world the view shows: the camera looks ahead along the gun,
 * so the tank's surroundings leave the view.  Everything is laid out once
 * per frame into fixed arrays (clear_status_texts lists the texts as the
 * frame draws them); nothing is allocated.  The texts of the views keep
 * clear of each other, of the strips and of the small map as hud.cpp
 * places them: the messages first, then the small map, then the take-over
 * prompt and the debug lines on the nearest free rows.
 */

#define MAX_TEXTS 48
#define MAX_BARS 4
#define MINI_MAP_SIZE 96

struct status_bar {
    int x, y, w, h;
    int filled; // pixels of the first colour from the left
    int first, second;
};

struct clear_layout {
    status_text texts[MAX_TEXTS];
    int view_of[MAX_TEXTS]; // -1: a strip of back_buffer; 0, 1: drawn into that view
    int text_count;
    status_bar bars[MAX_BARS];
    int bar_count;
};

static int text_width(const char *text)
{
    return text_length(font, text);
}

static void add_text(clear_layout *l, int view, int x, int y, int colour, int background,
                     bool outlined, const char *format, ...) __attribute__((format(printf, 8, 9)));

static void add_text(clear_layout *l, int view, int x, int y, int colour, int background,
                     bool outlined, const char *format, ...)
{
    if (l->text_count >= MAX_TEXTS)
        return;
    status_text &t = l->texts[l->text_count];
    va_list args;
    va_start(args, format);
    vsnprintf(t.text, sizeof t.text, format, args);
    va_end(args);
    t.x = x;
    t.y = y;
    t.colour = colour;
    t.background = background;
    t.outlined = outlined;
    l->view_of[l->text_count] = view;
    l->text_count++;
}

static void add_bar(clear_layout *l, int x, int y, int w, int filled, int first, int second)
{
    if (l->bar_count >= MAX_BARS)
        return;
    l->bars[l->bar_count++] = {x, y, w, 6, filled < 0 ? 0 : filled > w ? w : filled, first, second};
}

static int team_of_player(int player)
{
    return tank_team(&tanks[player]);
}

// The top strip: frame rate, the two totals on one bar, goal and clock.
static void lay_out_top(clear_layout *l)
{
    int grey = makecol(200, 200, 200), black = 0;
    char fps[16], right[80], goal[48];
    snprintf(fps, sizeof fps, "%d fps", fps_last);
    long seconds = static_cast<long>(tick_count * 3.333333) / 100;
    format_goal_progress(goal, sizeof goal);
    snprintf(right, sizeof right, "%s%s%ld:%02ld", goal, goal[0] ? "   " : "", seconds / 60,
             seconds % 60);
    int right_x = screen_w - text_width(right);
    add_text(l, -1, 0, 0, grey, black, false, "%s", fps);
    add_text(l, -1, right_x, 0, grey, black, false, "%s", right);

    // The totals between them, as much bar as there is room for.
    int red_total = side_total(0), blue_total = side_total(1);
    char red_label[32], blue_label[32];
    snprintf(red_label, sizeof red_label, "Red %d ", red_total);
    snprintf(blue_label, sizeof blue_label, " %d Blue", blue_total);
    int gap_left = text_width(fps) + 16, gap_right = right_x - 16;
    int labels = text_width(red_label) + text_width(blue_label);
    int bar = gap_right - gap_left - labels;
    if (bar > 160)
        bar = 160;
    if (bar < 16) {
        snprintf(red_label, sizeof red_label, "%d ", red_total);
        snprintf(blue_label, sizeof blue_label, " %d", blue_total);
        labels = text_width(red_label) + text_width(blue_label);
        bar = gap_right - gap_left - labels;
        if (bar > 160)
            bar = 160;
        if (bar < 16)
            return;
    }
    int x = (gap_left + gap_right - labels - bar) / 2;
    int red = team_text_colour(team_of_player(0)), blue = team_text_colour(team_of_player(1));
    add_text(l, -1, x, 0, red, black, false, "%s", red_label);
    x += text_width(red_label);
    long sum = (long)(red_total > 0 ? red_total : 0) + (blue_total > 0 ? blue_total : 0);
    int filled = sum > 0 ? static_cast<int>(bar * (long)(red_total > 0 ? red_total : 0) / sum) : bar / 2;
    add_bar(l, x, 1, bar, filled, red, blue);
    add_text(l, -1, x + bar, 0, blue, black, false, "%s", blue_label);
}

// A player's two bottom lines, centred in that player's half.
static void lay_out_player(clear_layout *l, int player)
{
    const tank &t = tanks[player];
    int centre = player == 0 ? screen_w / 4 : 3 * screen_w / 4;
    int half = screen_w / 2;
    bool flash = player_line_flashes(player);
    int colour = team_text_colour(team_of_player(player));
    int white = makecol(255, 255, 255), dark = makecol(64, 64, 64), black = 0;
    int lives = t.tanks_lost >= 0 ? t.tanks_lost + 1 : 1;
    int life = static_cast<int>(static_cast<double>(tick_count / 30) / lives);
    int y1 = screen_h - 16, y2 = screen_h - 8;

    // Long labels where they fit, short ones on narrow screens.
    char label[16], figure[16], damage[32], second[64];
    int bar = 64;
    bool long_labels = true;
    for (int attempt = 0; attempt < 2; attempt++) {
        long_labels = attempt == 0;
        snprintf(label, sizeof label, "%s ", long_labels ? "Strength" : "Str");
        snprintf(figure, sizeof figure, " %d", t.strength);
        snprintf(damage, sizeof damage, "  %s %d", long_labels ? "Damage" : "Dmg", t.damage_dealt);
        int used = text_width(label) + text_width(figure) + text_width(damage);
        bar = half - 8 - used;
        if (bar > 64)
            bar = 64;
        if (bar >= 24)
            break;
    }
    if (bar < 8)
        bar = 8;
    int width = text_width(label) + bar + text_width(figure) + text_width(damage);
    int x = centre - width / 2;
    add_text(l, -1, x, y1, colour, black, false, "%s", label);
    x += text_width(label);
    add_bar(l, x, y1 + 1, bar, bar * (t.strength > 0 ? t.strength : 0) / 512, colour, dark);
    x += bar;
    add_text(l, -1, x, y1, colour, black, false, "%s", figure);
    x += text_width(figure);
    add_text(l, -1, x, y1, colour, black, false, "%s", damage);

    if (flash)
        snprintf(second, sizeof second, "%s", long_labels ? "Your turrets are under fire!" : "Turrets hit!");
    else if (long_labels)
        snprintf(second, sizeof second, "Tanks lost %d  Average life %d:%02d", t.tanks_lost, life / 60,
                 life % 60);
    else
        snprintf(second, sizeof second, "Lost %d  Life %d:%02d", t.tanks_lost, life / 60, life % 60);
    add_text(l, -1, centre - text_width(second) / 2, y2, flash ? white : colour, black, false, "%s",
             second);
}

static BITMAP *view_bitmap(int player)
{
    return player == 0 ? left_view : right_view;
}

// The bottom corner each view's small map stands in: the outer one, until
// the view's own tank comes down near it; then the other.
static bool map_on_left[2] = {true, false};
// Where each view's small map stands this frame (w 0: not shown).
static text_box shown_map[2];

// The small map's place in the bottom-left or bottom-right corner of a
// view (w 0 where the view is too small for one).
static void map_in_corner(bool left, int *x, int *y, int *w, int *h)
{
    *x = *y = *w = *h = 0;
    if (map_w <= 0 || map_h <= 0)
        return;
    int longest = map_w > map_h ? map_w : map_h;
    int size = MINI_MAP_SIZE;
    if (size > view_w / 3)
        size = view_w / 3;
    if (size > view_h / 3)
        size = view_h / 3;
    if (size < 16)
        return;
    *w = size * map_w / longest;
    *h = size * map_h / longest;
    *x = left ? 4 : view_w - *w - 4;
    *y = view_h - *h - 4;
}

void small_map_place(int player, int *x, int *y, int *w, int *h)
{
    *x = shown_map[player].x;
    *y = shown_map[player].y;
    *w = shown_map[player].w;
    *h = shown_map[player].h;
}

// The small map's corner for this frame, its frame included in what the
// texts keep clear of: its own corner, or the other one while the messages
// reach down to it, or none.
static void place_small_map(int player)
{
    shown_map[player] = {0, 0, 0, 0};
    for (int other = 0; other < 2; other++) {
        int x, y, w, h;
        map_in_corner(map_on_left[player] != (other == 1), &x, &y, &w, &h);
        if (w <= 0)
            return;
        if (view_box_free(player, x - 1, y - 1, w + 2, h + 2)) {
            shown_map[player] = {x, y, w, h};
            keep_view_clear(player, x - 1, y - 1, w + 2, h + 2);
            return;
        }
    }
}

// Messages on bands, the small maps' places and the take-over prompt; the
// texts in back_buffer's coordinates, their boxes (band or outline
// included) noted in the view's.
static void lay_out_views(clear_layout *l)
{
    int band = makecol(16, 16, 16), white = makecol(255, 255, 255);
    int h = text_height(font), top, bottom;
    view_text_rows(&top, &bottom);
    begin_view_texts();
    for (int p = 0; p < 2; p++) {
        BITMAP *bmp = view_bitmap(p);
        shown_map[p] = {0, 0, 0, 0};
        if (!bmp)
            continue;
        const view &v = views[p];
        int colour = team_text_colour(team_of_player(p));
        for (int i = 0; i < MAX_MESSAGES && v.messages[i]; i++) {
            int y = (i + 1) * (h + 2);
            add_text(l, p, bmp->x_ofs + 4, bmp->y_ofs + y, colour, band, false, "%s", v.messages[i]);
            note_text(p, 3, y - 1, text_width(v.messages[i]) + 2, h + 2);
        }
        place_small_map(p);
        if (tanks[p].idle_countdown == 0) {
            const char *prompt = "PRESS A KEY TO TAKE OVER";
            int w = text_width(prompt), x = view_w / 2 - w / 2;
            int y = free_row(p, x - 1, w + 2, h + 2, (view_h - h) / 2 - 1, top, bottom) + 1;
            add_text(l, p, bmp->x_ofs + x, bmp->y_ofs + y, white, 0, true, "%s", prompt);
            note_text(p, x - 1, y - 1, w + 2, h + 2);
        }
    }
}

static void lay_out(clear_layout *l)
{
    l->text_count = 0;
    l->bar_count = 0;
    lay_out_top(l);
    lay_out_player(l, 0);
    lay_out_player(l, 1);
    lay_out_views(l);
}

int clear_status_texts(status_text *texts, int capacity)
{
    static clear_layout l;
    lay_out(&l);
    int n = l.text_count < capacity ? l.text_count : capacity;
    for (int i = 0; i < n; i++)
        texts[i] = l.texts[i];
    return n;
}

// A text on its band: the strips' texts on their glyph cells, the views'
// on a band one pixel wider all around.
static void draw_text(BITMAP *bmp, const status_text &t, int x, int y, bool in_view)
{
    if (t.outlined) {
        outlined_text(bmp, t.text, x, y, t.colour, t.background);
        return;
    }
    if (in_view)
        rectfill(bmp, x - 1, y - 1, x + text_width(t.text), y + text_height(font), t.background);
    textout_ex(bmp, font, t.text, x, y, t.colour, t.background);
}

static void draw_bar(BITMAP *bmp, const status_bar &b)
{
    if (b.filled > 0)
        rectfill(bmp, b.x, b.y, b.x + b.filled - 1, b.y + b.h - 1, b.first);
    if (b.filled < b.w)
        rectfill(bmp, b.x + b.filled, b.y, b.x + b.w - 1, b.y + b.h - 1, b.second);
}

// A world point's place in a small map of w x h pixels over the whole map.
static void mini_point(float x, float y, int w, int h, int *mx, int *my)
{
    *mx = map_w_px > 0 ? static_cast<int>(x * w / map_w_px) : 0;
    *my = map_h_px > 0 ? static_cast<int>(y * h / map_h_px) : 0;
}

// Moves a view's small map to the other bottom corner when its tank comes
// within a tile of the map's band on that side; it stays until the tank
// does the same on the other side.
static void keep_small_map_off_tank(int player)
{
    int x, y, w, h;
    map_in_corner(map_on_left[player], &x, &y, &w, &h);
    if (w <= 0)
        return;
    const view &v = views[player];
    int tx = static_cast<int>(tanks[player].x) - v.cam_x;
    int ty = static_cast<int>(tanks[player].y) - v.cam_y;
    if (ty < y - TILE_SIZE || ty >= view_h + TILE_SIZE || tx < -TILE_SIZE || tx >= view_w + TILE_SIZE)
        return;
    if (map_on_left[player] && tx < x + w + TILE_SIZE)
        map_on_left[player] = false;
    else if (!map_on_left[player] && tx > x - TILE_SIZE)
        map_on_left[player] = true;
}

static void draw_small_map(int player)
{
    BITMAP *bmp = view_bitmap(player);
    if (!bmp || !map_grid || map_w <= 0 || map_h <= 0 || !is_memory_bitmap(bmp) ||
        (bitmap_color_depth(bmp) != 15 && bitmap_color_depth(bmp) != 16))
        return;
    int x0, y0, w, h;
    small_map_place(player, &x0, &y0, &w, &h);
    if (w < 1 || h < 1)
        return;

    // The terrain at half its tiles' mean brightness.
    static int dim[256];
    for (int code = 0; code < 256; code++) {
        int c = engine_tile_colour(code);
        dim[code] = makecol(getr(c) / 2, getg(c) / 2, getb(c) / 2);
    }
    rect(bmp, x0 - 1, y0 - 1, x0 + w, y0 + h, makecol(160, 160, 160));
    // Inside the view by its size, so written without clipping.
    for (int j = 0; j < h; j++) {
        const unsigned char *cells = map_grid->line[j * map_h / h];
        for (int i = 0; i < w; i++)
            _putpixel16(bmp, x0 + i, y0 + j, dim[cells[i * map_w / w]]);
    }

    // The part of the world this view shows.
    const view &v = views[player];
    int cx1, cy1, cx2, cy2;
    mini_point(v.cam_x < 0 ? 0 : v.cam_x, v.cam_y < 0 ? 0 : v.cam_y, w, h, &cx1, &cy1);
    mini_point(v.cam_right, v.cam_bottom, w, h, &cx2, &cy2);
    set_clip_rect(bmp, x0, y0, x0 + w - 1, y0 + h - 1);
    rect(bmp, x0 + cx1, y0 + cy1, x0 + cx2, y0 + cy2, makecol(128, 128, 128));

    for (int i = turret_count - 1; i >= 0; i--) {
        const turret &t = turrets[i];
        if (!t.alive)
            continue;
        int mx, my;
        mini_point(t.x, t.y, w, h, &mx, &my);
        rectfill(bmp, x0 + mx - 1, y0 + my - 1, x0 + mx, y0 + my, team_colour(turret_team(&t)));
    }
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        int colour = team_colour(tank_team(&t));
        int hx, hy, tx, ty;
        mini_point(t.spawn_x, t.spawn_y, w, h, &hx, &hy);
        hline(bmp, x0 + hx - 2, y0 + hy, x0 + hx + 2, colour);
        vline(bmp, x0 + hx, y0 + hy - 2, y0 + hy + 2, colour);
        mini_point(t.x, t.y, w, h, &tx, &ty);
        rectfill(bmp, x0 + tx - 3, y0 + ty - 3, x0 + tx + 3, y0 + ty + 3, 0);
        rectfill(bmp, x0 + tx - 2, y0 + ty - 2, x0 + tx + 2, y0 + ty + 2, colour);
        if (p == player)
            rect(bmp, x0 + tx - 4, y0 + ty - 4, x0 + tx + 4, y0 + ty + 4, makecol(255, 255, 255));
    }
    set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);
}

void draw_clear_status()
{
    static clear_layout l;
    keep_small_map_off_tank(0);
    keep_small_map_off_tank(1);
    lay_out(&l);
    draw_small_map(0);
    draw_small_map(1);
    // While F3 is held the distance maps lie under the texts.
    draw_computer_maps();

    // The strips, each a pixel deeper into the views, so that no glyph
    // touches the world.
    rectfill(back_buffer, 0, 0, screen_w - 1, 8, 0);
    rectfill(back_buffer, 0, screen_h - 17, screen_w - 1, screen_h - 1, 0);
    for (int i = 0; i < l.bar_count; i++)
        draw_bar(back_buffer, l.bars[i]);
    for (int i = 0; i < l.text_count; i++) {
        const status_text &t = l.texts[i];
        int p = l.view_of[i];
        BITMAP *bmp = p < 0 ? back_buffer : view_bitmap(p);
        int x = p < 0 ? t.x : t.x - bmp->x_ofs, y = p < 0 ? t.y : t.y - bmp->y_ofs;
        draw_text(bmp, t, x, y, p >= 0);
    }
    draw_computer_lines();
}
