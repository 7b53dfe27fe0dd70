// Intro playback: the script of flying words, the orbiting lights, the fades and the keys.
#include "intro/intro_local.h"

#include <cstdio>

#include "draw/draw.h"
#include "engine/engine.h"
#include "system/system.h"

/*
 * The intro runs its own clock at 60 ticks per second, counted by a timer
 * callback; the loop runs every due tick and then draws one frame, so a slow
 * machine drops frames but keeps the words on time.  Each word of the script
 * waits, flies in along a straight line, holds, flies out and is freed,
 * turning about its horizontal axis all the while.  When every word is done
 * the background brightens toward white over 62 ticks while the orbiting
 * lights shrink, and the intro ends.  Escape, Space or Return ends it at
 * any time.
 */

#define CHECK(cond) ((cond) ? (void)0 : intro_check_failed(__LINE__, __FILE__))

// Expands to the r, g and b fields of a script entry, so each grey entry below still fills all of
// intro_entry's fields in order.
#define GREY 128, 128, 128

// Escape, or Space or Return pressed during the intro: the key that skips
// it, or 0.  Space and Return count only once they were seen up, since the
// Return that closed the dialog before may still be reported held.
static int skip_key(bool *armed)
{
    // The index into this array is also the index into armed, so each key keeps its own "seen up"
    // flag.
    static const int others[3] = {KEY_SPACE, KEY_ENTER, KEY_ENTER_PAD};
    if (key[KEY_ESC])
        return KEY_ESC;
    for (int i = 0; i < 3; i++) {
        if (!key[others[i]])
            armed[i] = true;
        else if (armed[i])
            return others[i];
    }
    return 0;
}

