// Terrain list: every terrain code with its passability, map colour, speed, cost, scar, burn, splash and light.
#ifndef QUARRIX_TERRAIN_LIST_H
#define QUARRIX_TERRAIN_LIST_H

#include "map/team_list.h"

/*
 * The one home of the terrain facts.  The list is a macro that calls
 * CODE for a single code and SPAN for a run of codes that share their
 * facts, so the terrain enum, the passable table, the painted-map legend,
 * the tank speed, the distance maps' entry costs, what shells, fires and
 * light do to a tile and the data generator's tiles are all made from it.
 * This header includes only the team list, so the data generator uses it
 * without the game.
 *
 *   CODE(name, code, passable, r, g, b, speed, cost, scar, burn, splash, blocks_light)
 *   SPAN(name, first, last, passable, speed, cost, scar, burn, splash, blocks_light)
 *
 * passable: 1 when a tank may drive onto it and shells fly over it.
 * r, g, b: the colour that paints it in a map image; -1 when no pixel
 *   paints it (it arises in play, or is a tile of the fix-up).
 * speed: the speed a tank driving forward on it gets (reverse is -3).
 * cost: what the computer driver's distance map pays to enter it; 0 for
 *   a blocked code.
 * scar: the code an explosion leaves on it in its first tick; SAME keeps
 *   the code.
 * burn: the code a fire that starts on it leaves; SAME keeps the code,
 *   FIREPROOF starts no fire.
 * splash: 1 when a shell bursting on it is only a splash and an
 *   explosion over it steams and hisses.
 * blocks_light: 1 when it stops a headlight's beam (the tile itself is lit).
 *
 * Codes 0 and 1 mark where the two tanks stand (a shell, a fire or a beam
 * there meets the tank's ground instead).  Blend cells (5, 9) are
 * resolved by the fix-up into the ground around them.  Codes 25 to 105
 * are the corner blends between green, yellow and water: 25 + 27 TL +
 * 9 TR + 3 BL + BR with the corner digits green 0, yellow 1, water 2.  On
 * the three of them with yellow at the top right only and green on the
 * left (35 to 37) a tank drives at 6.  Codes above 105 never occur.
 */
#define TERRAIN_LIST(CODE, SPAN)                                                            \
    CODE(TANK0, 0, 0, -1, -1, -1, 5, 0, SAME, SAME, 0, 0)                                   \
    CODE(TANK1, 1, 0, -1, -1, -1, 5, 0, SAME, SAME, 0, 0)                                   \
    CODE(GREEN, 2, 1, 0, 255, 0, 5, 3, GREEN_SCARRED, GREEN_BURNT, 0, 0)                    \
    CODE(GREEN_SCARRED, 3, 1, -1, -1, -1, 5, 3, SAME, GREEN_BURNT, 0, 0)                    \
    CODE(GREEN_BURNT, 4, 1, -1, -1, -1, 5, 3, SAME, SAME, 0, 0)                             \
    CODE(BLEND_YELLOW, 5, 1, 255, 255, 0, 5, 3, SAME, SAME, 0, 0)                           \
    CODE(YELLOW, 6, 1, 255, 255, 128, 5, 3, YELLOW_SCARRED, YELLOW_BURNT, 0, 0)             \
    CODE(YELLOW_SCARRED, 7, 1, -1, -1, -1, 5, 3, SAME, YELLOW_BURNT, 0, 0)                  \
    CODE(YELLOW_BURNT, 8, 1, -1, -1, -1, 5, 3, SAME, SAME, 0, 0)                            \
    CODE(BLEND_BLUE, 9, 1, 0, 0, 128, 5, 9, SAME, SAME, 0, 0)                               \
    CODE(WATER, 10, 1, 0, 0, 255, 5, 9, SAME, FIREPROOF, 1, 0)                              \
    CODE(WALL, 11, 0, 128, 128, 128, 5, 0, SAME, FIREPROOF, 0, 1)                           \
    CODE(TURRET, 12, 0, -1, -1, -1, 5, 0, SAME, SAME, 0, 0)                                 \
    CODE(WRECK, 13, 1, -1, -1, -1, 5, 3, SAME, SAME, 0, 0)                                  \
    CODE(OBSTACLE, 14, 0, 128, 64, 0, 5, 0, SAME, FIREPROOF, 0, 0)                          \
    CODE(SLABS, 15, 1, 96, 96, 96, 5, 3, SAME, SAME, 0, 0)                                  \
    CODE(COBBLES, 16, 1, 64, 64, 64, 5, 3, SAME, SAME, 0, 0)                                \
    CODE(ROOF, 17, 0, 191, 0, 0, 5, 0, SAME, SAME, 0, 0)                                    \
    CODE(ROAD, 18, 1, 0, 0, 0, 5, 2, SAME, SAME, 0, 0)                                      \
    CODE(ASH, 19, 1, 32, 32, 32, 5, 3, SAME, SAME, 0, 0)                                    \
    CODE(FIELD, 20, 1, 64, 0, 0, 5, 3, SAME, SAME, 0, 0)                                    \
    CODE(PLANKS, 21, 1, 160, 80, 0, 5, 3, PLANKS_SCARRED, SAME, 0, 0)                       \
    CODE(PLANKS_SCARRED, 22, 1, -1, -1, -1, 5, 3, SAME, SAME, 0, 0)                         \
    CODE(DIRT, 23, 1, 140, 70, 0, 5, 3, DIRT_SCARRED, SAME, 0, 0)                           \
    CODE(DIRT_SCARRED, 24, 1, -1, -1, -1, 5, 3, SAME, SAME, 0, 0)                           \
    SPAN(BLEND_LOW, 25, 34, 1, 5, 3, SAME, SAME, 0, 0)                                      \
    SPAN(FAST_BLEND, 35, 37, 1, 6, 3, SAME, SAME, 0, 0)                                     \
    SPAN(BLEND_HIGH, 38, 105, 1, 5, 3, SAME, SAME, 0, 0)

