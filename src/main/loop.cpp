// Main loop: fixed-rate logic ticks, frames as fast as possible, the program keys.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "replay/replay.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

/*
 * The timer thread only counts: tick_callback raises pending_ticks at
 * logic_rate, fps_callback turns the frames of the last second into fps_last.
 * The loop performs every due tick, then draws one frame, and by default
 * never sleeps, so the logic rate is held by the timer alone and frames
 * come as fast as drawing allows.  With frame_cap set the ticks come from
 * a schedule of the loop's own instead, with the library timer's period:
 * each pass hands out the ticks that fell due, and after its frame the
 * loop sleeps once, until the moment the next tick falls due, so it draws
 * one frame per batch of ticks (the picture changes only in ticks) and
 * wakes about as often as ticks come; the frame rate shown is then the
 * frames actually drawn, at most the tick rate.  While the main thread is
 * busy elsewhere (pause, screenshot) the timers and the schedule stop, so
 * no ticks pile up.  The timers are touched only while the loop has them
 * installed, so run_tick and the control keys also work headless, without
 * a timer driver.
 *
 * A match won by its goal stops its ticks: the loop then runs the end
 * screen (match_end.cpp) until Return starts a rematch or the player leaves.
 * Escape, Escape during the pause, a signal and the window's close button
 * all leave the loop the same way.  F12 takes one screenshot per press,
 * also during the pause; F10 opens the options screen, the match waiting
 * (not online, where the other machine would wait).  The picture follows a
 * held gamma key on every tick, both players' messages show the value
 * meanwhile, and it is written to quarrix.cfg once, when the keys are let
 * go.  A screenshot or a gamma that cannot be written is reported in both
 * players' messages.  The volume keys work the same way.  Online (--host,
 * --join) the loop is online.cpp's: the session decides when a tick runs
 * and with which keys, and pause and the speed keys go through it.
 */

int shot_number;

int logic_rate = 30;
std::atomic<int> pending_ticks{1};
std::atomic<int> frames_this_second{0};

static bool timers_running;
static tick_schedule capped_ticks; // the ticks of the capped loop
static bool escape_in_pause;
static bool shot_key_was_down;
static bool options_key_was_down;

static void tick_callback()
{
    pending_ticks++;
}
END_OF_STATIC_FUNCTION(tick_callback)

static void fps_callback()
{
    fps_last = frames_this_second.exchange(0);
    fps_total += fps_last;
    fps_seconds++;
}
END_OF_STATIC_FUNCTION(fps_callback)

// Nanoseconds of the monotonic clock.
static long long clock_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The moment tick N after the start falls due, rounded up to a nanosecond.
static long long due_time(const tick_schedule *s, long long n)
{
    __int128 units = (__int128)n * s->period * 1000000000;
    return s->start + (long long)((units + TIMERS_PER_SECOND - 1) / TIMERS_PER_SECOND);
}

void schedule_start(tick_schedule *s, long long now, int rate)
{
    s->start = now;
    s->period = BPS_TO_TIMER(rate);
    s->issued = 0;
}

int schedule_due(tick_schedule *s, long long now)
{
    if (now < s->start)
        return 0;
    long long total = (long long)((__int128)(now - s->start) * TIMERS_PER_SECOND / ((__int128)s->period * 1000000000));
    int due = (int)(total - s->issued);
    s->issued = total;
    return due;
}

long long schedule_deadline(const tick_schedule *s)
{
    return due_time(s, s->issued + 1);
}

int schedule_set_rate(tick_schedule *s, long long now, int rate)
{
    int due = schedule_due(s, now);
    s->start = due_time(s, s->issued);
    s->period = BPS_TO_TIMER(rate);
    s->issued = 0;
    return due;
}

void start_timers()
{
    install_int(fps_callback, 1000);
    if (frame_cap)
        schedule_start(&capped_ticks, clock_now(), logic_rate);
    else
        install_int_ex(tick_callback, BPS_TO_TIMER(logic_rate));
    timers_running = true;
}

void stop_timers()
{
    if (!timers_running)
        return;
    if (!frame_cap)
        remove_int(tick_callback);
    remove_int(fps_callback);
    timers_running = false;
}

