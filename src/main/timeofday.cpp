// Time-of-day dialog: the hour of the match and its ambient light.
#include "main/main_local.h"
#include "system/system.h"

/*
 * Before a match with lighting the player picks one of twelve hours in a
 * small modal dialog made of the library's standard procedures.  The hour
 * only fixes the ambient light, the colour every light-map pixel returns
 * to when no lamp shines on it: black at 02:00, warm in the morning,
 * neutral (128 per component) at 14:00 and grey in the evening.
 */

#define HOUR_COUNT 12
#define DIALOG_CANCEL 3
#define DIALOG_LIST 4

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
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    };

    clear_to_color(screen, makecol(128, 128, 128));
    set_dialog_color(dialog, gui_fg_color, gui_bg_color);
    centre_dialog(dialog);
    if (do_dialog(dialog, DIALOG_LIST) == DIALOG_CANCEL)
        return 0;

    int k = dialog[DIALOG_LIST].d1;
    if (k < 0 || k >= HOUR_COUNT)
        k = 1;
    *ambient = hours[k].red << _rgb_r_shift_24 | hours[k].green << _rgb_g_shift_24 |
               hours[k].blue << _rgb_b_shift_24;
    return 1;
}
