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
 * and, while F3 is held, the computer driver's distance map and black list
 * and the match's seed at the end of the status line.
 * Both strips are cleared to black before their texts are drawn, so a text
 * that got shorter leaves nothing of the longer one behind.
 * The texts are formatted into fixed buffers on the stack.
 */

#define TEXT_SIZE 128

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
    snprintf(text, size, "%3d (%.2f) fps; %02ld:%02ld:%02ld; %2.0f%% hits;%s%s%s", fps_last,
             average, hundredths / 6000, (hundredths / 100) % 60, hundredths % 100,
             engine_cache_hit_percentage(), goal[0] ? " " : "", goal, goal[0] ? ";" : "");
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
    for (int i = 0; i < MAX_MESSAGES && v.messages[i]; i++)
        textout_ex(bmp, font, v.messages[i], 4, (i + 1) * text_height(font),
                   team_colour(tank_team(&tanks[player])), -1);
}

static void draw_debug_overlay(int player)
{
    const tank &t = tanks[player];
    if (t.ai_state == 0 || !t.distance_map)
        return;
    BITMAP *bmp = view_bitmap(player);
    int ox = player == 0 ? 0 : view_w - map_w;
    int oy = view_h - map_h;
    int white = makecol(255, 255, 255);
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
    for (int r = 0; r < 6; r++) {
        if (player == 0)
            textout_ex(bmp, font, lines[r], tx, ty + 10 * r, white, -1);
        else
            textout_right_ex(bmp, font, lines[r], tx, ty + 10 * r, white, -1);
    }
}

void draw_status()
{
    if (on_generated_map()) {
        draw_compass(0);
        draw_compass(1);
    }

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

    for (int p = 0; p < 2; p++) {
        if (tanks[p].idle_countdown == 0)
            textout_centre_ex(view_bitmap(p), font, "PRESS A KEY TO TAKE OVER", view_w / 2,
                              (view_h - text_height(font)) / 2, makecol(255, 255, 255), -1);
    }

    draw_computer_map();
}

void draw_computer_map()
{
    if (!action_down(ACTION_COMPUTER_MAP))
        return;
    // Grey levels make the 8-bit distance maps readable on the views.
    static PALETTE grey, saved;
    for (int i = 0; i < PAL_SIZE; i++)
        grey[i].r = grey[i].g = grey[i].b = i / 4;
    get_palette(saved);
    set_palette(grey);
    draw_debug_overlay(0);
    draw_debug_overlay(1);
    set_palette(saved);
}
