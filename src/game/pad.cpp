// Gamepads and joysticks: each tank's pad, read through the library, turned into the bits of its input byte.
#include "game/game_local.h"
#include "system/system.h"

#include <cstdio>

/*
 * A tank with a pad (red_joystick, blue_joystick: the library's joystick
 * number) adds the pad's bits to its keys' bits in the input byte, so a
 * recording, the idle count that hands the tank to the computer and taking
 * it back work for pads as for keys.  The first stick, or a hat the library
 * reports as a digital stick, drives and turns when pushed past half way;
 * three buttons (red_pad_fire, ..., numbered from 0) fire, toggle the
 * headlight and hold the hull.  Without the library's joystick driver, or
 * with fewer pads than the number asks for, the tank stays on its keys.
 * The library keeps a pad's last state when it is pulled out, so a pad
 * that is gone is known only by what it last reported.
 */

#define PAD_PUSH 64

struct pad_binding {
    int joystick; // -1: none
    pad_buttons buttons;
};

static pad_binding pads[2] = {{-1, {0, 1, 2}}, {-1, {0, 1, 2}}};

static bool button_held(const pad_state *s, int button)
{
    return button >= 0 && button < 32 && (s->buttons >> button & 1u);
}

uint8_t pad_input_bits(const pad_state *s, const pad_buttons *b)
{
    uint8_t in = 0;
    if (s->stick_y <= -PAD_PUSH)
        in |= CONTROL_FORWARD;
    else if (s->stick_y >= PAD_PUSH)
        in |= CONTROL_REVERSE;
    if (s->stick_x <= -PAD_PUSH)
        in |= CONTROL_GUN_ANTICLOCKWISE;
    else if (s->stick_x >= PAD_PUSH)
        in |= CONTROL_GUN_CLOCKWISE;
    if (button_held(s, b->fire))
        in |= CONTROL_FIRE;
    if (button_held(s, b->light))
        in |= CONTROL_LIGHT;
    if (button_held(s, b->hold))
        in |= INPUT_HOLD;
    return in;
}

// The stronger of two deflections.
static int stronger(int a, int b)
{
    return (b < 0 ? -b : b) > (a < 0 ? -a : a) ? b : a;
}

uint8_t read_pad(int player)
{
    int n = pads[player].joystick;
    if (n < 0 || n >= num_joysticks)
        return 0;
    if (player == 0 || pads[0].joystick < 0)
        poll_joystick();
    const JOYSTICK_INFO &j = joy[n];
    pad_state s = {0, 0, 0};
    for (int k = 0; k < j.num_sticks; k++) {
        const JOYSTICK_STICK_INFO &stick = j.stick[k];
        if ((k > 0 && !(stick.flags & JOYFLAG_DIGITAL)) || stick.num_axis < 2)
            continue;
        s.stick_x = stronger(s.stick_x, stick.axis[0].pos);
        s.stick_y = stronger(s.stick_y, stick.axis[1].pos);
    }
    for (int b = 0; b < j.num_buttons && b < 32; b++)
        if (j.button[b].b)
            s.buttons |= 1u << b;
    return pad_input_bits(&s, &pads[player].buttons);
}

void set_pad(int player, int joystick, pad_buttons buttons)
{
    pads[player].joystick = joystick;
    pads[player].buttons = buttons;
}

int pad_joystick(int player)
{
    return pads[player].joystick;
}

void setup_pads()
{
    static const char *const settings[2] = {"red_joystick", "blue_joystick"};
    bool wanted = false;
    for (int p = 0; p < 2; p++)
        wanted |= pads[p].joystick >= 0;
    if (wanted && install_joystick(JOY_TYPE_AUTODETECT) != 0)
        num_joysticks = 0;
    for (int p = 0; p < 2; p++) {
        if (pads[p].joystick >= 0 && pads[p].joystick >= num_joysticks)
            fprintf(stderr, "%s = %d: the game finds %d joystick(s); the %s tank stays on its keys.\n",
                    settings[p], pads[p].joystick, num_joysticks, team_facts_of(p).name);
    }
}
