// Match goals and each side's figures of the match, read from the world after every tick.
#include "game/game_local.h"
#include "system/system.h"

#include <cstdio>

#define TICKS_PER_MINUTE 1800
#define SAMPLE_TICKS 90  // a sample of both totals every three seconds at first

static goal_settings settings;

// What a turret slot held after the last tick, to see what changed in this one.
struct turret_seen {
    bool alive;
    int x, y;
    int team;
    int born_team;  // the team it stood for when it appeared
    int progress;
};

static turret_seen seen[MAX_TURRETS];
static int last_turret_hit[MAX_TURRETS];  // team of the last explosion on the slot, or -1
static int last_tank_hit[2];
static int lost_seen[2];
static int captured[2], built[2], destroyed[2], kills[2];
static int winner = GOAL_NO_WINNER;
static int holder = -1;  // the side that holds every turret, -1 for none
static int held_ticks;
static goal_sample samples[GOAL_MAX_SAMPLES];
static int sample_count;
static unsigned int sample_every = SAMPLE_TICKS;

static int within(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

void goal_set(const goal_settings &s)
{
    settings.goal = within(s.goal, GOAL_ENDLESS, GOAL_KINDS - 1);
    settings.kills = within(s.kills, 1, MAX_GOAL_KILLS);
    settings.minutes = within(s.minutes, 1, MAX_GOAL_MINUTES);
}

const goal_settings &goal_current()
{
    return settings;
}

int goal_side_total(int team)
{
    int total = tanks[team].strength;
    for (int i = turret_count - 1; i >= 0; i--)
        if (turrets[i].alive && turret_team(&turrets[i]) == team)
            total += turrets[i].hp;
    return total;
}

// An explosion's owner is a tank index or a turret's team; either names a side.
static int side_of_owner(int owner)
{
    return owner == TEAM_RED || owner == TEAM_BLUE ? owner : -1;
}

void goal_note_tank_hit(int victim, int owner)
{
    if (victim == 0 || victim == 1)
        last_tank_hit[victim] = side_of_owner(owner);
}

void goal_note_turret_hit(int slot, int owner)
{
    if (slot >= 0 && slot < MAX_TURRETS)
        last_turret_hit[slot] = side_of_owner(owner);
}

static turret_seen look_at(int slot)
{
    const turret &t = turrets[slot];
    turret_seen s{};
    s.alive = slot < turret_count && t.alive;
    if (s.alive) {
        s.x = t.x;
        s.y = t.y;
        s.team = turret_team(&t);
        s.born_team = s.team;
        s.progress = t.progress;
    }
    return s;
}

static void take_sample()
{
    if (sample_count == GOAL_MAX_SAMPLES) {
        // Full: every second sample goes, and samples come half as often.
        for (int i = 1; 2 * i < GOAL_MAX_SAMPLES; i++)
            samples[i] = samples[2 * i];
        sample_count = GOAL_MAX_SAMPLES / 2;
        sample_every *= 2;
    }
    goal_sample &s = samples[sample_count++];
    s.tick = tick_count;
    s.total[0] = goal_side_total(0);
    s.total[1] = goal_side_total(1);
}

void goal_start_match()
{
    winner = GOAL_NO_WINNER;
    holder = -1;
    held_ticks = 0;
    for (int p = 0; p < 2; p++) {
        captured[p] = built[p] = destroyed[p] = kills[p] = 0;
        last_tank_hit[p] = -1;
        lost_seen[p] = tanks[p].tanks_lost;
    }
    for (int i = 0; i < MAX_TURRETS; i++) {
        seen[i] = look_at(i);
        last_turret_hit[i] = -1;
    }
    sample_count = 0;
    sample_every = SAMPLE_TICKS;
    take_sample();
}

static void follow_turrets()
{
    for (int i = 0; i < MAX_TURRETS; i++) {
        turret_seen before = seen[i], now = look_at(i);
        bool same = before.alive && now.alive && before.x == now.x && before.y == now.y;
        if (before.alive && !same) {
            // Gone: destroyed by the last side that hit it, unless that was its own side.
            int by = last_turret_hit[i];
            if (by >= 0 && by != before.team)
                destroyed[by]++;
        }
        if (now.alive && !same) {
            last_turret_hit[i] = -1;
        } else if (same) {
            now.born_team = before.born_team;
            if (before.team == TEAM_NEUTRAL && now.team != TEAM_NEUTRAL)
                captured[now.team]++;
            // Built: a turret a side began rising to its full height.
            if (before.progress < 100 && now.progress == 100 && now.team != TEAM_NEUTRAL &&
                now.born_team == now.team)
                built[now.team]++;
        }
        seen[i] = now;
    }
}

static void follow_tanks()
{
    for (int p = 0; p < 2; p++) {
        if (tanks[p].tanks_lost > lost_seen[p] && last_tank_hit[p] == 1 - p)
            kills[1 - p]++;
        if (tanks[p].tanks_lost != lost_seen[p])
            last_tank_hit[p] = -1;
        lost_seen[p] = tanks[p].tanks_lost;
    }
}

// The standing turrets, and how many of them each side holds.
static int count_turrets(int held[2])
{
    int standing = 0;
    held[0] = held[1] = 0;
    for (int i = 0; i < turret_count; i++) {
        if (!turrets[i].alive)
            continue;
        standing++;
        int team = turret_team(&turrets[i]);
        if (team == TEAM_RED || team == TEAM_BLUE)
            held[team]++;
    }
    return standing;
}

// The side that holds every standing turret (at least one), or -1.
static int side_holding_all()
{
    int held[2];
    int standing = count_turrets(held);
    if (standing == 0)
        return -1;
    return held[0] == standing ? 0 : held[1] == standing ? 1 : -1;
}

// The side with the larger of two figures, or a draw.
static int larger(int red, int blue)
{
    return red > blue ? (int)TEAM_RED : blue > red ? (int)TEAM_BLUE : (int)GOAL_DRAW;
}

static void judge()
{
    switch (settings.goal) {
    case GOAL_TURRETS: {
        int side = side_holding_all();
        held_ticks = side >= 0 && side == holder ? held_ticks + 1 : side >= 0 ? 1 : 0;
        holder = side;
        if (held_ticks >= GOAL_HOLD_TICKS)
            winner = side;
        break;
    }
    case GOAL_KILLS:
        if (kills[0] >= settings.kills || kills[1] >= settings.kills)
            winner = larger(kills[0], kills[1]);
        break;
    case GOAL_TIME:
        if (tick_count >= (unsigned int)settings.minutes * TICKS_PER_MINUTE)
            winner = larger(goal_side_total(0), goal_side_total(1));
        break;
    }
}

void goal_after_tick()
{
    if (winner != GOAL_NO_WINNER)
        return;
    follow_turrets();
    follow_tanks();
    judge();
    // The last sample is the match's end, wherever it falls.
    if (tick_count % sample_every == 0 || winner != GOAL_NO_WINNER)
        take_sample();
}

int goal_winner()
{
    return winner;
}

static const char *side_name(int team)
{
    return team_facts_of(team).name;
}

void format_goal_progress(char *text, int size)
{
    if (settings.goal == GOAL_ENDLESS) {
        snprintf(text, size, "%s", "");
    } else if (winner != GOAL_NO_WINNER) {
        if (winner == GOAL_DRAW)
            snprintf(text, size, "%s", "a draw");
        else
            snprintf(text, size, "%s wins", side_name(winner));
    } else if (settings.goal == GOAL_TURRETS) {
        if (holder >= 0) {
            int left = (GOAL_HOLD_TICKS - held_ticks + 29) / 30;
            snprintf(text, size, "%s holds all, %d s", side_name(holder), left);
        } else {
            int held[2];
            int standing = count_turrets(held);
            snprintf(text, size, "turrets %d-%d of %d", held[0], held[1], standing);
        }
    } else if (settings.goal == GOAL_KILLS) {
        snprintf(text, size, "kills %d-%d of %d", kills[0], kills[1], settings.kills);
    } else {
        long end = (long)settings.minutes * TICKS_PER_MINUTE;
        long left = (end - (long)tick_count + 29) / 30;
        if (left < 0)
            left = 0;
        snprintf(text, size, "%ld:%02ld left", left / 60, left % 60);
    }
}

void goal_side_figures(int team, side_figures *f)
{
    const tank &t = tanks[team];
    f->strength = t.strength;
    f->damage = t.damage_dealt;
    f->total = goal_side_total(team);
    f->tanks_lost = t.tanks_lost;
    // As the bottom line counts it: whole seconds of the match over the tank's lives.
    int lives = t.tanks_lost >= 0 ? t.tanks_lost + 1 : 1;
    f->average_life = (int)(static_cast<double>(tick_count / 30) / lives);
    f->captured = captured[team];
    f->built = built[team];
    f->destroyed = destroyed[team];
    f->kills = kills[team];
}

int goal_samples(const goal_sample **out)
{
    *out = samples;
    return sample_count;
}
