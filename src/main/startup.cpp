// Start-up: configuration, graphics mode, input, sound, map, time of day, data and engine.
#include "main/main.h"
#include "system/system.h"
#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "map/map.h"
#include "replay/replay.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

/*
 * init_game runs once, first of all, and takes the program from its entry
 * point to the moment before the first tick.  Every failure on the way ends
 * the program through fatal_exit with a fixed message; only sound switches
 * itself off silently.  The datafiles are checked object by object before
 * anything uses them, so a short or foreign file is reported by name instead
 * of being read beyond its end.  A screen size outside 320x200..4096x4096 is
 * refused with a message; the cache is kept within 0..16384 entries.
 *
 * The library's datafile loader trusts the sizes stored in the file and
 * crashes on some damaged files, so scan_datafile walks the file first with
 * the library's packfile reader: the game's files hold only bitmaps and
 * samples, each as large as its header says, and anything else is refused
 * with a message before the loader sees it.  Packed data is unpacked by the
 * scan itself as well, to refuse streams that would unpack differently on
 * the loader's read than on the scan's.
 */

int datafile_count(const DATAFILE *data)
{
    int n = 0;
    if (data)
        while (data[n].type != DAT_END)
            n++;
    return n;
}

int check_datafile(const DATAFILE *data, int count, int width, int height, char *why, int size)
{
    int n = datafile_count(data);
    if (n < count) {
        snprintf(why, size, "holds %d objects, %d needed", n, count);
        return n;
    }
    for (int i = 0; i < count; i++) {
        if (data[i].type != DAT_BITMAP) {
            snprintf(why, size, "object %d is not a bitmap", i);
            return i;
        }
        const BITMAP *b = static_cast<const BITMAP *>(data[i].dat);
        if (width > 0 && (b->w != width || b->h != height)) {
            snprintf(why, size, "object %d is %dx%d, not %dx%d", i, b->w, b->h, width, height);
            return i;
        }
    }
    return -1;
}

void generate_random_map()
{
    generate_map_of(setting(SETTING_RANDOMMAPSIZE), setting(SETTING_RANDOM_VARIETY));
}

// Bytes per pixel of a stored bitmap depth, 0 for depths the library does not store.
static int stored_pixel_size(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: case -32: return 4;
    }
    return 0;
}

// A 32-bit field of the file; the library hands it back unsigned in a long.
static long get32(PACKFILE *f)
{
    return (int32_t)pack_mgetl(f);
}

