// The end screen of a won match: the winner, each side's figures and a plot of both totals.
#include "draw/draw_local.h"

#include <cctype>
#include <cstdio>

#include "game/game.h"
#include "match/match.h"
#include "system/system.h"

/*
 * Drawn over the last picture of the match, in a box in the middle of the
 * screen: the winner and how the match was won, a table of each side's
 * figures (those of the bottom lines and what the side did to turrets and
 * to the other tank), the match's seed, and a plot of both sides' totals over the match from
 * the samples the goals keep.  It reads the goals and the world and draws
 * nothing else; the texts are formatted into fixed buffers.
 */

#define LINE 10

void end_screen_title(char *title, int title_size, char *reason, int reason_size)
{
    const goal_settings &g = goal_current();
    int w = goal_winner();
    const char *name = team_facts_of(w).name;
    if (w == GOAL_DRAW)
        snprintf(title, title_size, "%s", "A DRAW");
    else
        snprintf(title, title_size, "%s WINS", name);
    for (char *c = title; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    if (g.goal == GOAL_TURRETS)
        snprintf(reason, reason_size, "%s held every turret for %d seconds", name,
                 GOAL_HOLD_TICKS / 30);
    else if (g.goal == GOAL_KILLS && w != GOAL_DRAW)
        snprintf(reason, reason_size, "%s destroyed the %s tank %d times", name,
                 team_facts_of(w == TEAM_RED ? TEAM_BLUE : TEAM_RED).name, g.kills);
    else if (g.goal == GOAL_KILLS)
        snprintf(reason, reason_size, "both destroyed the other tank %d times", g.kills);
    else if (w != GOAL_DRAW)
        snprintf(reason, reason_size, "%s had the larger total after %d minute%s", name, g.minutes,
                 g.minutes == 1 ? "" : "s");
    else
        snprintf(reason, reason_size, "equal totals after %d minute%s", g.minutes,
                 g.minutes == 1 ? "" : "s");
}

static void mm_ss(char *text, int seconds)
{
    snprintf(text, END_FIGURE_SIZE, "%02d:%02d", seconds / 60, seconds % 60);
}

int end_screen_rows(end_row *rows, int capacity)
{
    static const char *const labels[] = {
        "strength", "damage dealt", "total", "tanks lost", "average life",
        "tanks destroyed", "turrets captured", "turrets built", "turrets destroyed",
    };
    int n = (int)(sizeof labels / sizeof labels[0]);
    if (n > capacity)
        n = capacity;
    for (int side = 0; side < 2; side++) {
        side_figures f;
        goal_side_figures(side, &f);
        const int numbers[] = {f.strength, f.damage,    f.total, f.tanks_lost, 0,
                               f.kills,    f.captured, f.built, f.destroyed};
        for (int r = 0; r < n; r++) {
            char *text = side == 0 ? rows[r].red : rows[r].blue;
            rows[r].label = labels[r];
            if (r == 4)
                mm_ss(text, f.average_life);
            else
                snprintf(text, END_FIGURE_SIZE, "%d", numbers[r]);
        }
    }
    return n;
}

static void draw_plot(BITMAP *bmp, int x, int y, int w, int h, int red, int blue)
{
    const goal_sample *s;
    int n = goal_samples(&s);
    int grey = makecol(128, 128, 128), white = makecol(255, 255, 255);
    rect(bmp, x, y, x + w - 1, y + h - 1, grey);
    if (n < 1 || w < 3 || h < 3)
        return;
    int top = 1;
    for (int i = 0; i < n; i++)
        for (int side = 0; side < 2; side++)
            top = s[i].total[side] > top ? s[i].total[side] : top;
    unsigned int last = s[n - 1].tick > 0 ? s[n - 1].tick : 1;
    char text[32];
    snprintf(text, sizeof text, "%d", top);
    textout_ex(bmp, font, text, x + 3, y + 3, white, -1);
    mm_ss(text, (int)(last / 30));
    textout_right_ex(bmp, font, text, x + w - 3, y + h - 3 - text_height(font), white, -1);

    for (int side = 0; side < 2; side++) {
        int px = 0, py = 0;
        for (int i = 0; i < n; i++) {
            int qx = x + 1 + (int)((long long)s[i].tick * (w - 3) / last);
            int qy = y + h - 2 - (int)((long long)s[i].total[side] * (h - 3) / top);
            if (i > 0)
                line(bmp, px, py, qx, qy, side == 0 ? red : blue);
            else
                putpixel(bmp, qx, qy, side == 0 ? red : blue);
            px = qx;
            py = qy;
        }
    }
}

static bool rematch_offered = true;

void set_rematch_offered(bool on)
{
    rematch_offered = on;
}

void draw_end_screen(BITMAP *bmp)
{
    int w = bmp->w - 16 < 464 ? bmp->w - 16 : 464;
    int h = bmp->h - 16 < 320 ? bmp->h - 16 : 320;
    int x0 = (bmp->w - w) / 2, y0 = (bmp->h - h) / 2;
    int white = makecol(255, 255, 255), grey = makecol(160, 160, 160);
    // The clear look writes the sides in its lighter text colours.
    bool clear = current_look() == LOOK_CLEAR;
    int red = clear ? team_text_colour(TEAM_RED) : team_colour(TEAM_RED);
    int blue = clear ? team_text_colour(TEAM_BLUE) : team_colour(TEAM_BLUE);
    int winner = goal_winner();
    int accent = winner == TEAM_RED ? red : winner == TEAM_BLUE ? blue : white;

    rectfill(bmp, x0, y0, x0 + w - 1, y0 + h - 1, makecol(0, 0, 0));
    rect(bmp, x0, y0, x0 + w - 1, y0 + h - 1, accent);
    rect(bmp, x0 + 2, y0 + 2, x0 + w - 3, y0 + h - 3, accent);

    char title[32], reason[96];
    end_screen_title(title, sizeof title, reason, sizeof reason);
    int cx = x0 + w / 2, y = y0 + 10;
    textout_centre_ex(bmp, font, title, cx, y, accent, -1);
    y += 12;
    textout_centre_ex(bmp, font, reason, cx, y, white, -1);
    y += 18;

    int label_x = x0 + 16, red_x = x0 + w * 5 / 8, blue_x = x0 + w - 16;
    textout_right_ex(bmp, font, team_facts_of(TEAM_RED).name, red_x, y, red, -1);
    textout_right_ex(bmp, font, team_facts_of(TEAM_BLUE).name, blue_x, y, blue, -1);
    y += LINE + 2;
    end_row rows[END_ROWS];
    int n = end_screen_rows(rows, END_ROWS);
    for (int r = 0; r < n; r++, y += LINE) {
        textout_ex(bmp, font, rows[r].label, label_x, y, grey, -1);
        textout_right_ex(bmp, font, rows[r].red, red_x, y, red, -1);
        textout_right_ex(bmp, font, rows[r].blue, blue_x, y, blue, -1);
    }

    y += 6;
    textout_ex(bmp, font, "total over the match", label_x, y, grey, -1);
    // The seed plays the map again (the seed setting in quarrix.cfg).
    char seed[24];
    snprintf(seed, sizeof seed, "seed %u", (unsigned)current_match().seed);
    textout_right_ex(bmp, font, seed, blue_x, y, grey, -1);
    y += LINE + 2;
    int footer = y0 + h - 8 - LINE;
    // A screen too low for the plot shows the table alone.
    if (footer - 6 - y >= 16)
        draw_plot(bmp, label_x, y, w - 32, footer - 6 - y, red, blue);
    textout_centre_ex(bmp, font,
                      rematch_offered ? "Return: rematch   Escape: quit   F12: save picture"
                                      : "Escape: quit   F12: save picture",
                      cx, footer, white, -1);
}