void set_logic_rate(int rate)
{
    logic_rate = rate;
    sample_frequency = logic_rate * 1000 / 30;
    if (!timers_running)
        return;
    if (frame_cap)
        pending_ticks += schedule_set_rate(&capped_ticks, clock_now(), logic_rate);
    else
        install_int_ex(tick_callback, BPS_TO_TIMER(logic_rate));
}

int next_free_shot(char *name, int size)
{
    int n = shot_number < 0 ? 0 : shot_number;
    for (;; n++) {
        snprintf(name, size, "shot%04d.pcx", n);
        if (access(name, F_OK) != 0)
            return n;
    }
}

// Escape held, pressed during the pause, a signal or the close button.
static bool leaving()
{
    return action_down(ACTION_QUIT) || escape_in_pause || stop_request() != 0;
}

static void save_screenshot();

// A screenshot on each new press of its key.
static void screenshot_on_press()
{
    bool down = action_down(ACTION_SCREENSHOT);
    if (down && !shot_key_was_down)
        save_screenshot();
    shot_key_was_down = down;
}

// Waits for the Pause key to be set or clear, taking screenshots meanwhile;
// false when the player leaves.  The toggled Pause key let go because the
// window lost the focus is no press: it is held again and the wait goes on.
static bool wait_pause_state(bool set)
{
    int losses = focus_losses();
    for (;;) {
        bool down = action_down(ACTION_PAUSE);
        if (set && !down && keep_toggled_pause(&losses))
            continue;
        if (down != set)
            break;
        if (leaving()) {
            escape_in_pause = true;
            return false;
        }
        screenshot_on_press();
        rest(10);
    }
    return true;
}

// The last frame with the pause notice on a band of its own and (online) a
// notice of a silent peer, clear of the frame's texts and of each other,
// shown at the window's scale; the frame itself (what F12 saves) is left as
// it was.
void show_frame_notices(bool pause_notice, const char *first, const char *second)
{
    if (!screen || !back_buffer || !fade_buffer)
        return;
    blit(back_buffer, fade_buffer, 0, 0, 0, 0, back_buffer->w, back_buffer->h);
    if (pause_notice)
        draw_pause_notice(fade_buffer);
    if (first)
        draw_screen_notice(fade_buffer, first, second, pause_notice);
    present_frame(fade_buffer);
}

/*
 * The X11 keyboard reports Pause as a toggle: key[KEY_PAUSE] stays set from
 * one press to the next, so waiting for it to clear waits for the second
 * press.  Where Pause is reported like any other key it clears as soon as
 * the first press is released; a clear that quick cannot be a second press,
 * so then the game waits for a new press and its release.
 */
static void pause_game()
{
    bool had_timers = timers_running;
    stop_timers();
    show_frame_notices(true, nullptr, nullptr);
    auto start = std::chrono::steady_clock::now();
    if (wait_pause_state(true) &&
        std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        if (wait_pause_state(false))
            wait_pause_state(true);
    }
    if (had_timers)
        start_timers();
}

// Both players see a failure in their message lists, the reason on a line of its own.
static void tell_players(const char *what, const char *why)
{
    for (view &v : views) {
        add_message(&v, "%s", what);
        add_message(&v, "  %s", why);
    }
}

static void save_screenshot()
{
    if (!back_buffer)
        return;
    bool had_timers = timers_running;
    stop_timers();
    char name[32], why[256];
    int n = 0, error = EEXIST;
    // Another program may take the free name first: then the next one.
    for (int tries = 0; error == EEXIST && tries < 100; tries++) {
        n = next_free_shot(name, sizeof name);
        error = save_pcx_whole(name, back_buffer, why, sizeof why);
    }
    if (error) {
        char what[64];
        snprintf(what, sizeof what, "Screenshot %s not saved:", name);
        tell_players(what, why);
    } else {
        shot_number = n + 1;
    }
    if (had_timers)
        start_timers();
}

// A setting a pair of keys steps down and up on every tick they are held,
// within its limits, handed to its subsystem at once, shown in both players'
// messages (one line, replaced as it changes) and written to quarrix.cfg
// once when both are let go.
struct held_setting {
    int down_action, up_action, step;
    setting_id id;
    void (*apply)(int value);
    const char *shown, *shown_after;
    const char *failure;
    bool was_down;
};

