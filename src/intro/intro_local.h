// The intro's own: the scene model, the renderer, the script and its clock.
#ifndef QUARRIX_INTRO_LOCAL_H
#define QUARRIX_INTRO_LOCAL_H

#include <allegro.h>
#include <atomic>

#include "intro/intro.h"

#define INTRO_MAX_LIGHTS 5

struct intro_vertex {
    intro_vertex *next;
    float x, y, z;                    // object space
    float cam_x, cam_y, cam_z;        // after object and camera transform
    float screen_x, screen_y;
    unsigned char r, g, b;            // base colour
    unsigned char lit_r, lit_g, lit_b;
    float attenuation[INTRO_MAX_LIGHTS];  // 1 - dist^2 / radius^2
    float dir_x[INTRO_MAX_LIGHTS];        // unit vector toward each light
    float dir_y[INTRO_MAX_LIGHTS];
    float dir_z[INTRO_MAX_LIGHTS];
    int transform_stamp;
    int lighting_stamp;
};

struct intro_plane {
    intro_plane *next;
    float nx, ny, nz, d;              // object space
    intro_vertex *a, *b, *c;          // the corners it was made from
    float cam_nx, cam_ny, cam_nz, cam_d;
    unsigned char visible;            // 255 visible, 0 turned away
    int stamp;
};

struct intro_polygon {
    intro_polygon *next;
    intro_plane *plane;
    int n;
    intro_vertex **vertices;          // winding order
    V3D_f *screen;                    // what polygon3d_f draws
    V3D_f **screen_ptrs;
};

struct intro_object {
    intro_object *next;
    intro_vertex *vertices;
    intro_plane *planes;
    intro_polygon *polygons;
    int vertex_count, plane_count, polygon_count;
    MATRIX_f matrix;
};

struct intro_light {
    float x, y, z;                    // world
    float cam_x, cam_y, cam_z;        // filled by the renderer
    int r, g, b;
    float radius;
    float inv_radius2;
};

struct intro_scene {
    MATRIX_f camera;
    intro_object *objects;
    int light_count;
    intro_light lights[INTRO_MAX_LIGHTS];
    int polygon_total;
};

// Ends the program after a failed argument check: text mode, message, exit 1.
[[noreturn]] void intro_check_failed(int line, const char *file);

// Scene model.  Creators return null when memory runs out.
intro_vertex *intro_vertex_new();
void intro_vertex_set_position(intro_vertex *v, float x, float y, float z);
void intro_vertex_set_colour(intro_vertex *v, int r, int g, int b);

intro_polygon *intro_polygon_new();
void intro_polygon_free(intro_polygon *p);
// n corners (at least three) in winding order; 1 when memory runs out.
int intro_polygon_set_vertices(intro_polygon *p, int n, intro_vertex *const *vertices);

intro_plane *intro_plane_new();
void intro_plane_free(intro_plane *p);
void intro_plane_set(intro_plane *p, float nx, float ny, float nz, float d);
void intro_plane_set_vertices(intro_plane *p, intro_vertex *a, intro_vertex *b, intro_vertex *c);

intro_object *intro_object_new();
void intro_object_free(intro_object *o);
void intro_object_add_vertex(intro_object *o, intro_vertex *v);
void intro_object_add_polygon(intro_object *o, intro_polygon *p);
void intro_object_add_plane(intro_object *o, intro_plane *p);
intro_object *intro_object_from_bitmap(BITMAP *bmp, const MATRIX_f *m);
intro_object *intro_object_from_text(const char *text, const MATRIX_f *m, int colour);

intro_scene *intro_scene_new();
void intro_scene_free(intro_scene *s);
void intro_scene_add(intro_scene *s, intro_object *o);
int intro_scene_remove(intro_scene *s, intro_object *o);
int intro_scene_set_light(intro_scene *s, int index, float x, float y, float z,
                          int r, int g, int b, float radius);

// Renderer switches (all on at start) and the frame stamp the player raises.
extern unsigned char intro_solid;
extern unsigned char intro_culling;
extern unsigned char intro_lighting;
extern int intro_frame_stamp;

// Draws the scene; returns VC + 65536 * PC, or -1 without memory for sorting.
// With no bitmap or no scene it frees the sort array and returns 0.
int intro_render(BITMAP *bmp, intro_scene *scene);

// Playback.  The script advances one tick at a time through intro_tick so it
// can run over any clock; run_intro drives it at 60 ticks per second.
enum {
    INTRO_WAITING = 0,
    INTRO_HOLDING = 1,
    INTRO_DONE = 2,
    INTRO_FLYING_IN = 3,
    INTRO_FLYING_OUT = 4,
};

#define INTRO_NEVER -1

struct intro_entry {
    const char *text;
    int r, g, b;
    float scale_x, scale_y, scale_z;
    int spin;
    int enters, arrives;
    float start_x, start_y, start_z;
    float hold_x, hold_y, hold_z;
    int leaves, gone;                 // INTRO_NEVER: stays until the end
    float from_x, from_y, from_z;
    float to_x, to_y, to_z;
    int state;
    int angle;
    intro_object *object;
};

extern int intro_clock;
extern std::atomic<int> intro_pending_ticks;
extern std::atomic<int> intro_frames;
extern std::atomic<int> intro_fps;

// The scene with its camera and the white light at the camera; null without memory.
intro_scene *intro_setup_scene();
// Puts the clock, script, fade and light orbit back to their start values.
void intro_reset();
// One tick of the intro clock: fade, orbiting lights, script.
void intro_tick(intro_scene *scene);
// Frees every word still in the scene and forgets it.
void intro_clear_words(intro_scene *scene);
int intro_is_done();
int intro_fade_count();
// The script entry at index, or null past the end.
const intro_entry *intro_script_entry(int index);

void intro_tick_callback();
void intro_fps_callback();

#endif
