// Dialogs: the library's GUI in a font with room around its letters, drawn at the window's scale.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"

#include <allegro/internal/aintern.h>
#include <chrono>
#include <cstdlib>
#include <cstring>

/*
 * The library's lists draw their rows exactly as tall as the font, and the
 * dotted focus frame of the chosen row then runs through the top and bottom
 * rows of its letters.  The dialogs (the map file selector, the time of day,
 * the options) use a copy of the library's font whose cells have a blank
 * row above and below each letter, so every row has room for its frame.
 *
 * With a scale above 1, or a screen of another depth than the game's
 * pictures, the GUI draws into a memory bitmap of the composed size, shown
 * at the window's scale like every frame of the match, and it
 * reads the mouse at that size.  The GUI asks for the mouse buttons on every
 * pass of its loop; that hook shows the bitmap when it has not been shown
 * for a frame's time, so whatever the GUI drew reaches the window.  The
 * library's own dialogs (the file selector) size and centre themselves by
 * the window, so they are asked for a size and moved into the middle of
 * the bitmap as they start; the pointer is the window system's.
 */

#define FONT_PADDING 1

static int depth;
static FONT *library_font;
static FONT *dialog_font;
static BITMAP *surface; // null at scale 1 on a screen of the game's depth: the GUI draws on the screen
static int (*saved_mouse_x)();
static int (*saved_mouse_y)();
static int (*saved_mouse_b)();
static std::chrono::steady_clock::time_point last_shown;

static void show_dialog_surface();

// The library's font with a blank row above and below every letter; null
// when it cannot be made (the dialogs then use the library's font).
static FONT *make_dialog_font()
{
    const FONT *base = library_font ? library_font : font;
    if (!base || !is_mono_font(const_cast<FONT *>(base)))
        return nullptr;
    const int first = ' ', end = 127;
    FONT_MONO_DATA *data = static_cast<FONT_MONO_DATA *>(calloc(1, sizeof(FONT_MONO_DATA)));
    FONT_GLYPH **glyphs = static_cast<FONT_GLYPH **>(calloc(end - first, sizeof(FONT_GLYPH *)));
    FONT *f = static_cast<FONT *>(calloc(1, sizeof(FONT)));
    bool made = data && glyphs && f;
    for (int ch = first; made && ch < end; ch++) {
        const FONT_GLYPH *g = _mono_find_glyph(base, ch);
        int stride = (g->w + 7) / 8, h = g->h + 2 * FONT_PADDING;
        FONT_GLYPH *n = static_cast<FONT_GLYPH *>(calloc(1, sizeof(FONT_GLYPH) + (size_t)stride * h));
        if (!n) {
            made = false;
            break;
        }
        n->w = g->w;
        n->h = (short)h;
        memcpy(n->dat + FONT_PADDING * stride, g->dat, (size_t)stride * g->h);
        glyphs[ch - first] = n;
    }
    if (!made) {
        for (int i = 0; glyphs && i < end - first; i++)
            free(glyphs[i]);
        free(glyphs);
        free(data);
        free(f);
        return nullptr;
    }
    data->begin = first;
    data->end = end;
    data->glyphs = glyphs;
    f->data = data;
    f->height = text_height(base) + 2 * FONT_PADDING;
    f->vtable = font_vtable_mono;
    return f;
}

// The library's hook (null: its own procedure) and what it stands for.
static DIALOG_PROC library_shadow_box_hook;
static DIALOG_PROC library_shadow_box;

// The library's own dialogs (the file selector) centre and size themselves
// by the window; when they start they are moved into the middle of the
// surface instead.  Their frame is their first object.
static int centring_shadow_box(int msg, DIALOG *d, int c)
{
    if (msg == MSG_START && surface) {
        int x0 = d->x, y0 = d->y, x1 = d->x + d->w, y1 = d->y + d->h;
        for (DIALOG *o = d; o->proc; o++) {
            x0 = o->x < x0 ? o->x : x0;
            y0 = o->y < y0 ? o->y : y0;
            x1 = o->x + o->w > x1 ? o->x + o->w : x1;
            y1 = o->y + o->h > y1 ? o->y + o->h : y1;
        }
        int dx = (surface->w - (x1 - x0)) / 2 - x0, dy = (surface->h - (y1 - y0)) / 2 - y0;
        for (DIALOG *o = d; o->proc; o++) {
            o->x += dx;
            o->y += dy;
        }
    }
    return library_shadow_box(msg, d, c);
}

static int scaled_mouse_x()
{
    return saved_mouse_x() / present_scale;
}

static int scaled_mouse_y()
{
    return saved_mouse_y() / present_scale;
}

// The GUI's double-click timer asks for the buttons too, on the library's
// timer thread, which must not draw.
static int showing_mouse_b()
{
    if (on_game_thread() && std::chrono::steady_clock::now() - last_shown >= std::chrono::milliseconds(15))
        show_dialog_surface();
    return saved_mouse_b();
}

void begin_dialogs()
{
    if (depth++ > 0)
        return;
    if (!library_font)
        library_font = font;
    if (!dialog_font)
        dialog_font = make_dialog_font();
    if (dialog_font)
        font = dialog_font;
    // A screen of another depth than the composition (a 32-bit desktop) is
    // drawn through the presentation's conversion too, as every frame is.
    if (present_scale > 1 || (screen && bitmap_color_depth(screen) != get_color_depth()))
        surface = create_bitmap(screen_w, screen_h);
    if (!surface)
        return;
    clear_bitmap(surface);
    // The library draws its own pointer on the screen, where the scaled
    // surface would cover it; the window system's pointer stays on top.
    enable_hardware_cursor();
    gui_set_screen(surface);
    saved_mouse_x = gui_mouse_x;
    saved_mouse_y = gui_mouse_y;
    saved_mouse_b = gui_mouse_b;
    gui_mouse_x = scaled_mouse_x;
    gui_mouse_y = scaled_mouse_y;
    gui_mouse_b = showing_mouse_b;
    library_shadow_box_hook = gui_shadow_box_proc;
    library_shadow_box = gui_shadow_box_proc ? gui_shadow_box_proc : d_shadow_box_proc;
    gui_shadow_box_proc = centring_shadow_box;
}

void end_dialogs()
{
    if (depth == 0 || --depth > 0)
        return;
    font = library_font;
    if (!surface)
        return;
    show_dialog_surface();
    gui_set_screen(nullptr);
    gui_mouse_x = saved_mouse_x;
    gui_mouse_y = saved_mouse_y;
    gui_mouse_b = saved_mouse_b;
    gui_shadow_box_proc = library_shadow_box_hook;
    show_mouse(nullptr);
    disable_hardware_cursor();
    destroy_bitmap(surface);
    surface = nullptr;
}

void file_selector_size(int *w, int *h)
{
    // The library's own choice at scale 1 is nearly the whole screen, which
    // is then the surface's size too.
    bool own = !surface || present_scale == 1;
    *w = own ? 0 : surface->w * 95 / 100;
    *h = own ? 0 : surface->h * 95 / 100;
}

BITMAP *dialog_surface()
{
    return surface ? surface : screen;
}

// Shows the surface on the screen now.
static void show_dialog_surface()
{
    last_shown = std::chrono::steady_clock::now();
    if (surface && screen)
        present_frame(surface);
}
