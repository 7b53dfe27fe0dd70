// Helpers shared by the replay subsystem's own files; nothing outside src/replay includes this.
#ifndef QUARRIX_REPLAY_LOCAL_H
#define QUARRIX_REPLAY_LOCAL_H

#include <string>

// A message formatted like printf, at most 1023 characters.
std::string replay_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