/*
 * The other marks of a painted map: turrets of the three teams and the two
 * tanks' start markers.  MARK(name, team, tank): team is the team's name
 * in the team list (NEUTRAL, RED, BLUE); tank is the tank's index for a
 * start marker, -1 for a turret.  The colour that paints a mark is its
 * team's (mark_paint).
 */
#define MAP_MARK_LIST(MARK)                                             \
    MARK(TURRET_NEUTRAL, NEUTRAL, -1)                                   \
    MARK(TURRET_RED, RED, -1)                                           \
    MARK(TURRET_BLUE, BLUE, -1)                                         \
    MARK(START_RED, RED, 0)                                             \
    MARK(START_BLUE, BLUE, 1)

// The 0xRRGGBB colour of a mark of a team in a map image.
constexpr int mark_paint(int team, int tank)
{
    return tank < 0 ? team_facts_of(team).turret_paint : team_facts_of(team).start_paint;
}

// TERRAIN_<name> for every code of the list, TERRAIN_<name>_FIRST and
// _LAST for every run.
#define TERRAIN_ENUM_CODE(name, code, passable, r, g, b, speed, cost, scar, burn, splash, \
                          blocks_light)                                                    \
    TERRAIN_##name = code,
#define TERRAIN_ENUM_SPAN(name, first, last, passable, speed, cost, scar, burn, splash, \
                          blocks_light)                                                \
    TERRAIN_##name##_FIRST = first, TERRAIN_##name##_LAST = last,
enum terrain_code {
    TERRAIN_LIST(TERRAIN_ENUM_CODE, TERRAIN_ENUM_SPAN)
    TERRAIN_DECOR_FIRST = TERRAIN_SLABS,
    TERRAIN_DECOR_LAST = TERRAIN_DIRT_SCARRED,
    TERRAIN_BLEND_FIRST = TERRAIN_BLEND_LOW_FIRST,
    TERRAIN_BLEND_LAST = TERRAIN_BLEND_HIGH_LAST,
    TERRAIN_COUNT = TERRAIN_BLEND_LAST + 1,
    // The words of the scar and burn columns.
    TERRAIN_SAME = -1,
    TERRAIN_FIREPROOF = -2
};
#undef TERRAIN_ENUM_CODE
#undef TERRAIN_ENUM_SPAN

#endif
