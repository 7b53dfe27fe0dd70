// Matches: begin_match builds the map, the light map and the world of a set-up; the rematch's set-up.
#include "match/match.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "map/map.h"
#include "system/system.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*
 * Every start of a match goes through begin_match: start-up, the rematch,
 * a recording played back or verified, and the tools and tests that set up
 * matches.  What a tick depends on comes from the set-up alone (the seed,
 * the map, base building, the goal, rising turrets on generated maps), so
 * the same set-up gives the same world at tick 0 wherever it is started.
 * A map image is kept as its file's bytes, so a recording embeds it and a
 * rematch plays the same picture even if the file changed meanwhile; the
 * library picks an image's reader by the file's name, so the bytes are
 * loaded from a temporary copy with the image's extension.
 */

static match_setup current;

const match_setup &current_match()
{
    return current;
}

static char temp_map[4096];

static void remove_temp_map()
{
    if (temp_map[0])
        remove(temp_map);
    temp_map[0] = '\0';
}

static void load_image_bytes(const match_setup &s)
{
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    snprintf(temp_map, sizeof temp_map, "%s/quarrix-map-XXXXXX.%s", dir, s.image_format.c_str());
    int fd = mkstemps(temp_map, (int)s.image_format.size() + 1);
    if (fd < 0) {
        temp_map[0] = '\0';
        fatal_exit("Cannot write the map image into %s: %s\n", dir, strerror(errno));
    }
    // An end while the copy exists (a bad image ends the program) removes it.
    static bool registered;
    if (!registered)
        registered = atexit(remove_temp_map) == 0;
    size_t done = 0;
    while (done < s.image.size()) {
        ssize_t n = write(fd, s.image.data() + done, s.image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            close(fd);
            fatal_exit("Cannot write the map image into %s: %s\n", temp_map, strerror(e));
        }
        done += (size_t)n;
    }
    close(fd);
    const char *name = s.image_name.empty() ? temp_map : s.image_name.c_str();
    load_map_from_image_named(temp_map, name);
    remove_temp_map();
}

void build_match_map(const match_setup &s)
{
    srand(s.seed);
    if (s.generated)
        generate_map_of(s.map_size, s.variety);
    else
        load_image_bytes(s);
}

void begin_match(const match_setup &s)
{
    // The tanks as in a fresh program: the computer driver makes a tank's
    // distance map at its first call on a map (one left from an earlier
    // match would be reused), and no field keeps a value of that match.
    for (tank &t : tanks) {
        if (t.distance_map)
            destroy_bitmap(t.distance_map);
        t = tank();
    }
    // The set-up may be the current one itself (a match started again).
    match_setup next = s;
    build_match_map(next);

    lighting_enabled = next.lighting;
    ambient_light = makecol24(next.ambient[0], next.ambient[1], next.ambient[2]);
    if (light_map)
        destroy_bitmap(light_map);
    light_map = create_bitmap_ex(24, map_w, map_h);
    if (!light_map)
        fatal_exit("Damn, not enough memory.\n");
    clear_to_color(light_map, ambient_light);
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);

    set_base_building(next.base_building);
    goal_set(next.goal);
    set_generated_map(next.generated);
    current = std::move(next);
    tick_count = 0;
    init_match();
}

match_setup rematch_setup(const match_setup &s)
{
    match_setup next = s;
    // 30 bits from two draws, never 0 (which the seed setting reads as "from the clock").
    uint32_t high = (uint32_t)(rand() & 0x7fff), low = (uint32_t)(rand() & 0x7fff);
    next.seed = (high << 15 | low) + 1;
    return next;
}

int read_match_image(const char *path, match_setup *s, char *why, int size)
{
    char what[64];
    if (check_regular_file(path, what, sizeof what) != 0) {
        snprintf(why, size, "The map image %s is %s.", path, what);
        return 1;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        snprintf(why, size, "Cannot read the map image %s: %s.", path, strerror(errno));
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= (size_t)MAX_MATCH_IMAGE_BYTES)
        bytes.insert(bytes.end(), buffer, buffer + n);
    bool failed = ferror(f);
    int error = errno;
    fclose(f);
    if (failed) {
        snprintf(why, size, "Cannot read the map image %s: %s.", path, strerror(error));
        return 1;
    }
    if (bytes.size() > (size_t)MAX_MATCH_IMAGE_BYTES) {
        snprintf(why, size, "The map image %s is too large (more than %ld bytes).", path,
                 MAX_MATCH_IMAGE_BYTES);
        return 1;
    }
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    std::string extension = dot && (!slash || dot > slash) ? dot + 1 : "";
    for (char &c : extension)
        c = (char)tolower((unsigned char)c);
    s->generated = false;
    s->image = std::move(bytes);
    s->image_format = extension;
    s->image_name = path;
    return 0;
}
