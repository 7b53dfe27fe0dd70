// View cameras: where each view's rectangle lies on the map, at the set-up and on every tick.
#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

#include <algorithm>
#include <cmath>

/*
 * A view shows view_w x view_h pixels of the map from (cam_x, cam_y);
 * cam_right and cam_bottom are its last column and row.  On every tick the
 * camera looks ahead in the gun's direction and moves at most four pixels
 * per axis toward its target, so it trails a turning gun; only where its
 * tank would come nearer than a tile to the view's edge does it move
 * further, as far as it takes.  Then it stays on the map: at least 0 first,
 * then at most the map's size less the view's, so a map smaller than the
 * view sits at the view's bottom right.
 * The match set-up only centres each camera on its tank, in a form of its
 * own that the first tick (which always runs before the first frame and
 * before any sound) replaces: the screen's height instead of the view's,
 * right and bottom one past the view, and on a map smaller than the view
 * the camera at the origin.
 */

// Keeps 0 <= v <= hi where the range exists; on a map narrower than the
// view the set-up's camera stays at 0.
static int set_up_clamp(int v, int hi)
{
    if (v > hi)
        v = hi;
    return v < 0 ? 0 : v;
}

void place_camera(int player)
{
    const tank &t = tanks[player];
    view &v = views[player];
    v.cam_x = set_up_clamp((int)t.x - view_w / 2, map_w_px - view_w);
    v.cam_y = set_up_clamp((int)t.y - screen_h / 2, map_h_px - screen_h);
    v.cam_right = v.cam_x + view_w;
    v.cam_bottom = v.cam_y + screen_h;
}

void update_camera(int player)
{
    const tank &t = tanks[player];
    view &v = views[player];
    double angle = t.gun_angle;
    int lead_x = static_cast<int>(-0.8 * view_w * std::cos(angle));
    int lead_y = static_cast<int>(-0.8 * view_w * std::sin(angle));
    int tx = static_cast<int>(t.x) - view_w / 2 - lead_x / 2;
    int ty = static_cast<int>(t.y) - view_h / 2 - lead_y / 2;

    if (v.cam_x <= tx - 4)
        v.cam_x += 4;
    if (v.cam_x >= tx + 4)
        v.cam_x -= 4;
    if (v.cam_y <= ty - 4)
        v.cam_y += 4;
    if (v.cam_y >= ty + 4)
        v.cam_y -= 4;

    // A tank at full speed outruns the 4-pixel steps: the camera then moves
    // as far as it takes to keep the tank a tile inside the view.
    int ix = static_cast<int>(t.x), iy = static_cast<int>(t.y);
    v.cam_x = std::max(std::min(v.cam_x, ix - TILE_SIZE), ix + TILE_SIZE + 1 - view_w);
    v.cam_y = std::max(std::min(v.cam_y, iy - TILE_SIZE), iy + TILE_SIZE + 1 - view_h);

    // On a map smaller than the view the far limit is negative and wins: the
    // map then sits at the view's bottom right, black above and to its left.
    if (v.cam_x < 0)
        v.cam_x = 0;
    if (v.cam_y < 0)
        v.cam_y = 0;
    if (v.cam_x > map_w_px - view_w)
        v.cam_x = map_w_px - view_w;
    if (v.cam_y > map_h_px - view_h)
        v.cam_y = map_h_px - view_h;

    v.cam_right = v.cam_x + view_w - 1;
    v.cam_bottom = v.cam_y + view_h - 1;
}

void update_cameras()
{
    update_camera(0);
    update_camera(1);
}
