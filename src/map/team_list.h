// Team list: every side with its name, colours, light tint, second palette, mark and the colours that paint it in a map image.
#ifndef QUARRIX_TEAM_LIST_H
#define QUARRIX_TEAM_LIST_H

/*
 * The one home of the team facts.  The game draws, lights and names the
 * sides from it, the map image's legend and the data generator's default
 * map paint turrets and start markers with it.  Like the terrain list it
 * includes nothing, so the data generator uses it without the game.
 *
 * Colours are 0xRRGGBB, -1 where a team has none.
 *   name: the word the texts use ("red wins", "the blue tank").
 *   look: how the game shows the team.  colour: the tank's turret, the
 *     turrets, the bottom lines and the end screen; shade: the tank's hull
 *     and a destroyed tank's smoke; light: the glow its tank and turrets
 *     paint into the light map (per component 128 is neutral); text: its
 *     texts on the clear look's dark bands, at least 7:1 against black.
 *     The game reads a look only through team_look_of (game.h), which
 *     picks the palette the player chose.
 *   second: the look of the second palette (palette = 1): orange, blue and
 *     grey-white, which stay apart under the common colour-vision
 *     deficiencies and in grey.
 *   mark: the shape the team's tanks and turrets carry in the clear look,
 *     so that the sides are told apart without colour.
 *   turret_paint, start_paint: the pixel colour of the team's turret and
 *     of its tank's start marker in a map image.  They never change with
 *     the look: a map image means the same under any palette.
 */

// Team indices of the sides; a tank's team is its index.
enum { TEAM_RED = 0, TEAM_BLUE = 1, TEAM_NEUTRAL = -1 };

struct team_look {
    int colour, shade, light, text;
};

// The marks: a bar across the turret disc and the hull, a ring on them.
enum { MARK_NONE, MARK_BAR, MARK_RING };

struct team_facts {
    const char *name;
    team_look look, second;
    int mark;
    int turret_paint, start_paint;
};

// Red, blue, then neutral.
inline constexpr team_facts team_list[] = {
    //        colour    shade     light     text        second palette                          mark
    //                                                                                                    turret    start
    {"red", {0xff0000, 0x800000, 0xc04040, 0xff6060}, {0xf08c00, 0x8c5000, 0xc08040, 0xffaa32}, MARK_BAR,
     0xff0000, 0xff0080},
    {"blue", {0x0000ff, 0x000080, 0x4040c0, 0x80a0ff}, {0x145aff, 0x00288c, 0x4060c0, 0x78afff}, MARK_RING,
     0x4000ff, 0x8080ff},
    {"green", {0x00ff00, 0x000000, 0x40c040, 0x60ff60}, {0xe1e1e1, 0x000000, 0xa0a0a0, 0xe6e6e6}, MARK_NONE,
     0x008000, -1},
};

// The row of a team; any index but red's and blue's is neutral.
constexpr const team_facts &team_facts_of(int team)
{
    return team_list[team == TEAM_RED || team == TEAM_BLUE ? team : 2];
}

// The red, green and blue components of a list colour.
constexpr int colour_r(int c)
{
    return c >> 16 & 255;
}
constexpr int colour_g(int c)
{
    return c >> 8 & 255;
}
constexpr int colour_b(int c)
{
    return c & 255;
}

#endif
