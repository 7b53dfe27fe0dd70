// Fuzzing support: headless library start, temp files and surviving fatal_exit.
#include "support.h"
#include "engine/engine_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

#include <allegro.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*
 * fatal_exit ends the process, which libFuzzer would count as a failure of
 * every input that the game rightly refuses.  Its hook hands the message
 * here instead and a longjmp returns to fuzz_survives.  What the refused
 * input left allocated on the way is the process's to clean up in the game,
 * so the fuzzers run without leak detection.
 */

static jmp_buf back;
static bool inside;
static char last[4096];

static void on_fatal(exit_kind kind, const char *message)
{
    snprintf(last, sizeof last, "%s", message);
    size_t n = strlen(last);
    // A refusal must say something, end its line, and never claim the normal end.
    if (!inside || n < 2 || last[n - 1] != '\n' || kind == EXIT_NORMAL) {
        fprintf(stderr, "unclear fatal_exit message: \"%s\"\n", last);
        __builtin_trap();
    }
    longjmp(back, 1);
}

static char work_dir[] = "/tmp/quarrix-fuzz.XXXXXX";

// The targets remove their files after each input; an input that crashed
// leaves its file and keeps the directory for a look.
static void remove_work_dir()
{
    rmdir(work_dir);
}

void fuzz_start()
{
    static bool started;
    if (started)
        return;
    started = true;
    if (!mkdtemp(work_dir) || chdir(work_dir) != 0) {
        perror("fuzz work directory");
        exit(1);
    }
    atexit(remove_work_dir);
    // The game reads every text as plain ASCII, set before the library starts.
    set_uformat(U_ASCII);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "cannot start the library\n");
        exit(1);
    }
    set_color_depth(16);
    set_fatal_exit_hook(on_fatal);
}

void fuzz_start_with_engine()
{
    fuzz_start();
    static bool engine_ready;
    if (!engine_ready) {
        engine_ready = true;
        if (engine_init(TILE_SIZE) != 0)
            __builtin_trap();
    }
}

void fuzz_write_file(const char *name, const uint8_t *data, size_t size)
{
    FILE *f = fopen(name, "wb");
    if (!f || fwrite(data, 1, size, f) != size) {
        perror(name);
        exit(1);
    }
    fclose(f);
}

bool fuzz_survives(void (*body)(void *), void *arg)
{
    last[0] = 0;
    inside = true;
    if (setjmp(back) != 0) {
        inside = false;
        // QUARRIX_FUZZ_SHOW=1 prints why each refused input was refused.
        static const bool show = getenv("QUARRIX_FUZZ_SHOW") != nullptr;
        if (show)
            fprintf(stderr, "refused: %s", last);
        return false;
    }
    body(arg);
    inside = false;
    return true;
}

const char *fuzz_last_message()
{
    return last;
}