// Fields follow intro_entry in order, and the entry with null text ends every loop over the
// script. For example, "a game" enters at tick 101 at (0, 0, 512), arrives at tick 200 at (0, -48,
// 0), leaves at 300 and reaches (0, -384, 0) by 350, spinning by -2 each tick.
static intro_entry intro_script[] = {
    {"Welcome to", GREY, 6, 12, 10, 2, 0, 100, 0, 0, 512, 0, 0, 0, 101, 200, 0, 0, 0, 0, 0, 512, 0, 0, nullptr},
    {"a game", GREY, 8, 8, 10, -2, 101, 200, 0, 0, 512, 0, -48, 0, 300, 350, 0, -48, 0, 0, -384, 0, 0, 0, nullptr},
    {"by", GREY, 8, 8, 10, 2, 151, 250, 0, 0, 512, 0, 48, 0, 300, 350, 0, 48, 0, 0, 384, 0, 0, 0, nullptr},
    {"Ardo", GREY, 16, 8, 10, -2, 251, 350, 0, 0, 512, 0, -48, 0, 451, 500, 0, -48, 0, 0, 0, 512, 0, 0, nullptr},
    {"Plimsvelt", GREY, 6, 8, 10, -2, 301, 400, 0, 0, 512, 0, 48, 0, 401, 500, 0, 48, 0, 0, 0, 512, 0, 0, nullptr},
    {"made", GREY, 6, 12, 10, 2, 401, 500, 0, -48, 512, 0, -48, 0, 501, 600, 0, -48, 0, 0, -384, 0, 0, 0, nullptr},
    {"with", GREY, 6, 12, 10, -2, 401, 500, 0, 48, 512, 0, 48, 0, 501, 600, 0, 48, 0, 0, 384, 0, 0, 0, nullptr},
    {"DJGPP", 128, 0, 0, 8, 8, 12, 1, 501, 600, 0, 0, 512, 0, -48, 0, 701, 800, 0, -48, 0, -512, 0, 0, 0, 0, nullptr},
    {"and", GREY, 4, 4, 8, 3, 551, 651, 0, 0, 512, 0, 0, 0, 751, 850, 0, 0, 0, 0, 0, 512, 0, 0, nullptr},
    {"Allegro", 0, 0, 128, 8, 8, 10, -1, 601, 700, 0, 0, 512, 0, 48, 0, 801, 900, 0, 48, 0, 512, 0, 0, 0, 0, nullptr},
    {"get", 128, 0, 0, 8, 8, 16, 3, 901, 1000, 0, 0, 512, 0, 0, 0, 1001, 1100, 0, 0, 0, 384, -384, 0, 0, 0, nullptr},
    {"ready", 0, 128, 0, 8, 8, 16, -2, 1001, 1100, 0, 0, 512, 0, 0, 0, 1101, 1200, 0, 0, 0, -384, 384, 0, 0, 0, nullptr},
    {"to", GREY, 8, 8, 16, -3, 1101, 1200, 0, 0, 512, 0, 0, 0, 1201, 1300, 0, 0, 0, -128, -128, -128, 0, 0, nullptr},
    {"enter", GREY, 9, 9, 20, 2, 1201, 1300, 0, 0, 512, 0, 0, 0, 1301, 1400, 0, 0, 0, 0, 0, 512, 0, 0, nullptr},
    {"Quarrix", GREY, 7, 24, 24, 0, 1301, 1400, 0, 0, 512, 0, 0, 0, INTRO_NEVER, INTRO_NEVER, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

int intro_clock;
// Starts at 1 so the first pass of the loop runs one tick before the first frame is drawn.
std::atomic<int> intro_pending_ticks{1};
std::atomic<int> intro_frames{0};
std::atomic<int> intro_fps{0};

static int fade_count;          // 0 = not fading, else ticks of brightening + 1
// Angles in 256ths of a turn, kept in 0..255 by masking in intro_tick.
static int orbit_a, orbit_b;
// Set once fade_count reaches 63; it stops both the tick loop and the playback loop.
static int done;

void intro_tick_callback()
{
    // Runs from the timer at 60 per second; the playback loop takes ticks off this count as it
    // runs them.
    intro_pending_ticks++;
}

void intro_fps_callback()
{
    // Runs once a second, so the frames counted since the last call are the frame rate.
    intro_fps = intro_frames.load();
    intro_frames = 0;
}

intro_scene *intro_setup_scene()
{
    intro_scene *s = intro_scene_new();
    if (!s)
        return nullptr;
    // Camera at z = -256 looking along +z with -y as up; words at z = 0 are 256 units ahead of it.
    get_camera_matrix_f(&s->camera, 0, 0, -256, 0, 0, 1, 0, -1, 0, 64, 0.75f);
    // Light 4 sits at the camera and never moves; lights 0 to 3 are the orbiting ones that
    // intro_tick sets on every tick.
    intro_scene_set_light(s, 4, 0, 0, -256, 128, 128, 128, 512);
    return s;
}

void intro_reset()
{
    intro_clock = 0;
    intro_pending_ticks = 1;
    intro_frames = 0;
    intro_fps = 0;
    fade_count = 0;
    orbit_a = orbit_b = 0;
    done = 0;
    // Only the pointer is forgotten here, so words from an earlier run must already have been
    // freed with intro_clear_words.
    for (intro_entry *e = intro_script; e->text; e++) {
        e->state = INTRO_WAITING;
        e->angle = 0;
        e->object = nullptr;
    }
}

int intro_is_done()
{
    return done;
}

int intro_fade_count()
{
    return fade_count;
}

const intro_entry *intro_script_entry(int index)
{
    // Minus one leaves out the terminating entry, so a caller can never get the null-text row.
    int length = static_cast<int>(sizeof intro_script / sizeof intro_script[0]) - 1;
    return index >= 0 && index < length ? &intro_script[index] : nullptr;
}

void intro_clear_words(intro_scene *scene)
{
    CHECK(scene);
    // Frees every object in the scene, not only those started by the script, then clears the
    // script's pointers so none is left dangling.
    while (scene->objects) {
        intro_object *o = scene->objects;
        intro_scene_remove(scene, o);
        intro_object_free(o);
    }
    for (intro_entry *e = intro_script; e->text; e++)
        e->object = nullptr;
}

static void place(intro_object *o, float x, float y, float z)
{
    get_translation_matrix_f(&o->matrix, x, y, z);
}

static void place_between(intro_object *o, float f, float x0, float y0, float z0,
                          float x1, float y1, float z1)
{
    // Linear blend: f = 0 gives the first point and f = 1 the second; f = 0.5 between z 512 and 0
    // gives 256.
    place(o, (1 - f) * x0 + f * x1, (1 - f) * y0 + f * y1, (1 - f) * z0 + f * z1);
}

static void enter_word(intro_scene *scene, intro_entry *e)
{
    MATRIX_f centre, scale, m;
    // Shifts the word by half its size in font pixels before scaling, so it turns about its middle
    // and is centred on its placed position.
    get_translation_matrix_f(&centre, -(text_length(font, e->text) / 2),
                             -(text_height(font) / 2), 0);
    get_scaling_matrix_f(&scale, e->scale_x, e->scale_y, e->scale_z);
    // The product applies centre first and then scale, so the shift is scaled along with the
    // letters.
    matrix_mul_f(&centre, &scale, &m);
    e->object = intro_object_from_text(e->text, &m, makecol(e->r, e->g, e->b));
    // Running out of memory for a word ends the program through intro_check_failed instead of
    // returning an error.
    CHECK(e->object);
    intro_scene_add(scene, e->object);
    place(e->object, e->start_x, e->start_y, e->start_z);
    e->state = INTRO_FLYING_IN;
}

// Advances one word; returns whether it is done.
static bool step_word(intro_scene *scene, intro_entry *e, int t)
{
    switch (e->state) {
    case INTRO_WAITING:
        // The clock is already 1 on the first tick, so an entry with enters 0 appears on that
        // tick.
        if (t >= e->enters)
            enter_word(scene, e);
        break;
    case INTRO_FLYING_IN:
        // Strict > lets the tick at arrives still interpolate to f = 1. For "a game" at t = 150, f
        // = 49/99 ≈ 0.495, giving y ≈ -23.8 and z ≈ 258.6.
        if (t > e->arrives) {
            place(e->object, e->hold_x, e->hold_y, e->hold_z);
            e->state = INTRO_HOLDING;
        } else {
            float f = static_cast<float>(t - e->enters) / (e->arrives - e->enters);
            place_between(e->object, f, e->start_x, e->start_y, e->start_z,
                          e->hold_x, e->hold_y, e->hold_z);
        }
        break;
    case INTRO_HOLDING:
        // A word that never leaves counts as done on its first held tick, which lets the closing
        // fade begin while it stays on screen.
        if (e->leaves == INTRO_NEVER) {
            place(e->object, e->from_x, e->from_y, e->from_z);
            e->state = INTRO_DONE;
        } else if (t >= e->leaves) {
            place(e->object, e->from_x, e->from_y, e->from_z);
            e->state = INTRO_FLYING_OUT;
        } else {
            place(e->object, e->hold_x, e->hold_y, e->hold_z);
        }
        break;
    case INTRO_FLYING_OUT:
        // The object is freed only once the clock passes gone, so the tick at gone still draws it
        // at its end point.
        if (t > e->gone) {
            intro_scene_remove(scene, e->object);
            intro_object_free(e->object);
            e->object = nullptr;
            e->state = INTRO_DONE;
        } else {
            float f = static_cast<float>(t - e->leaves) / (e->gone - e->leaves);
            place_between(e->object, f, e->from_x, e->from_y, e->from_z,
                          e->to_x, e->to_y, e->to_z);
        }
        break;
    default:
        // A word that stays keeps its place, so its turn below starts from
        // the bare position each tick instead of piling up on the last one.
        if (e->object)
            place(e->object, e->from_x, e->from_y, e->from_z);
        break;
    }

    if (e->object) {
        // Angle wraps at 256, one full turn. Since the word is placed afresh each tick, the
        // rotation is applied to a bare translation and does not pile up.
        e->angle = (e->angle + e->spin) & 255;
        MATRIX_f turn, m;
        get_x_rotate_matrix_f(&turn, e->angle);
        // Turn comes before the placement, so the word rotates about its own centre before it is
        // moved into position.
        matrix_mul_f(&turn, &e->object->matrix, &m);
        e->object->matrix = m;
    }
    return e->state == INTRO_DONE;
}

void intro_tick(intro_scene *scene)
{
    CHECK(scene);
    intro_clock++;
    // fade_count runs from 1 to 63, and done is set on the 62nd tick after the fade begins.
    if (fade_count) {
        fade_count++;
        if (fade_count >= 63)
            done = 1;
    }

    // Four coloured lights circle the scene on a flattened orbit.
    static const struct {
        float x, z;
        int r, g, b;
    } orbit_lights[4] = {
        {-256, -256, 128, 0, 0},
        {256, -256, 0, 128, 0},
        {256, 256, 0, 0, 128},
        {-256, 256, 128, 128, 0},
    };
    orbit_a = (orbit_a + 1) & 255;
    // orbit_b moves at twice the rate of orbit_a; at 60 ticks per second orbit_a takes about 4.3
    // seconds per turn.
    orbit_b = (orbit_b + 2) & 255;
    MATRIX_f turn, flatten, orbit;
    get_rotation_matrix_f(&turn, orbit_a, orbit_b, 0);
    get_scaling_matrix_f(&flatten, 1, 1, 0.5f);
    matrix_mul_f(&turn, &flatten, &orbit);
    // Lights shrink as the fade goes on: radius 513 at fade 0 and 9 at fade 63.
    float radius = 513 - 8 * fade_count;
    for (int i = 0; i < 4; i++) {
        float x, y, z;
        // Each light starts in the y = 0 plane; the orbit matrix turns it and then halves its z.
        apply_matrix_f(&orbit, orbit_lights[i].x, 0, orbit_lights[i].z, &x, &y, &z);
        intro_scene_set_light(scene, i, x, y, z, orbit_lights[i].r, orbit_lights[i].g,
                              orbit_lights[i].b, radius);
    }

    bool all_done = true;
    for (intro_entry *e = intro_script; e->text; e++) {
        if (!step_word(scene, e, intro_clock))
            all_done = false;
    }
    // The first tick on which every word reports done starts the fade, and later ticks leave it
    // running.
    if (all_done && fade_count == 0)
        fade_count = 1;
}

static void fade_to_black(BITMAP *from, BITMAP *through)
{
    // Shows 32 frames, darkening from factor 31 down to 0, each drawn into through and presented.
    for (int factor = 31; factor >= 0; factor--) {
        scale_brightness_any_width(from, through, factor);
        present_frame(through);
    }
}

// Lets format strings be checked against their arguments as printf's are.
static void print(BITMAP *bmp, int x, int y, int colour, bool right, const char *format, ...)
    __attribute__((format(printf, 6, 7)));

static void print(BITMAP *bmp, int x, int y, int colour, bool right, const char *format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    // Text longer than 255 characters is cut off.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (right)
        textout_right_ex(bmp, font, text, x, y, colour, -1);
    else
        textout_ex(bmp, font, text, x, y, colour, -1);
}

static void draw_statistics(BITMAP *bmp, int result)
{
    int white = makecol(255, 255, 255), grey = makecol(96, 96, 96);
    int green = makecol(0, 255, 0);
    print(bmp, bmp->w - 1, 10, intro_solid ? white : grey, true, "Solid Drawing");
    print(bmp, bmp->w - 1, 20, intro_culling ? white : grey, true, "Backface Culling");
    print(bmp, bmp->w - 1, 30, intro_lighting ? white : grey, true, "Lighting");
    // A -1 from intro_render, when memory for sorting ran out, is shown as zero counts.
    if (result < 0)
        result = 0;
    // The render result packs the vertex count in the low 16 bits and the polygon count above
    // them.
    print(bmp, 0, 0, white, false, "%d fps;  VC: %d; PC: %d;", intro_fps.load(),
          result & 0xFFFF, result >> 16);
    int y = 20;
    for (const intro_entry *e = intro_script; e->text; e++) {
        if (!e->object)
            continue;
        print(bmp, 0, y, green, false, "%s:  VC: %d; PC: %d; Planes: %d;", e->text,
              e->object->vertex_count, e->object->polygon_count, e->object->plane_count);
        y += 10;
    }
}

int run_intro(BITMAP *back, BITMAP *fade)
{
    int depth = bitmap_color_depth(back);
    // Fades run only at 15 or 16 bits per pixel; at other depths the intro starts and ends without
    // them.
    bool can_fade = depth == 15 || depth == 16;
    if (can_fade) {
        grab_screen(back);
        fade_to_black(back, fade);
    }
    set_projection_viewport(0, 0, back->w, back->h);

    intro_scene *scene = intro_setup_scene();
    if (!scene)
        return 1;
    intro_reset();
    install_int(intro_fps_callback, 1000);
    install_int_ex(intro_tick_callback, BPS_TO_TIMER(60));

    // The switch keys act once per press, on the frame they go down.
    static const int switch_keys[3] = {KEY_F2, KEY_F3, KEY_F4};
    unsigned char *switches[3] = {&intro_solid, &intro_culling, &intro_lighting};
    bool was_down[3] = {false, false, false};
    bool armed[3] = {false, false, false};
    int skipped_by = 0;

    do {
        if (keyboard_needs_poll())
            poll_keyboard();
        intro_frames++;
        intro_frame_stamp++;
        // All due ticks run before drawing, so words stay on time when frames are slow. The frame
        // stamp rises once per frame, so shared vertices and planes are computed again for each
        // frame.
        while (intro_pending_ticks > 0 && !done) {
            intro_pending_ticks--;
            intro_tick(scene);
        }

        int f = fade_count;
        // Background brightens by 4 per fade tick, reaching 252 at the end.
        clear_to_color(back, makecol(4 * f, 4 * f, 4 * f));
        int result = intro_render(back, scene);
        // Statistics are drawn only while F1 is held down.
        if (key[KEY_F1])
            draw_statistics(back, result);
        present_frame(back);

        for (int i = 0; i < 3; i++) {
            bool down = key[switch_keys[i]] != 0;
            // Toggles only on the frame the key goes down, so holding a key flips its switch just
            // once.
            if (down && !was_down[i])
                *switches[i] = !*switches[i];
            was_down[i] = down;
        }
    } while (!(skipped_by = skip_key(armed)) && !done && !stop_request());

    remove_int(intro_tick_callback);
    remove_int(intro_fps_callback);
    intro_clear_words(scene);
    // Null arguments make the renderer free its sort array.
    intro_render(nullptr, nullptr);
    intro_scene_free(scene);

    if (can_fade)
        fade_to_black(back, fade);

    // The match must not see the key that ended the intro.
    while (key[KEY_ESC] || (skipped_by && key[skipped_by])) {
        rest(10);
        if (keyboard_needs_poll())
            poll_keyboard();
    }
    return 0;
}
