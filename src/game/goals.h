// Match goals: the optional ways a match is won, and each side's figures and story of the match.
#ifndef QUARRIX_GOALS_H
#define QUARRIX_GOALS_H

/*
 * Without a goal a match runs until the players leave.  With one it ends
 * when a side has won: by holding every standing turret for ten seconds,
 * by destroying the other tank a number of times, or by the larger total
 * when the match time is up.  The goals only watch the world after each
 * tick and never change it, so a match goes the same with or without one
 * until the tick it is won.
 *
 * Beside the goal the match keeps its story: the turrets each side
 * captured, built and destroyed, the times it destroyed the other tank,
 * and each side's total sampled every few seconds for the end screen's
 * plot.  These figures are read from the pools after each tick (a turret
 * that changed side, finished rising or vanished), with the last side that
 * hit a tank or turret told by the explosions.
 */

enum { GOAL_ENDLESS, GOAL_TURRETS, GOAL_KILLS, GOAL_TIME, GOAL_KINDS };

// The winner of a match that is over: TEAM_RED, TEAM_BLUE or GOAL_DRAW.
enum { GOAL_NO_WINNER = -1, GOAL_DRAW = 2 };

#define GOAL_HOLD_TICKS 300   // holding every turret for ten seconds
#define MAX_GOAL_KILLS 999
#define MAX_GOAL_MINUTES 999
#define GOAL_MAX_SAMPLES 256

struct goal_settings {
    int goal = GOAL_ENDLESS;
    int kills = 5;     // GOAL_KILLS: destructions of the other tank that win
    int minutes = 10;  // GOAL_TIME: match minutes (of 1800 ticks) until the larger total wins
};

// The goal of the matches from now on; values out of range are brought within it.
void goal_set(const goal_settings &s);
const goal_settings &goal_current();
// Reads match_goal, goal_kills and goal_minutes from the configuration, kept within their limits.
void goal_read_config();

// A new match: no winner, every figure at 0, the first sample taken.  init_match calls it.
void goal_start_match();
// After each tick, once the clock has moved on: the figures, the samples and the goal.
void goal_after_tick();
// The explosions tell who hit what: owner is the explosion's (a team or a tank index).
void goal_note_tank_hit(int victim, int owner);
void goal_note_turret_hit(int slot, int owner);

// GOAL_NO_WINNER while the match goes on.
int goal_winner();
// The goal's progress for the top line ("kills 3-1 of 5", "7:42 left"); "" without a goal.
void format_goal_progress(char *text, int size);

// A side's strength: its tank's plus the hp of every live turret of its team.
int goal_side_total(int team);

// What a side did in the match.
struct side_figures {
    int strength, damage, total, tanks_lost, average_life;  // average life in seconds
    int captured, built, destroyed, kills;
};
void goal_side_figures(int team, side_figures *f);

// The samples of both sides' totals: count, and the tick and totals of each.
struct goal_sample {
    unsigned int tick;
    int total[2];
};
int goal_samples(const goal_sample **samples);

#endif
