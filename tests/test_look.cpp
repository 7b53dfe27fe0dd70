// The clear look: smooth light against a plain reference, no tile grid at night, soft smoke, readable status texts, side marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_local.h"
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// ---------------------------------------------------------------------------
// Smooth light, pixel for pixel against a plain reference.

int floor_div(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// T times one light component at the world pixel (x, y), blended between
// the centres of the four tiles around it (first down each column, then
// across), the light map's edge held at its edge.
int reference_numerator(BITMAP *light, int x, int y, int size, int component)
{
    auto at = [&](int c, int r) {
        c = std::min(std::max(c, 0), light->w - 1);
        r = std::min(std::max(r, 0), light->h - 1);
        int p = getpixel(light, c, r);
        return component == 0 ? getr24(p) : component == 1 ? getg24(p) : getb24(p);
    };
    int u = x - size / 2, v = y - size / 2;
    int c = floor_div(u, size), r = floor_div(v, size);
    int fx = u - c * size, fy = v - r * size;
    int left = ((size - fy) * at(c, r) + fy * at(c, r + 1)) / size;
    int right = ((size - fy) * at(c + 1, r) + fy * at(c + 1, r + 1)) / size;
    return (size - fx) * left + fx * right;
}

// The colour of a packed tile's pixel under the light numerators n (T
// times the light): every field times the light over gamma, at most the
// field's maximum.
int reference_lit(const packed_tile *tile, int px, int py, const int n[3], int size, int gamma, int depth)
{
    unsigned char byte = tile->pixels[py * (tile->width / 2) + px / 2];
    int c = tile->palette[(px & 1) ? byte >> 4 : byte & 15];
    int shift[3], max[3] = {31, depth == 16 ? 63 : 31, 31};
    if (depth == 16) {
        shift[0] = _rgb_r_shift_16, shift[1] = _rgb_g_shift_16, shift[2] = _rgb_b_shift_16;
    } else {
        shift[0] = _rgb_r_shift_15, shift[1] = _rgb_g_shift_15, shift[2] = _rgb_b_shift_15;
    }
    int out = 0;
    for (int k = 0; k < 3; k++) {
        int field = (c >> shift[k]) & max[k];
        out |= std::min(field * n[k] / (size * gamma), max[k]) << shift[k];
    }
    return out;
}

struct random_world {
    int size, depth;
    std::vector<BITMAP *> images;
    std::vector<packed_tile *> packed;
    BITMAP *grid, *light;
};

// Tile images of random pixels, a 12 x 10 map of them and a light map of random light.
random_world make_random_world(int size, int depth)
{
    random_world w = {size, depth, {}, {}, create_bitmap_ex(8, 12, 10), create_bitmap_ex(24, 12, 10)};
    set_color_depth(depth);
    engine_init(size);
    for (int kind = 0; kind < 6; kind++) {
        BITMAP *image = create_bitmap_ex(depth, size, size);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                putpixel(image, x, y, makecol(rand() % 256, rand() % 256, rand() % 256));
        w.images.push_back(image);
        w.packed.push_back(pack_tile(image));
        EXPECT_EQ(engine_upload_tile(kind, image), 0);
    }
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            putpixel(w.grid, x, y, rand() % 6);
            putpixel(w.light, x, y, makecol24(rand() % 256, rand() % 256, rand() % 256));
        }
    engine_set_map(w.grid, 0, 0);
    engine_set_light_map(w.light, 0, 0);
    return w;
}

void free_random_world(random_world &w)
{
    engine_reset();
    for (BITMAP *b : w.images)
        destroy_bitmap(b);
    for (packed_tile *t : w.packed)
        free_packed_tile(t);
    destroy_bitmap(w.grid);
    destroy_bitmap(w.light);
    set_color_depth(16);
}