static held_setting held_settings[] = {
    // [ brightens: a smaller gamma divisor.
    {ACTION_BRIGHTER, ACTION_DARKER, 1, SETTING_GAMMA, engine_set_gamma, "Gamma: ",
     " (lower is brighter)", "Gamma not saved in " CONFIG_FILE ":", false},
    // The volume moves by 2 on each tick: all the way in four seconds.
    {ACTION_QUIETER, ACTION_LOUDER, 2, SETTING_VOLUME, set_sound_volume, "Volume: ", " of 255",
     "Volume not saved in " CONFIG_FILE ":", false},
};

static void step_held_setting(held_setting *h)
{
    bool down = action_down(h->down_action), up = action_down(h->up_action);
    if (down)
        change_setting(h->id, setting(h->id) - h->step);
    if (up)
        change_setting(h->id, setting(h->id) + h->step);
    bool held = down || up;
    if (held) {
        h->apply(setting(h->id));
        for (view &v : views)
            replace_message(&v, h->shown, "%s%d%s", h->shown, setting(h->id), h->shown_after);
    }
    if (h->was_down && !held) {
        char why[256];
        if (save_setting(h->id, why, sizeof why) != 0)
            tell_players(h->failure, why);
    }
    h->was_down = held;
}

// The capped loop's ticks that fell due, handed to the loop.
static void take_due_ticks()
{
    if (frame_cap && timers_running)
        pending_ticks += schedule_due(&capped_ticks, clock_now());
}

// Sleeps once, until the next tick falls due; a signal ends the sleep early.
static void wait_for_tick()
{
    take_due_ticks();
    if (pending_ticks > 0 || !timers_running || action_down(ACTION_QUIT))
        return;
    long long deadline = schedule_deadline(&capped_ticks);
    timespec until = {(time_t)(deadline / 1000000000), (long)(deadline % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

// The options screen on a new press of its key; the match waits meanwhile.
static void options_on_press()
{
    bool down = action_down(ACTION_OPTIONS);
    if (down && !options_key_was_down && screen) {
        bool had_timers = timers_running;
        stop_timers();
        run_options_screen(OPTIONS_IN_MATCH);
        if (had_timers)
            start_timers();
        down = action_down(ACTION_OPTIONS);
    }
    options_key_was_down = down;
}

void handle_control_keys()
{
    screenshot_on_press();
    if (online()) {
        online_speed_keys();
    } else {
        options_on_press();
        if (action_down(ACTION_FASTER) && logic_rate < 240)
            set_logic_rate(logic_rate + 1);
        if (action_down(ACTION_SLOWER) && logic_rate > 10)
            set_logic_rate(logic_rate - 1);
        if (action_down(ACTION_NORMAL_SPEED))
            set_logic_rate(30);
    }
    for (held_setting &h : held_settings)
        step_held_setting(&h);
}

void run_tick()
{
    age_messages(&views[0]);
    age_messages(&views[1]);
    update_world();
    update_cameras();
    update_lighting();
    // Online the pause is the session's, on both machines at one tick.
    if (!online() && action_down(ACTION_PAUSE))
        pause_game();
    tick_count++;
    pending_ticks--;
    goal_after_tick();
    replay_tick_done();
    handle_control_keys();
}

void run_main_loop()
{
    LOCK_VARIABLE(pending_ticks);
    LOCK_VARIABLE(frames_this_second);
    LOCK_FUNCTION(tick_callback);
    LOCK_FUNCTION(fps_callback);
    if (online()) {
        run_online_loop();
        return;
    }
    // The title tells the player (and test scripts) that loading is over.
    set_window_title("Quarrix");
    for (;;) {
        start_timers();
        while (!leaving()) {
            take_due_ticks();
            // A won match stops its ticks and shows its end screen.
            if (goal_winner() != GOAL_NO_WINNER) {
                run_end_screen();
                continue;
            }
            while (pending_ticks > 0 && goal_winner() == GOAL_NO_WINNER) {
                if (leaving())
                    break;
                run_tick();
            }
            draw_frame();
            frames_this_second++;
            if (frame_cap)
                wait_for_tick();
        }
        stop_timers();
        if (leaving())
            return;
    }
}
