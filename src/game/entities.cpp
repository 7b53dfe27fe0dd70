// World entities: the pools, the sides, the match palette and the match set-up.
#include "game/game.h"

tank tanks[2];
turret turrets[MAX_TURRETS];
int turret_count;
shell shells[MAX_SHELLS];
explosion explosions[MAX_EXPLOSIONS];
smoke_puff smoke_puffs[MAX_SMOKE];
ring rings[MAX_RINGS];
fire fires[MAX_FIRES];
view views[2];
BITMAP *turret_index_grid;

int colour_white, colour_grey, colour_red, colour_dark_red, colour_green, colour_light_blue,
    colour_blue, colour_dark_blue;

void turret_set_side(turret *, int) {}
int turret_team(const turret *) { return TEAM_NEUTRAL; }
void init_match() {}
void compute_match_palette() {}