TEST(SmoothLight, MatchesAPlainPerPixelReferenceOverRandomLightMaps)
{
    srand(29);
    const int gammas[] = {1, 64, 100, 128, 200, 255, 300, 512};
    for (int depth : {16, 15}) {
        for (int size : {32, 16, 64}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " tile " << size);
            random_world w = make_random_world(size, depth);
            BITMAP *target = create_bitmap_ex(depth, 150, 97);
            for (int round = 0; round < 6; round++) {
                int gamma = gammas[rand() % 8];
                engine_set_gamma(gamma);
                // Views over every edge of the map, beyond it and inside it, odd and even.
                int sx = rand() % (12 * size + 120) - 80, sy = rand() % (10 * size + 120) - 80;
                int cl = rand() % 9, ct = rand() % 7, cr = 150 - rand() % 9, cb = 97 - rand() % 5;
                set_clip_rect(target, cl, ct, cr - 1, cb - 1);
                SCOPED_TRACE(testing::Message() << "gamma " << gamma << " scroll " << sx << "," << sy);

                std::vector<int> want(150 * 97, -1);
                int on_map = 0;
                for (int y = ct; y < cb; y++)
                    for (int x = cl; x < cr; x++) {
                        int wx = (sx & ~1) + x - cl, wy = sy + y - ct;
                        int column = floor_div(wx, size), row = floor_div(wy, size);
                        if (column < 0 || row < 0 || column >= 12 || row >= 10) {
                            want[y * 150 + x] = 0;
                            continue;
                        }
                        on_map++;
                        int n[3];
                        for (int k = 0; k < 3; k++)
                            n[k] = reference_numerator(w.light, wx, wy, size, k);
                        want[y * 150 + x] = reference_lit(w.packed[getpixel(w.grid, column, row)],
                                                          wx - column * size, wy - row * size, n,
                                                          size, gamma, depth);
                    }
                // The pixels a drawing gets wrong; the first one named when it should get none.
                auto wrong_pixels = [&](int form, bool report, void (*draw)(int, int), int dx) {
                    set_clip_rect(target, 0, 0, 149, 96);
                    clear_to_color(target, 0x1234);
                    set_clip_rect(target, cl, ct, cr - 1, cb - 1);
                    engine_set_target(target);
                    draw(sx + dx, sy);
                    int wrong = 0;
                    for (int y = 0; y < 97; y++)
                        for (int x = 0; x < 150; x++) {
                            int expected = want[y * 150 + x] < 0 ? 0x1234 : want[y * 150 + x];
                            if (getpixel(target, x, y) != expected && wrong++ == 0 && report)
                                ADD_FAILURE() << "form " << form << ": first wrong pixel at "
                                              << x << "," << y << ": " << getpixel(target, x, y)
                                              << " instead of " << expected;
                        }
                    return wrong;
                };
                for (int form : {SMOOTH_PLAIN, SMOOTH_SSE2, SMOOTH_AVX2}) {
                    if (engine_smooth_form(form) != form)
                        continue;
                    EXPECT_EQ(wrong_pixels(form, true, engine_draw_map_smooth, 0), 0);
                    // The comparison catches a drawing two pixels off, and the flat light.
                    if (on_map > 1000) {
                        EXPECT_GT(wrong_pixels(form, false, engine_draw_map_smooth, 2), 0);
                    }
                }
                // (At gamma 1 every light saturates, and both draw the same.)
                if (on_map > 1000 && gamma > 1) {
                    EXPECT_GT(wrong_pixels(-1, false, engine_draw_map, 0), 0);
                }
                engine_smooth_form(SMOOTH_AVX2);

                // An object takes the light the ground under its centre has.
                for (int probe = 0; probe < 20; probe++) {
                    int x = rand() % (12 * size + 40) - 20, y = rand() % (10 * size + 40) - 20;
                    int got = engine_smooth_light_at(x, y);
                    EXPECT_EQ(getr24(got), reference_numerator(w.light, x, y, size, 0) / size) << x << "," << y;
                    EXPECT_EQ(getg24(got), reference_numerator(w.light, x, y, size, 1) / size) << x << "," << y;
                    EXPECT_EQ(getb24(got), reference_numerator(w.light, x, y, size, 2) / size) << x << "," << y;
                }
            }
            destroy_bitmap(target);
            free_random_world(w);
        }
    }
}

TEST(SmoothLight, UnderAnEvenLightDrawsTheFlatPicture)
{
    srand(30);
    random_world w = make_random_world(32, 16);
    BITMAP *flat = create_bitmap_ex(16, 200, 150), *smooth = create_bitmap_ex(16, 200, 150);
    for (int round = 0; round < 8; round++) {
        clear_to_color(w.light, makecol24(rand() % 256, rand() % 256, rand() % 256));
        engine_set_gamma(round % 2 ? 128 : 90);
        int sx = rand() % 300 - 30, sy = rand() % 250 - 30;
        engine_set_target(flat);
        engine_draw_map(sx, sy);
        engine_set_target(smooth);
        engine_smooth_form(round % 3);
        engine_draw_map_smooth(sx, sy);
        EXPECT_EQ(count_differences(flat, smooth), 0) << "round " << round;
    }
    engine_smooth_form(SMOOTH_AVX2);
    destroy_bitmap(flat);
    destroy_bitmap(smooth);
    free_random_world(w);
}

