// Time-of-day dialog: the hour of the match and its ambient light.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"

#include <cstdio>

/*
 * Before a match with lighting the player picks one of twelve hours in a
 * small modal dialog made of the library's standard procedures.  The hour
 * only fixes the ambient light, the colour every light-map pixel returns
 * to when no lamp shines on it: black at 02:00, warm in the morning,
 * neutral (128 per component) at 14:00 and grey in the evening.  Beside Ok
 * and Cancel an Options button opens the options screen and a note names
 * the help key; the dialog comes back when the options close.
 */

#define HOUR_COUNT 12
#define DIALOG_CANCEL 3
#define DIALOG_LIST 4
#define DIALOG_OPTIONS 5
#define DIALOG_NOTE 6

struct hour {
    const char *text;
    int red, green, blue;
};

static const hour hours[HOUR_COUNT] = {
    {"00:00 h", 16, 16, 16},    {"02:00 h", 0, 0, 0},       {"04:00 h", 32, 16, 0},
    {"06:00 h", 64, 48, 32},    {"08:00 h", 96, 80, 64},    {"10:00 h", 128, 96, 80},
    {"12:00 h", 128, 128, 96},  {"14:00 h", 128, 128, 128}, {"16:00 h", 112, 112, 112},
    {"18:00 h", 96, 96, 96},    {"20:00 h", 64, 64, 64},    {"22:00 h", 32, 32, 32},
};

const char *hour_list(int index, int *list_size)
{
    if (index < 0) {
        if (list_size)
            *list_size = HOUR_COUNT;
        return nullptr;
    }
    return index < HOUR_COUNT ? hours[index].text : nullptr;
}

// The list procedure wants a getter returning a modifiable string; it never writes to it.
static char *hour_list_source(int index, int *list_size)
{
    return const_cast<char *>(hour_list(index, list_size));
}

int select_time_of_day(int *ambient)
{
    char help_note[48];
    DIALOG dialog[] = {
        {d_shadow_box_proc, 0, 0, 312, 158, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_ctext_proc, 156, 8, 1, 1, 0, 0, 0, 0, 0, 0, const_cast<char *>("Select time"), nullptr,
         nullptr},
        {d_button_proc, 196, 105, 100, 16, 0, 0, 0, D_EXIT, 0, 0, const_cast<char *>("Ok"), nullptr,
         nullptr},
        {d_button_proc, 196, 127, 100, 16, 0, 0, 27, D_EXIT, 0, 0, const_cast<char *>("Cancel"),
         nullptr, nullptr},
        {d_list_proc, 28, 28, 240, 67, 0, 0, 0, D_EXIT, 1, 0,
         reinterpret_cast<void *>(hour_list_source), nullptr, nullptr},
        // Beyond the hour: every setting, and where the help is.
        {d_button_proc, 16, 105, 100, 16, 0, 0, 0, D_EXIT, 0, 0, const_cast<char *>("Options"), nullptr,
         nullptr},
        {d_text_proc, 16, 131, 176, 10, 0, 0, 0, 0, 0, 0, help_note, nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    };

    begin_dialogs();
    set_dialog_color(dialog, gui_fg_color, gui_bg_color);
    // Centred in the picture the dialog is drawn on, whatever the window's scale.
    BITMAP *surface = dialog_surface();
    position_dialog(dialog, (surface->w - dialog[0].w) / 2, (surface->h - dialog[0].h) / 2);
    int r;
    for (;;) {
        // The help key as bound now (it may have changed in the options).
        const char *help = key_name(action_key(ACTION_HELP));
        snprintf(help_note, sizeof help_note, "%s in the match: help", help);
        if (text_length(font, help_note) > dialog[DIALOG_NOTE].w)
            snprintf(help_note, sizeof help_note, "%s: help", help);
        clear_to_color(surface, makecol(128, 128, 128));
        r = do_dialog(dialog, DIALOG_LIST);
        if (r != DIALOG_OPTIONS)
            break;
        run_options_screen(OPTIONS_BEFORE_MATCH);
    }
    end_dialogs();
    if (r == DIALOG_CANCEL)
        return 0;

    int k = dialog[DIALOG_LIST].d1;
    if (k < 0 || k >= HOUR_COUNT)
        k = 1;
    *ambient = hours[k].red << _rgb_r_shift_24 | hours[k].green << _rgb_g_shift_24 |
               hours[k].blue << _rgb_b_shift_24;
    return 1;
}
