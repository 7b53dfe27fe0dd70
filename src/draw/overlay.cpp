// The help over a finished picture while its key is held.
#include "draw/draw_local.h"

#include <cstdio>

#include "game/game.h"
#include "system/system.h"

/*
 * The help is a box in the middle of the picture listing both players'
 * keys as they are bound now, the program keys, and what the figures of
 * the status lines mean.  It reads the bindings and draws nothing else;
 * lines that do not fit a small screen are cut off by the box.
 */

#define LINE 10

struct key_label {
    int action;
    const char *label;
};

// Each tank's keys, red's actions; blue's follow them at the same distance.
static const key_label tank_keys[TANK_ACTIONS] = {
    {ACTION_RED_FORWARD, "forward"},       {ACTION_RED_REVERSE, "reverse"},
    {ACTION_RED_LEFT, "gun anticlockwise"}, {ACTION_RED_RIGHT, "gun clockwise"},
    {ACTION_RED_FIRE, "fire"},             {ACTION_RED_LIGHT, "headlight on/off"},
    {ACTION_RED_HOLD, "hold the hull"},
};

static const key_label program_keys[] = {
    {ACTION_QUIT, "quit"},           {ACTION_PAUSE, "pause"},
    {ACTION_SCREENSHOT, "screenshot"}, {ACTION_OPTIONS, "options"},
    {ACTION_FASTER, "faster"},       {ACTION_SLOWER, "slower"},
    {ACTION_NORMAL_SPEED, "normal speed"}, {ACTION_COMPUTER_MAP, "computer's map"},
    {ACTION_BRIGHTER, "brighter"},   {ACTION_DARKER, "darker"},
    {ACTION_QUIETER, "quieter"},     {ACTION_LOUDER, "louder"},
    {ACTION_HELP, "this help"},
};

// What the figures of the status lines mean.
static const char *const figure_lines[] = {
    "Top line: frames per second (average); the match clock,",
    "  minutes:seconds:hundredths; hits = the tile cache's hits;",
    "  with a goal set, how far the match is from it.",
    "Bottom lines: strength = your tank's strength (0 destroys it);",
    "  damage = damage dealt; total = your side's strength, tank",
    "  and turrets; SL = tanks lost; AL = average life, min:sec.",
    "A tank left alone is driven by the computer: any of its keys",
    "  takes it back.",
};

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const char *shown_key(int action)
{
    const char *name = key_name(action_key(action));
    return name ? name : "?";
}

// A team's colour halfway to white: easier to read on black.
static int lighter(int colour)
{
    return makecol((getr(colour) + 255) / 2, (getg(colour) + 255) / 2, (getb(colour) + 255) / 2);
}

void draw_help(BITMAP *bmp)
{
    int program_rows = (COUNT(program_keys) + 1) / 2;
    int lines = 2 + 1 + TANK_ACTIONS + 1 + 1 + program_rows + 1 + 1 + COUNT(figure_lines);
    int w = bmp->w - 16 < 560 ? bmp->w - 16 : 560;
    int h = lines * LINE + 16;
    if (h > bmp->h - 16)
        h = bmp->h - 16;
    int x0 = (bmp->w - w) / 2, y0 = (bmp->h - h) / 2;
    int white = makecol(255, 255, 255), grey = makecol(160, 160, 160);
    int heading = makecol(255, 255, 96);
    int red = lighter(team_colour(TEAM_RED)), blue = lighter(team_colour(TEAM_BLUE));

    rectfill(bmp, x0, y0, x0 + w - 1, y0 + h - 1, makecol(0, 0, 0));
    rect(bmp, x0, y0, x0 + w - 1, y0 + h - 1, heading);
    int cx, cy, cr, cb;
    get_clip_rect(bmp, &cx, &cy, &cr, &cb);
    set_clip_rect(bmp, x0 + 1, y0 + 1, x0 + w - 2, y0 + h - 2);

    int left = x0 + 12, y = y0 + 8;
    char title[64];
    snprintf(title, sizeof title, "HELP (while %s is held)", shown_key(ACTION_HELP));
    textout_centre_ex(bmp, font, title, x0 + w / 2, y, heading, -1);
    y += 2 * LINE;

    int red_x = left + 20 * 8, blue_x = left + 36 * 8;
    textout_ex(bmp, font, "red (left view)", red_x, y, red, -1);
    textout_ex(bmp, font, "blue (right view)", blue_x, y, blue, -1);
    y += LINE;
    for (const key_label &k : tank_keys) {
        textout_ex(bmp, font, k.label, left, y, grey, -1);
        textout_ex(bmp, font, shown_key(k.action), red_x, y, red, -1);
        textout_ex(bmp, font, shown_key(k.action + TANK_ACTIONS), blue_x, y, blue, -1);
        y += LINE;
    }

    y += LINE;
    textout_ex(bmp, font, "Program keys", left, y, heading, -1);
    y += LINE;
    int column = (w - 24) / 2;
    for (int i = 0; i < COUNT(program_keys); i++) {
        int x = left + (i % 2) * column, row = y + (i / 2) * LINE;
        textout_ex(bmp, font, program_keys[i].label, x, row, grey, -1);
        textout_ex(bmp, font, shown_key(program_keys[i].action), x + 16 * 8, row, white, -1);
    }
    y += program_rows * LINE;

    y += LINE;
    textout_ex(bmp, font, "The status lines", left, y, heading, -1);
    y += LINE;
    for (const char *line : figure_lines) {
        textout_ex(bmp, font, line, left, y, white, -1);
        y += LINE;
    }
    set_clip_rect(bmp, cx, cy, cr, cb);
}