// ---------------------------------------------------------------------------
// The frame in either look: a world with the game's own tiles or one grey tile.

bool same_colour(int a, int b)
{
    rgb8 x = colour_of(16, a), y = colour_of(16, b);
    return x.r == y.r && x.g == y.g && x.b == y.b;
}

double luminance(rgb8 c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// Relative luminance of an 8-bit colour, as contrast ratios use it.
double relative_luminance(rgb8 c)
{
    auto linear = [](int v) {
        double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(int a, int b)
{
    double la = relative_luminance(colour_of(16, a)), lb = relative_luminance(colour_of(16, b));
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void set_camera(int p, int x, int y)
{
    views[p].cam_x = x;
    views[p].cam_y = y;
    views[p].cam_right = x + view_w - 1;
    views[p].cam_bottom = y + view_h - 1;
}

// A tank with a square hull of 20 pixels around (x, y), its gun toward +x.
void pose_tank(tank &t, float x, float y)
{
    t.x = x;
    t.y = y;
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    t.corner[0] = {ix - 10, iy - 10};
    t.corner[1] = {ix + 10, iy - 10};
    t.corner[2] = {ix + 10, iy + 10};
    t.corner[3] = {ix - 10, iy + 10};
    t.muzzle_x = ix + 20;
    t.muzzle_y = iy;
}

class Look : public ::testing::Test {
protected:
    BITMAP *tile = nullptr;
    DATAFILE *land = nullptr;

    // A 40 x 40 map under neutral light; with game tiles the land.dat tiles,
    // else one grey tile of the given colour for every code.
    void make_world(bool game_tiles, int ground = makecol(96, 96, 96))
    {
        make_test_world(40, 40, TERRAIN_GREEN);
        light_map = create_bitmap_ex(24, 40, 40);
        clear_to_color(light_map, makecol24(128, 128, 128));
        back_buffer = create_bitmap_ex(16, screen_w, screen_h);
        fade_buffer = create_bitmap_ex(16, screen_w, screen_h);
        screen = create_bitmap_ex(16, screen_w, screen_h);
        clear_to_color(back_buffer, 0);
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, view_w, 8, view_w, view_h);
        engine_init(TILE_SIZE);
        if (game_tiles) {
            land = load_datafile((std::string(data_dir()) + "/land.dat").c_str());
            ASSERT_NE(land, nullptr);
            for (int i = 0; i < TERRAIN_COUNT; i++)
                ASSERT_EQ(engine_upload_tile(i, static_cast<BITMAP *>(land[i].dat)), 0);
        } else {
            tile = create_bitmap_ex(16, TILE_SIZE, TILE_SIZE);
            clear_to_color(tile, ground);
            for (int i = 0; i < TERRAIN_COUNT; i++)
                engine_upload_tile(i, tile);
        }
        engine_set_gamma(128);
        engine_set_map(map_grid, 0, 0);
        engine_set_light_map(light_map, 0, 0);
        for (int p = 0; p < 2; p++) {
            tanks[p].team = p == 0 ? TEAM_RED : TEAM_BLUE;
            tanks[p].idle_countdown = 100;
            tanks[p].strength = 512;
            tanks[p].ground = TERRAIN_GREEN;
            tanks[p].alive = 255;
        }
        pose_tank(tanks[0], 1200, 1200);
        pose_tank(tanks[1], 1100, 1200);
        tanks[0].spawn_x = tanks[1].spawn_x = 1150;
        tanks[0].spawn_y = tanks[1].spawn_y = 1150;
        map_grid->line[1200 / 32][1200 / 32] = 0;
        map_grid->line[1200 / 32][1100 / 32] = 1;
        set_camera(0, 0, 0);
        set_camera(1, 0, 0);
        tick_count = 100;
        fire_frames_ready = false;
        explode_data = nullptr;
    }

    void TearDown() override
    {
        set_look(LOOK_SPECIFIED);
        set_team_palette(0);
        engine_reset();
        destroy_bitmap(left_view);
        destroy_bitmap(right_view);
        destroy_bitmap(back_buffer);
        destroy_bitmap(fade_buffer);
        destroy_bitmap(screen);
        destroy_bitmap(light_map);
        if (tile)
            destroy_bitmap(tile);
        if (land)
            unload_datafile(land);
        screen = nullptr;
        left_view = right_view = back_buffer = fade_buffer = nullptr;
        light_map = nullptr;
        free_test_world();
    }
};

// How blocky the left view's picture is: the mean luminance step between
// neighbouring pixels across tile borders over the mean step inside tiles.
// A step is taken along a tile's length of the line between two rows or
// columns (its mean, signed), so the ground's own texture, which goes up
// and down along the line, counts little and changes of light count whole.
// Measured between the messages and the small map.
double blockiness()
{
    const int top = 40, bottom = view_h - 120;
    int x0 = views[0].cam_x & ~1, y0 = views[0].cam_y;
    auto lum = [](int x, int y) { return luminance(colour_of(16, getpixel(left_view, x, y))); };
    double border = 0, inside = 0;
    long borders = 0, insides = 0;
    auto add = [&](double step, bool across) {
        if (across)
            border += std::fabs(step), borders++;
        else
            inside += std::fabs(step), insides++;
    };
    // Between columns x and x + 1, one tile row at a time; then between rows.
    for (int x = 0; x + 1 < view_w; x++)
        for (int y = top; y < bottom;) {
            int end = std::min(bottom, y + TILE_SIZE - (y0 + y) % TILE_SIZE);
            double sum = 0;
            for (int j = y; j < end; j++)
                sum += lum(x + 1, j) - lum(x, j);
            add(sum / (end - y), (x0 + x + 1) % TILE_SIZE == 0);
            y = end;
        }
    for (int y = top; y + 1 < bottom; y++)
        for (int x = 0; x < view_w;) {
            int end = std::min(view_w, x + TILE_SIZE - (x0 + x) % TILE_SIZE);
            double sum = 0;
            for (int i = x; i < end; i++)
                sum += lum(i, y + 1) - lum(i, y);
            add(sum / (end - x), (y0 + y + 1) % TILE_SIZE == 0);
            x = end;
        }
    return (border / borders) / (inside / insides);
}

TEST_F(Look, NightShowsTheTileGridInTheSpecifiedLookOnly)
{
    make_world(true);
    if (!red_light) {
        ASSERT_EQ(make_light_sprites(), 0);
    }
    // 22:00, a tank with its headlight on, and a burning turret's glow nearby.
    lighting_enabled = true;
    ambient_light = makecol24(32, 32, 32);
    clear_to_color(light_map, ambient_light);
    pose_tank(tanks[0], 10 * 32 + 16, 20 * 32 + 16);
    tanks[0].gun_angle = 0.3f;
    tanks[0].headlight = 255;
    map_grid->line[20][10] = 0;
    set_camera(0, 200, 20 * 32 - 228);
    set_camera(1, 200, 20 * 32 - 228);
    for (int pass = 0; pass < 30; pass++) {
        tick_count = 2 * pass + 1;
        update_lighting();
    }
    tick_count = 100;

    draw_frame();
    double specified = blockiness();
    set_look(LOOK_CLEAR);
    draw_frame();
    double clear = blockiness();
    RecordProperty("specified", std::to_string(specified));
    RecordProperty("clear", std::to_string(clear));
    // The ground's own texture alone, under an even light, gives about 0.75.
    EXPECT_GT(specified, 2.0);
    EXPECT_LT(clear, 1.2);
    EXPECT_GT(clear, 0.7);
    lighting_enabled = false;
}

// Nine black puffs piled as a destroyed turret leaves them, over a light ground.
TEST_F(Look, NoSmokeCoversMoreThanThreeQuartersOfWhatIsUnderIt)
{
    make_world(false, makecol(248, 248, 248));
    int n = 0;
    for (int dx = -64; dx <= 32; dx += 32)
        for (int dy = -64; dy <= 32; dy += 32) {
            smoke_puff &s = smoke_puffs[n++];
            s = {160 + dx, 220 + dy, static_cast<int16_t>(30 + 3 * n), 60, 255, 0, 0, 255};
        }
    int ground = colour_of(16, makecol(248, 248, 248)).r;

    draw_frame();
    EXPECT_EQ(getpixel(left_view, 150, 210), 0) << "the specified look's smoke is black";

    set_look(LOOK_CLEAR);
    draw_frame();
    int darkest = 255;
    for (int y = 100; y < 330; y++)
        for (int x = 40; x < 280; x++)
            darkest = std::min(darkest, colour_of(16, getpixel(left_view, x, y)).r);
    // A quarter of the ground shows through, within a step of the 5-bit field.
    EXPECT_GE(darkest, ground / 4 - 9);
    EXPECT_LE(darkest, ground / 4 + 9);

    // One puff alone: three quarters at its centre, nothing at its edge.
    for (int i = 1; i < n; i++)
        smoke_puffs[i].active = 0;
    smoke_puff &s = smoke_puffs[0];
    draw_frame();
    EXPECT_NEAR(colour_of(16, getpixel(left_view, s.x, s.y)).r, ground / 4, 9);
    EXPECT_GE(colour_of(16, getpixel(left_view, s.x + s.size - 1, s.y)).r, ground - 9);
    EXPECT_GT(colour_of(16, getpixel(left_view, s.x + s.size / 2, s.y)).r,
              colour_of(16, getpixel(left_view, s.x + s.size / 4, s.y)).r);
}

// The glyph pixels of a text drawn at (x, y).
std::vector<std::pair<int, int>> glyphs(const char *text, int x, int y)
{
    BITMAP *b = create_bitmap_ex(16, text_length(font, text), text_height(font));
    clear_to_color(b, 0);
    textout_ex(b, font, text, 0, 0, makecol(255, 255, 255), -1);
    std::vector<std::pair<int, int>> out;
    for (int j = 0; j < b->h; j++)
        for (int i = 0; i < b->w; i++)
            if (getpixel(b, i, j))
                out.push_back({x + i, y + j});
    destroy_bitmap(b);
    return out;
}

TEST_F(Look, EveryStatusTextStandsOutFromItsBackground)
{
    make_world(false, makecol(248, 248, 160));
    add_message(&views[0], "Turret captured");
    add_message(&views[1], "Your turret is under attack");
    tanks[1].idle_countdown = 0;
    tanks[0].tanks_lost = 3;
    tanks[1].damage_dealt = 1234;
    for (int palette : {0, 1})
        for (int attack : {-1, 2}) {
            SCOPED_TRACE(testing::Message() << "palette " << palette << " attack " << attack);
            set_look(LOOK_CLEAR);
            set_team_palette(palette);
            turrets_under_attack = attack;
            tick_count = 1875 + 20;
            draw_frame();
            status_text texts[64];
            int count = clear_status_texts(texts, 64);
            ASSERT_GE(count, 10);
            // The two bottom lines touch: a glyph of the other line is no background.
            std::vector<std::pair<int, int>> every;
            for (int i = 0; i < count; i++) {
                auto mask = glyphs(texts[i].text, texts[i].x, texts[i].y);
                every.insert(every.end(), mask.begin(), mask.end());
            }
            auto in_mask = [&](int x, int y) {
                return std::find(every.begin(), every.end(), std::make_pair(x, y)) != every.end();
            };
            for (int i = 0; i < count; i++) {
                const status_text &t = texts[i];
                SCOPED_TRACE(t.text);
                EXPECT_GE(contrast(t.colour, t.background), 4.5);
                auto mask = glyphs(t.text, t.x, t.y);
                int wrong = 0;
                for (auto p : mask)
                    wrong += !same_colour(getpixel(back_buffer, p.first, p.second), t.colour);
                // What lies right around the glyphs: the band or the outline.
                for (auto p : mask)
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) {
                            int x = p.first + dx, y = p.second + dy;
                            if (!in_mask(x, y) && x >= 0 && y >= 0 && x < screen_w && y < screen_h)
                                wrong += !same_colour(getpixel(back_buffer, x, y), t.background);
                        }
                EXPECT_EQ(wrong, 0);
            }
        }
    turrets_under_attack = -1;
}

TEST_F(Look, StatusDisplayNamesWhatItShows)
{
    make_world(false);
    set_look(LOOK_CLEAR);
    tick_count = 1875; // 62.5 s
    tanks[0].strength = 256;
    tanks[0].damage_dealt = 165;
    tanks[0].tanks_lost = 2;
    tanks[1].idle_countdown = 0;
    draw_frame();
    status_text texts[64];
    int count = clear_status_texts(texts, 64);
    std::vector<std::string> words;
    for (int i = 0; i < count; i++)
        words.push_back(texts[i].text);
    for (const char *want : {"Strength ", " 256", "  Damage 165", "Tanks lost 2  Average life 0:20",
                             "1:02", "Red 256 ", " 512 Blue", "PRESS A KEY TO TAKE OVER"})
        EXPECT_NE(std::find(words.begin(), words.end(), want), words.end()) << want;

    // The strength bar between its label and its figure, half full.
    int label = std::find(words.begin(), words.end(), "Strength ") - words.begin();
    int from = texts[label].x + text_length(font, texts[label].text), to = texts[label + 1].x;
    int y = texts[label].y + 3, filled = 0;
    for (int x = from; x < to; x++)
        filled += same_colour(getpixel(back_buffer, x, y), texts[label].colour);
    EXPECT_EQ(filled, (to - from) / 2);
}

TEST_F(Look, SmallMapShowsTanksTurretsByTeamAndHomes)
{
    make_world(false);
    struct {
        int tx, ty, team;
    } placed[] = {{5, 5, TEAM_RED}, {30, 8, TEAM_BLUE}, {20, 30, TEAM_NEUTRAL}};
    for (auto p : placed)
        put_turret(p.tx, p.ty, p.team);
    pose_tank(tanks[0], 300, 900);
    pose_tank(tanks[1], 1000, 400);
    tanks[0].spawn_x = 100, tanks[0].spawn_y = 1200;
    tanks[1].spawn_x = 1200, tanks[1].spawn_y = 100;
    for (int palette : {0, 1}) {
        set_look(LOOK_CLEAR);
        set_team_palette(palette);
        draw_frame();
        for (int p = 0; p < 2; p++) {
            SCOPED_TRACE(testing::Message() << "palette " << palette << " view " << p);
            BITMAP *bmp = p == 0 ? left_view : right_view;
            int x, y, w, h;
            small_map_place(p, &x, &y, &w, &h);
            ASSERT_GT(w, 32);
            auto at = [&](float wx, float wy) {
                return getpixel(bmp, x + static_cast<int>(wx * w / map_w_px),
                                y + static_cast<int>(wy * h / map_h_px));
            };
            for (auto t : placed)
                EXPECT_TRUE(same_colour(at(t.tx * 32 + 16, t.ty * 32 + 16), team_colour(t.team)))
                    << "turret of team " << t.team;
            for (int k = 0; k < 2; k++) {
                EXPECT_TRUE(same_colour(at(tanks[k].x, tanks[k].y), team_colour(tanks[k].team)));
                EXPECT_TRUE(same_colour(at(tanks[k].spawn_x, tanks[k].spawn_y),
                                        team_colour(tanks[k].team)));
            }
        }
    }

    // A tank down in its small map's corner moves the map to the other one.
    set_team_palette(0);
    for (int p = 0; p < 2; p++) {
        int corner = p == 0 ? 40 : view_w - 40;
        pose_tank(tanks[p], views[p].cam_x + corner, views[p].cam_y + view_h - 40);
        draw_frame();
        int x, y, w, h;
        small_map_place(p, &x, &y, &w, &h);
        EXPECT_TRUE(p == 0 ? x > view_w / 2 : x + w < view_w / 2) << "view " << p;
        BITMAP *bmp = p == 0 ? left_view : right_view;
        EXPECT_TRUE(same_colour(getpixel(bmp, corner, view_h - 40), team_colour(tanks[p].team)));
    }
}

bool boxes_meet(const text_box &a, const text_box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/*
 * In the clear look the texts of a view (messages on their bands, the
 * outlined take-over prompt, the debug lines) keep off each other, off the
 * strips and off the small map and its frame, and so does the pause notice;
 * the small map takes the other corner while the messages reach down to its
 * own, and is left out while they reach both.
 */
TEST_F(Look, TextsKeepOffEachOtherTheSmallMapAndTheStrips)
{
    static char wide[MAX_MESSAGES][48], narrow[] = "Hit";
    for (int i = 0; i < MAX_MESSAGES; i++)
        snprintf(wide[i], sizeof wide[i], "Screenshot shot%04d.pcx not saved:", i);
    const struct {
        int w, h, messages;
        bool wide, prompt, debug;
        int map; // the small map's corner: 0 its own, 1 the right one (narrow messages fill the left), -1 none
    } cases[] = {
        {640, 480, 0, true, false, false, 0},   {640, 480, 16, true, true, true, 0},
        {640, 480, 3, false, true, false, 0},   {321, 201, 5, true, true, false, 0},
        {320, 200, 8, true, true, false, 0},    {320, 200, 11, false, false, false, 1},
        {320, 200, 16, true, false, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.messages
                                        << (c.wide ? " wide" : " narrow") << " messages"
                                        << (c.prompt ? ", prompt" : "") << (c.debug ? ", F3" : ""));
        make_world(false);
        destroy_bitmap(left_view);
        destroy_bitmap(right_view);
        destroy_bitmap(back_buffer);
        destroy_bitmap(screen);
        screen = nullptr;
        screen_w = c.w;
        screen_h = c.h;
        view_w = c.w / 2;
        view_h = c.h - 24;
        back_buffer = create_bitmap_ex(16, screen_w, screen_h);
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, screen_w / 2, 8, view_w, view_h);
        set_camera(0, 0, 0);
        set_camera(1, 0, 0);
        set_look(LOOK_CLEAR);
        draw_frame();
        int own[2];
        for (int p = 0; p < 2; p++) {
            int x, y, w, h;
            small_map_place(p, &x, &y, &w, &h);
            ASSERT_GT(w, 0);
            own[p] = x < view_w / 2 ? 0 : 1;
        }
        for (int p = 0; p < 2; p++) {
            tanks[p].idle_countdown = c.prompt ? 0 : 100;
            tanks[p].ai_state = 2;
            tanks[p].distance_map = create_bitmap_ex(8, map_w, map_h);
            clear_to_color(tanks[p].distance_map, 40);
            for (int i = 0; i < c.messages; i++)
                views[p].messages[i] = c.wide ? wide[i] : narrow;
        }
        key[KEY_F3] = c.debug;
        draw_frame();
        key[KEY_F3] = 0;

        int notice_w = text_length(font, PAUSE_NOTICE);
        text_box notice = {screen_w / 2 - notice_w / 2, pause_notice_row(), notice_w, text_height(font)};
        EXPECT_TRUE(notice.y >= 9 && notice.y + notice.h <= screen_h - 17) << "notice at " << notice.y;
        if (!c.prompt && c.messages == 0) {
            EXPECT_EQ(notice.y, (screen_h - 8) / 2) << "the notice moved with nothing in its way";
        }
        for (int v = 0; v < 2; v++) {
            SCOPED_TRACE(testing::Message() << "view " << v);
            text_box b[64];
            int n = view_text_boxes(v, b, 64);
            ASSERT_EQ(n, c.messages + (c.prompt ? 1 : 0) + (c.debug ? 1 : 0));
            text_box map = {0, 0, 0, 0};
            small_map_place(v, &map.x, &map.y, &map.w, &map.h);
            int corner = map.w == 0 ? -1 : map.x < view_w / 2 ? 0 : 1;
            EXPECT_EQ(corner, c.map < 0 ? -1 : c.map == 0 ? own[v] : 1);
            text_box framed = {map.x - 1, map.y - 1, map.w + 2, map.h + 2};
            for (int i = 0; i < n; i++) {
                EXPECT_TRUE(b[i].y >= 1 && b[i].y + b[i].h <= view_h - 1) << "text " << i << " at " << b[i].y;
                for (int j = 0; j < i; j++)
                    EXPECT_FALSE(boxes_meet(b[i], b[j])) << "texts " << j << " and " << i;
                if (map.w > 0) {
                    EXPECT_FALSE(boxes_meet(b[i], framed)) << "text " << i << " over the small map";
                }
                text_box on_screen = {b[i].x + v * (screen_w / 2), b[i].y + 8, b[i].w, b[i].h};
                EXPECT_FALSE(boxes_meet(notice, on_screen)) << "pause notice over text " << i;
            }
            if (map.w > 0) {
                text_box on_screen = {framed.x + v * (screen_w / 2), framed.y + 8, framed.w, framed.h};
                EXPECT_FALSE(boxes_meet(notice, on_screen)) << "pause notice over the small map";
            }
            destroy_bitmap(tanks[v].distance_map);
            tanks[v].distance_map = nullptr;
            for (char *&m : views[v].messages)
                m = nullptr;
        }
        TearDown();
        tile = nullptr;
    }
}

// The shape marks under neutral light: white on each side's own colour.
TEST_F(Look, EverySideCarriesItsOwnMarkInTheClearLookOnly)
{
    make_world(false);
    int white = makecol(255, 255, 255);
    turret *red = &turrets[put_turret(2, 2, TEAM_RED)];
    turret *blue = &turrets[put_turret(4, 2, TEAM_BLUE)];
    turret *neutral = &turrets[put_turret(6, 2, TEAM_NEUTRAL)];
    pose_tank(tanks[0], 100, 200);
    pose_tank(tanks[1], 200, 200);
    for (int look : {LOOK_SPECIFIED, LOOK_CLEAR})
        for (int palette : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "look " << look << " palette " << palette);
            set_look(look);
            set_team_palette(palette);
            bool marked = look == LOOK_CLEAR;
            draw_frame();
            auto px = [](int x, int y) { return getpixel(left_view, x, y); };
            int r = team_colour(TEAM_RED), b = team_colour(TEAM_BLUE);
            int n = team_colour(TEAM_NEUTRAL);
            // A bar across red's disc, a ring on blue's, nothing on neutral's.
            EXPECT_TRUE(same_colour(px(red->x - 5, red->y), marked ? white : r));
            EXPECT_TRUE(same_colour(px(red->x, red->y + 4), r));
            EXPECT_TRUE(same_colour(px(blue->x - 5, blue->y), marked ? white : b));
            EXPECT_TRUE(same_colour(px(blue->x, blue->y - 2), b));
            EXPECT_TRUE(same_colour(px(neutral->x - 5, neutral->y), n));
            EXPECT_TRUE(same_colour(px(neutral->x, neutral->y + 4), n));
            // Red's hull has a bar across it, blue's a ring around its gun.
            int rs = team_shade_colour(TEAM_RED), bs = team_shade_colour(TEAM_BLUE);
            EXPECT_TRUE(same_colour(px(100, 200 + 6), marked ? white : rs));
            EXPECT_TRUE(same_colour(px(100 - 7, 200 + 1), rs));
            EXPECT_TRUE(same_colour(px(200 - 7, 200 + 1), marked ? white : bs));
            EXPECT_TRUE(same_colour(px(200, 200 + 5), bs));
        }
}

// Colours as seen with each common colour-vision deficiency (full
// protanopia, deuteranopia, tritanopia: the simulation matrices of Machado,
// Oliveira and Fernandes, 2009, on linear light), and in greyscale.
struct seen_colour {
    double r, g, b;
};

seen_colour as_seen(rgb8 c, int deficiency)
{
    static const double m[3][9] = {
        {0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998},
        {0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820, 0.042940, 0.968881},
        {1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602, 0.004733, 0.691367, 0.303900},
    };
    auto linear = [](int v) { return std::pow(v / 255.0, 2.2); };
    auto back = [](double v) { return 255.0 * std::pow(std::min(std::max(v, 0.0), 1.0), 1 / 2.2); };
    double l[3] = {linear(c.r), linear(c.g), linear(c.b)};
    if (deficiency == 3) {
        double y = back(0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2]);
        return {y, y, y};
    }
    const double *k = m[deficiency];
    return {back(k[0] * l[0] + k[1] * l[1] + k[2] * l[2]), back(k[3] * l[0] + k[4] * l[1] + k[5] * l[2]),
            back(k[6] * l[0] + k[7] * l[1] + k[8] * l[2])};
}

// The least distance between two of the three sides' colours as seen.
double least_distance(int deficiency)
{
    double least = 1e9;
    const int teams[] = {TEAM_RED, TEAM_BLUE, TEAM_NEUTRAL};
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++) {
            seen_colour a = as_seen(colour_of(16, team_colour(teams[i])), deficiency);
            seen_colour b = as_seen(colour_of(16, team_colour(teams[j])), deficiency);
            least = std::min(least, std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                                              (a.b - b.b) * (a.b - b.b)));
        }
    return least;
}

TEST(Palette, TheSecondPaletteKeepsTheSidesApartForEveryCommonDeficiencyAndInGrey)
{
    const char *names[] = {"protanopia", "deuteranopia", "tritanopia", "greyscale"};
    for (int deficiency = 0; deficiency < 4; deficiency++) {
        set_team_palette(0);
        double specified = least_distance(deficiency);
        set_team_palette(1);
        double second = least_distance(deficiency);
        EXPECT_GE(second, 80) << names[deficiency];
        RecordProperty(names[deficiency], std::to_string(specified) + " -> " + std::to_string(second));
    }
    set_team_palette(0);
}

} // namespace