static long get32(const unsigned char *p)
{
    return (int32_t)((uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

/*
 * Packed data is LZSS: a flag byte announces eight items, each a literal
 * byte or a two-byte copy of 3..18 bytes from the last 4096 written.  The
 * library's unpacker starts its window at 4078 with only the first 4078
 * bytes cleared, so a copy that reaches into the 18 bytes not yet written
 * yields whatever that memory held, different on every read.  A damaged
 * file can then look sound to the scan and be something else to the
 * loader.  This unpacker follows the library's step for step and refuses
 * such copies; with none of them both reads see the same bytes.
 */
enum { WINDOW = 4096, WINDOW_START = WINDOW - 18 };

struct unpacked {
    long length;             // bytes produced
    unsigned char head[8];   // the first of them
};

static void put_unpacked(unsigned char *window, int *at, int c, unpacked *out)
{
    window[*at] = c;
    *at = (*at + 1) & (WINDOW - 1);
    if (out->length < (long)sizeof out->head)
        out->head[out->length] = c;
    out->length++;
}

// Unpacks from src until want bytes are out (or the end when want < 0).
// False when a copy reads the window where nothing was written yet.
static bool unpack(PACKFILE *src, long want, unpacked *out)
{
    static unsigned char window[WINDOW];
    memset(window, 0, sizeof window);
    int at = WINDOW_START;
    unsigned flags = 0;
    out->length = 0;
    memset(out->head, 0, sizeof out->head);
    while (want < 0 || out->length < want) {
        if (((flags >>= 1) & 256) == 0) {
            int c = pack_getc(src);
            if (c == EOF)
                break;
            flags = c | 0xff00;
        }
        if (flags & 1) {
            int c = pack_getc(src);
            if (c == EOF)
                break;
            put_unpacked(window, &at, c, out);
            continue;
        }
        int lo = pack_getc(src), hi = pack_getc(src);
        if (lo == EOF || hi == EOF)
            break;
        int from = lo | (hi & 0xf0) << 4, count = (hi & 0x0f) + 3;
        for (int k = 0; k < count && (want < 0 || out->length < want); k++) {
            int q = (from + k) & (WINDOW - 1);
            if (q >= WINDOW_START && q - WINDOW_START >= out->length)
                return false;
            put_unpacked(window, &at, window[q], out);
        }
    }
    return true;
}

// Whether a packed file's stream unpacks the same on every read; files that
// are not packed pass.
static bool packing_sound(const char *path)
{
    PACKFILE *raw = pack_fopen(path, F_READ);
    if (!raw)
        return true;
    unpacked all;
    bool sound = pack_mgetl(raw) != F_PACK_MAGIC || unpack(raw, -1, &all);
    pack_fclose(raw);
    return sound;
}

// Reads the next want bytes of a stored object (or fewer at the end of the file).
static void read_stored(PACKFILE *f, long want, unpacked *out)
{
    static unsigned char buffer[4096];
    out->length = 0;
    memset(out->head, 0, sizeof out->head);
    while (out->length < want) {
        long part = want - out->length < (long)sizeof buffer ? want - out->length : (long)sizeof buffer;
        long n = pack_fread(buffer, part, f);
        if (n <= 0)
            break;
        if (out->length < (long)sizeof out->head)
            memcpy(out->head + out->length, buffer,
                   n < (long)sizeof out->head - out->length ? n : sizeof out->head - out->length);
        out->length += n;
    }
}

/*
 * An object is a chunk: its stored length (which the library's reader does
 * not use), then its length, negative when the object is packed on its
 * own, then the object.  The reader takes exactly that many bytes, or
 * unpacks until that many came out, and the next object follows.
 */
static int scan_object(PACKFILE *f, int i, long type, char *why, int size)
{
    pack_mgetl(f);
    long declared = get32(f);
    if (pack_feof(f)) {
        snprintf(why, size, "object %d is cut short", i);
        return 1;
    }
    if (declared < -MAX_OBJECT_BYTES || declared > MAX_OBJECT_BYTES) {
        snprintf(why, size, "object %d has a damaged size", i);
        return 1;
    }
    unpacked object;
    if (declared < 0) {
        if (!unpack(f, -declared, &object)) {
            snprintf(why, size, "object %d is damaged: its packed data copies from before its start", i);
            return 1;
        }
    } else {
        read_stored(f, declared, &object);
    }
    long length = declared < 0 ? -declared : declared;
    const unsigned char *h = object.head;

    // The loader reads as much as the object's header asks for: it must be there.
    bool sound = true;
    long needed = 0;
    if (type == DAT_BITMAP) {
        int bits = (int16_t)(h[0] << 8 | h[1]), w = h[2] << 8 | h[3], hgt = h[4] << 8 | h[5];
        int bytes = stored_pixel_size(bits);
        sound = length >= 6 && bytes && w >= 1 && hgt >= 1 && w <= 4096 && hgt <= 4096;
        needed = 6 + (long)w * hgt * bytes;
    } else if (type == DAT_SAMPLE) {
        int bits = (int16_t)(h[0] << 8 | h[1]);
        long frames = get32(h + 4);
        int bytes = bits == 8 || bits == -8 ? 1 : bits == 16 || bits == -16 ? 2 : 0;
        sound = length >= 8 && bytes && frames >= 0 && frames <= MAX_OBJECT_BYTES;
        needed = 8 + frames * bytes * (bits < 0 ? 2 : 1);
    }
    if (!sound) {
        snprintf(why, size, "object %d is a damaged %s", i, type == DAT_BITMAP ? "bitmap" : "sample");
        return 1;
    }
    if (object.length < needed || object.length < length) {
        snprintf(why, size, "object %d is cut short", i);
        return 1;
    }
    return 0;
}

int scan_datafile(const char *path, char *why, int size)
{
    if (check_regular_file(path, why, size) != 0)
        return 1;
    if (!packing_sound(path)) {
        snprintf(why, size, "damaged: its packed data copies from before its start");
        return 1;
    }
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f) {
        // The packed reader refuses files without a datafile's first word;
        // a file that cannot be opened at all is left to the loader's report.
        FILE *raw = fopen(path, "rb");
        if (!raw)
            return 0;
        fclose(raw);
        snprintf(why, size, "not a datafile");
        return 1;
    }
    int result = 1;
    long count = pack_mgetl(f) == DAT_MAGIC ? get32(f) : -1;
    if (count < 0 || count > MAX_DATAFILE_OBJECTS || pack_feof(f)) {
        snprintf(why, size, "not a datafile");
        goto done;
    }
    if (count == 0) {
        snprintf(why, size, "holds no objects");
        goto done;
    }
    for (int i = 0; i < count; i++) {
        long type = pack_mgetl(f);
        while (type == DAT_PROPERTY && !pack_feof(f)) {
            pack_mgetl(f);
            long length = get32(f);
            if (length < 0 || length > 4096 || pack_fseek(f, length) != 0) {
                snprintf(why, size, "object %d has a damaged property", i);
                goto done;
            }
            type = pack_mgetl(f);
        }
        if (pack_feof(f)) {
            snprintf(why, size, "holds %ld objects but ends after %d", count, i);
            goto done;
        }
        // Besides its bitmaps and samples a file may hold the grabber's notes.
        if (type != DAT_BITMAP && type != DAT_SAMPLE && type != DAT_ID('i', 'n', 'f', 'o')) {
            snprintf(why, size, "object %d is neither a bitmap nor a sample", i);
            goto done;
        }
        if (scan_object(f, i, type, why, size))
            goto done;
    }
    result = 0;
done:
    pack_fclose(f);
    return result;
}

static int count_file(const char *, int, void *)
{
    return 0;
}

// Standard error shut while the sound drivers are tried, and opened again:
// ALSA's library reports a machine without a sound card there ("Unknown PCM
// default", "Invalid CTL default"), and a missing sound device is a normal
// case in which sound just switches itself off.
static int hush_stderr()
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
    return saved;
}

static void restore_stderr(int saved)
{
    if (saved < 0)
        return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

static void setup_sound(char *path, int size)
{
    int saved = hush_stderr();
    int voices = detect_digi_driver(DIGI_AUTODETECT);
    bool installed = false;
    if (voices != 0) {
        reserve_voices(voices < 0 ? 0 : (voices > 42 ? 42 : voices), -1);
        installed = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
    }
    restore_stderr(saved);
    if (!installed) {
        sound_enabled = false;
        return;
    }
    set_volume(255, -1);
    char why[128];
    canonicalize_filename(path, "./data/samples.dat", size);
    if (scan_datafile(path, why, sizeof why) == 0)
        sample_data = load_datafile(path);
    if (!sample_data)
        sound_enabled = false;
}

static DATAFILE *load_checked(char *path, int size, const char *name, int count, int width, int height)
{
    canonicalize_filename(path, name, size);
    char why[128];
    if (scan_datafile(path, why, sizeof why) != 0)
        fatal_exit("%s: %s.\n", path, why);
    errno = 0;
    DATAFILE *data = load_datafile(path);
    if (!data)
        fatal_exit("%s: %s\n", path, strerror(errno ? errno : ENOENT));
    if (check_datafile(data, count, width, height, why, sizeof why) >= 0)
        fatal_exit("%s: %s.\n", path, why);
    return data;
}

static void fade_out()
{
    if (!screen || tick_count <= 31 || !back_buffer || !fade_buffer)
        return;
    int depth = bitmap_color_depth(screen);
    if (depth != 15 && depth != 16)
        return;
    for (int level = 31; level >= 0; level--) {
        scale_brightness_any_width(back_buffer, fade_buffer, level);
        present_frame(fade_buffer);
        if (sound_enabled)
            set_volume(255 * level / 32, -1);
    }
}
// What every way out does first: the settings, the engine, the fade.
static void leave_game()
{
    char why[256];
    if (save_gamma(why, sizeof why) != 0)
        fprintf(stderr, "Gamma not saved in %s: %s\n", CONFIG_FILE, why);
    if (save_volume(why, sizeof why) != 0)
        fprintf(stderr, "Volume not saved in %s: %s\n", CONFIG_FILE, why);
    engine_reset();
    fade_out();
}

void init_game()
{
    static char path[1024];
    memset(path, 0, sizeof path);
    snprintf(path, sizeof path, "%s", "./data/default.bmp");

    set_exit_cleanup(leave_game);
    srand(replay_seed((uint32_t)time(nullptr)));
    set_uformat(U_ASCII);
    if (start_library() != 0) {
        fprintf(stderr, "Error initializing the Allegro library.\n");
        exit(1);
    }
    read_settings();
    fputs(config_notes(), stderr);
    replay_override_settings();
    set_rematch_offered(!replay_playing());

    set_color_depth(color_depth);
    set_window_title("Quarrix (loading)");
    int desktop_w = 0, desktop_h = 0;
    if (get_desktop_resolution(&desktop_w, &desktop_h) != 0)
        desktop_w = desktop_h = 0;
    present_scale = choose_scale(setting(SETTING_SCALE), screen_w, screen_h, desktop_w, desktop_h);
    if (set_gfx_mode(fullscreen ? GFX_AUTODETECT_FULLSCREEN : GFX_AUTODETECT_WINDOWED,
                     screen_w * present_scale, screen_h * present_scale, 0, 0) < 0)
        fatal_exit("Error setting %dx%dx%d (%s) graphics mode:\n%s\n", screen_w * present_scale,
                   screen_h * present_scale, color_depth, fullscreen ? "fullscreen" : "windowed", allegro_error);

    clear_bitmap(screen);
    install_timer();
    install_keyboard();
    install_mouse();
    setup_pads();

    // A separate buffer for resolved data paths keeps the selector's path.
    static char data_path[1024];
    if (sound_enabled)
        setup_sound(data_path, sizeof data_path);

    fire_frames_ready = make_fire_frames(fire_frames, 256, 64, 64, 4, 48, 8, nullptr) == 0;

    gui_fg_color = makecol(0, 0, 0);
    gui_bg_color = makecol(255, 255, 255);

    if (replay_playing()) {
        replay_make_map();
    } else if (random_map) {
        textout_centre_ex(screen, font, "PLEASE WAIT WHILE CREATING RANDOM MAP...", SCREEN_W / 2,
                          SCREEN_H / 2, makecol(0, 255, 0), 0);
        generate_random_map();
    } else {
        clear_to_color(screen, makecol(128, 128, 128));
        if (!file_select_ex("Select map", path, "BMP;PCX;TGA;LBM", sizeof path, 0, 0)) {
            end_if_stopped();
            fatal_exit("I suggest you accidentally pressed the cancel button?\n");
        }
        char why[64];
        if (check_regular_file(path, why, sizeof why) != 0)
            fatal_exit("The map image %s is %s.\n", path, why);
        load_map_from_image(path);
        replay_note_map_image(path);
        note_match_map(path);
    }
    end_if_stopped();

    if (replay_playing()) {
        ambient_light = replay_ambient_light();
    } else if (lighting_enabled) {
        clear_to_color(screen, makecol(128, 128, 128));
        if (!select_time_of_day(&ambient_light)) {
            end_if_stopped();
            fatal_exit("I suggest you accidentally pressed the cancel button?\n");
        }
    } else {
        ambient_light = makecol24(128, 128, 128);
    }

    light_map = create_bitmap_ex(24, map_w, map_h);
    if (!light_map)
        fatal_exit("Damn, not enough memory.\n");
    clear_to_color(light_map, ambient_light);

    clear_bitmap(screen);
    textout_centre_ex(screen, font, "PLEASE WAIT WHILE LOADING DATA...", SCREEN_W / 2, SCREEN_H / 2,
                      makecol(255, 255, 255), -1);

    land_data = load_checked(data_path, sizeof data_path, "./data/land.dat", TERRAIN_COUNT,
                             TILE_SIZE, TILE_SIZE);
    explode_data = load_checked(data_path, sizeof data_path, "./data/explode.dat", 30, 0, 0);
    end_if_stopped();

    textout_centre_ex(screen, font, "PLEASE WAIT WHILE INITIALIZING DATA...", SCREEN_W / 2,
                      SCREEN_H / 2 + 10, makecol(255, 255, 255), -1);

    if (engine_init(TILE_SIZE) != 0)
        fatal_exit("Error initializing lighted tilemap engine.\n");
    if (engine_init_cache(configured_cache_size(), setting(SETTING_CACHE_ACCURACY)) != 0)
        fatal_exit("Error initializing lighted tilemap engine.\n");
    for (int i = 0; i < TERRAIN_COUNT; i++)
        if (engine_upload_tile(i, static_cast<BITMAP *>(land_data[i].dat)) != 0)
            fatal_exit("Error uploading tiles to engine: failed to upload tile #%d.\n", i);

    engine_set_gamma(configured_gamma());
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);

    view_w = screen_w / 2;
    view_h = screen_h - 24;

    make_fire_palette();

    back_buffer = create_bitmap(screen_w, screen_h);
    fade_buffer = back_buffer ? create_bitmap(screen_w, screen_h) : nullptr;
    left_view = fade_buffer ? create_sub_bitmap(back_buffer, 0, 8, view_w, view_h) : nullptr;
    right_view = left_view ? create_sub_bitmap(back_buffer, screen_w / 2, 8, view_w, view_h) : nullptr;
    if (!right_view)
        fatal_exit("Damn, not enough memory.\n");
    clear_bitmap(back_buffer);

    shot_number = for_each_file_ex("shot*.*", 0, FA_DIREC, count_file, nullptr);

    set_trans_blender(0, 0, 0, 0);

    if (make_light_sprites() != 0)
        fatal_exit("Damn, not enough memory.\n");

    clear_keybuf();
    end_if_stopped();
}
