// Time-of-day dialog: the hour of the match and its ambient light.
#include "main/frame.h"

int select_time_of_day(int *) { return 1; }
const char *hour_list(int, int *) { return nullptr; }
