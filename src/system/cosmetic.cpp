// The generator of pictures and sounds, apart from the game's random sequence.
#include "system/system.h"

#include <stdint.h>

/*
 * The game's rand() sequence decides the match: the map, the turrets' first
 * angles and every random event of a tick.  Whatever is drawn or played
 * takes its numbers from this small linear congruential generator instead,
 * so drawing more or fewer frames, with or without sound, leaves the match
 * unchanged.  It starts from a fixed state; nothing depends on its values.
 */

static uint32_t state = 12345;

int cosmetic_rand()
{
    state = state * 1103515245u + 12345u;
    return (int)(state >> 16 & 0x7fff);
}
