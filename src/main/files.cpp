// Files the game reads by name: the regular-file check.
#include "main/frame.h"

#include <cstdio>
#include <sys/stat.h>

/*
 * Opening a FIFO blocks until something writes to it, and a directory or a
 * device is no file to load, so the game looks at a path with stat before
 * it hands it to a loader.
 */

int check_regular_file(const char *path, char *why, int size)
{
    struct stat s;
    if (stat(path, &s) != 0 || S_ISREG(s.st_mode))
        return 0;
    const char *what = S_ISFIFO(s.st_mode) ? "a FIFO"
                       : S_ISDIR(s.st_mode) ? "a directory"
                       : S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode) ? "a device"
                                              : "a socket";
    snprintf(why, size, "not a regular file but %s", what);
    return 1;
}
