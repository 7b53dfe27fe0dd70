// Replay files: the match's set-up, blocks of input bytes with world digests, the end mark.
#include "replay/replay.h"
#include "replay/replay_local.h"
#include "game/game.h"
#include "map/map.h"
#include "map/team_list.h"
#include "system/system.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The eight bytes every recording starts with, without a terminating zero; the writer copies them
// and both readers compare them with memcmp over sizeof file_mark.
static const char file_mark[8] = {'Q', 'U', 'A', 'R', 'R', 'I', 'X', 'R'};

// The largest settings text a reader accepts: a larger size field is reported as damaged before
// anything more is read, and the limit also counts towards MAX_RECORDING_BYTES.
#define MAX_SETTINGS_BYTES 65536

// The standard reflected CRC-32 with polynomial 0xEDB88320, computed through a 256-entry table.
// Passing an earlier result as crc continues over more bytes, so replay_crc32(replay_crc32(0, a,
// 4), b, n) equals the CRC of a followed by b; block_check relies on this.
uint32_t replay_crc32(uint32_t crc, const void *data, size_t size)
{
    static uint32_t table[256];
    // table[1] is non-zero once the table has been built, so it serves as the flag for the
    // one-time fill.
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // Inverting on entry and exit makes a start value of 0 give the standard CRC and lets a
    // previous result be fed back in.
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Appends v least significant byte first; get32 reads the same order, so a recording does not
// depend on the byte order of the machine that made it.
static void put32(std::string *out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back((char)(v >> 8 * i));
}

// Unlike put32, writes into a fixed buffer: write_block builds each block in a stack array.
static void put64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (unsigned char)(v >> 8 * i);
}

static uint32_t get32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t get64(const unsigned char *p)
{
    // Low word first, matching put64.
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

// The check of a block or the end mark: its first tick number, then its bytes.
static uint32_t block_check(uint32_t first_tick, const unsigned char *bytes, size_t size)
{
    // The tick number is hashed as four little-endian bytes ahead of the data. A block that passes
    // its own check at one place therefore fails if it turns up at another tick count.
    unsigned char number[4];
    for (int i = 0; i < 4; i++)
        number[i] = (unsigned char)(first_tick >> 8 * i);
    return replay_crc32(replay_crc32(0, number, 4), bytes, size);
}

std::string replay_format(const char *fmt, ...)
{
    // Text beyond 1023 characters is cut off by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Builds one "key value" line per setting, each ending in a newline as parse_settings demands. For
// example, seed 7 with a generated 64-tile map, variety 3, base building on, no lighting and black
// ambient gives "seed 7\nmap generated\nmapsize 64\nvariety 3\nbuildabase 1\nlighting 0\nambient 0
// 0 0\n".
static std::string settings_text(const match_setup &s)
{
    std::string t = replay_format("seed %" PRIu32 "\n", s.seed);
    if (s.generated)
        t += replay_format("map generated\nmapsize %d\nvariety %d\n", s.map_size, s.variety);
    else
        t += replay_format("map image\nmapformat %s\n", s.image_format.c_str());
    t += replay_format("buildabase %d\nlighting %d\nambient %d %d %d\n", s.base_building ? 1 : 0,
                       s.lighting ? 1 : 0, s.ambient[0], s.ambient[1], s.ambient[2]);
    // The goal line appears only for non-endless goals, and parse_setting accepts it only in
    // version 2. The version written in replay_header follows the same test.
    if (s.goal.goal != GOAL_ENDLESS)
        t += replay_format("goal %d %d %d\n", s.goal.goal, s.goal.kills, s.goal.minutes);
    return t;
}

std::string replay_header(const match_setup &s)
{
    // Header layout: the mark, a 4-byte version, a 4-byte settings size, the settings text, a
    // 4-byte image size, the image bytes, then a CRC over everything before it.
    std::string header(file_mark, sizeof file_mark);
    put32(&header, s.goal.goal != GOAL_ENDLESS ? 2 : 1);
    std::string settings = settings_text(s);
    put32(&header, (uint32_t)settings.size());
    header += settings;
    put32(&header, (uint32_t)s.image.size());
    header.append(s.image.begin(), s.image.end());
    // The CRC covers the mark as well; replay_read_header recomputes it over the same range.
    put32(&header, replay_crc32(0, header.data(), header.size()));
    return header;
}

// Resets the writer's counters and writes the header at once. On failure the file is closed and
// w->file set to null, so later replay_write_tick calls do nothing and replay_write_end returns
// false with the stored error.
bool replay_write_start(replay_writer *w, FILE *file, const char *path, const match_setup &s)
{
    w->file = file;
    w->path = path;
    w->ticks = 0;
    w->block_ticks = 0;
    w->error.clear();

    std::string header = replay_header(s);
    // Flushing right away leaves a readable header on disk even if the game stops before its first
    // block.
    if (fwrite(header.data(), 1, header.size(), file) != header.size() || fflush(file) != 0) {
        w->error = replay_format("Cannot write the recording %s: %s", path, strerror(errno));
        fclose(file);
        w->file = nullptr;
        return false;
    }
    return true;
}

// Writes the block of the ticks since the last digest, with the world's digest now.
static void write_block(replay_writer *w)
{
    if (!w->file || w->block_ticks == 0)
        return;
    // Sized for the fullest block: the count byte, the whole block buffer, the 8-byte digest and
    // the 4-byte check.
    unsigned char bytes[1 + sizeof w->block + 8 + 4];
    size_t n = 0;
    // The count occupies a single byte, and the reader refuses any count above REPLAY_BLOCK_TICKS;
    // a count of 0 would read as the end mark, which is why empty blocks are never written.
    bytes[n++] = (unsigned char)w->block_ticks;
    memcpy(bytes + n, w->block, 2 * w->block_ticks);
    n += 2 * w->block_ticks;
    // The digest is taken now, after the block's last tick, so it describes the world as those
    // inputs left it.
    put64(bytes + n, hash_world());
    n += 8;
    // w->ticks already includes this block, so subtracting gives the ticks before it. With 30-tick
    // blocks, the third block is checked with 60, the same number the reader holds in r->ticks
    // before adding the block.
    uint32_t check = block_check(w->ticks - w->block_ticks, bytes, n);
    for (int i = 0; i < 4; i++)
        bytes[n++] = (unsigned char)(check >> 8 * i);
    w->block_ticks = 0;
    if (fwrite(bytes, 1, n, w->file) != n || fflush(w->file) != 0) {
        w->error = replay_format("Cannot write the recording %s: %s", w->path.c_str(),
                                 strerror(errno));
        fclose(w->file);
        w->file = nullptr;
    }
}

// To be called once per tick after the tick has run, since a full block is written at once
// together with the world's digest.
void replay_write_tick(replay_writer *w, uint8_t input0, uint8_t input1)
{
    if (!w->file)
        return;
    w->block[2 * w->block_ticks] = input0;
    w->block[2 * w->block_ticks + 1] = input1;
    w->block_ticks++;
    w->ticks++;
    if (w->block_ticks == REPLAY_BLOCK_TICKS)
        write_block(w);
}

// With keep_partial true, the buffered ticks go out as a last, shorter block with the current
// digest. Otherwise they are dropped and taken off the count. The end mark is then a zero byte,
// the total tick count and a check, nine bytes in all. Returns true only if no write failed at any
// point.
bool replay_write_end(replay_writer *w, bool keep_partial)
{
    // The file was already closed after a failure or an earlier end; the stored error tells which.
    if (!w->file)
        return w->error.empty();
    if (keep_partial) {
        write_block(w);
    } else {
        w->ticks -= w->block_ticks;
        w->block_ticks = 0;
    }
    // write_block may just have failed and closed the file.
    if (!w->file)
        return false;
    unsigned char bytes[9];
    bytes[0] = 0;
    for (int i = 0; i < 4; i++)
        bytes[1 + i] = (unsigned char)(w->ticks >> 8 * i);
    // The end mark is checked with the total tick count as its tick number, which the reader
    // compares using its own r->ticks.
    uint32_t check = block_check(w->ticks, bytes, 5);
    for (int i = 0; i < 4; i++)
        bytes[5 + i] = (unsigned char)(check >> 8 * i);
    bool written = fwrite(bytes, 1, sizeof bytes, w->file) == sizeof bytes;
    // The file is closed even when fwrite failed, and both results are checked.
    if (fclose(w->file) != 0 || !written)
        w->error = replay_format("Cannot write the recording %s: %s", w->path.c_str(),
                                 strerror(errno));
    w->file = nullptr;
    return w->error.empty();
}

// One "key value" line of the settings into s; false with a reason.
static bool parse_setting(const std::string &line, uint32_t version, match_setup *s,
                          unsigned *seen, std::string *why)
{
    char name[32];
    int used = 0;
    // Names longer than 31 characters are cut there. The space before %n skips blanks, so the
    // value starts at its first non-blank character; a blank line makes sscanf return -1.
    if (sscanf(line.c_str(), "%31s %n", name, &used) != 1) {
        *why = "an empty setting";
        return false;
    }
    const char *value = line.c_str() + used;
    unsigned long long big;
    int a = 0, b = 0, c = 0, end = 0;
    struct key {
        const char *name;
        unsigned bit;
    };
    // These bits are the ones parse_settings combines into its needed and extra masks.
    static const key keys[] = {{"seed", 1}, {"map", 2}, {"mapsize", 4}, {"variety", 8},
                               {"mapformat", 16}, {"buildabase", 32}, {"lighting", 64},
                               {"ambient", 128}, {"goal", 256}};
    unsigned bit = 0;
    // "goal" counts as unknown in a version-1 file.
    for (const key &k : keys)
        if (strcmp(k.name, name) == 0 && (k.bit != 256 || version >= 2))
            bit = k.bit;
    if (!bit) {
        *why = replay_format("the setting \"%s\", which this game does not know", name);
        return false;
    }
    if (*seen & bit) {
        *why = replay_format("the setting \"%s\" twice", name);
        return false;
    }
    *seen |= bit;

    bool good = false;
    if (bit == 1) {
        // The seed is read into 64 bits and then range-checked, so a value above UINT32_MAX is
        // refused instead of wrapping.
        good = sscanf(value, "%llu%n", &big, &end) == 1 && big <= UINT32_MAX;
        s->seed = (uint32_t)big;
    } else if (bit == 2) {
        // These values take the whole rest of the line, so end is set to its length to pass the
        // final test.
        good = strcmp(value, "generated") == 0 || strcmp(value, "image") == 0;
        s->generated = strcmp(value, "generated") == 0;
        end = (int)strlen(value);
    } else if (bit == 4) {
        good = sscanf(value, "%d%n", &a, &end) == 1 && a >= MIN_MAP_SIZE && a <= MAX_MAP_SIZE;
        s->map_size = a;
    } else if (bit == 8) {
        good = sscanf(value, "%d%n", &a, &end) == 1 && a >= 0 && a <= MAX_RANDOM_VARIETY;
        s->variety = a;
    } else if (bit == 16) {
        // Only an exact match counts; "BMP" is refused.
        for (const char *f : {"bmp", "pcx", "tga", "lbm"})
            good = good || strcmp(value, f) == 0;
        s->image_format = value;
        end = (int)strlen(value);
    } else if (bit == 256) {
        // The goal kind must lie strictly between GOAL_ENDLESS and GOAL_KINDS, matching
        // settings_text, which never writes an endless goal.
        good = sscanf(value, "%d %d %d%n", &a, &b, &c, &end) == 3 && a > GOAL_ENDLESS &&
               a < GOAL_KINDS && b >= 1 && b <= MAX_GOAL_KILLS && c >= 1 && c <= MAX_GOAL_MINUTES;
        s->goal.goal = a;
        s->goal.kills = b;
        s->goal.minutes = c;
    } else if (bit == 32 || bit == 64) {
        good = sscanf(value, "%d%n", &a, &end) == 1 && (a == 0 || a == 1);
        (bit == 32 ? s->base_building : s->lighting) = a == 1;
    } else {
        // The remaining key is ambient: three colour components, each from 0 to 255.
        good = sscanf(value, "%d %d %d%n", &a, &b, &c, &end) == 3 && a >= 0 && a <= 255 &&
               b >= 0 && b <= 255 && c >= 0 && c <= 255;
        s->ambient[0] = a;
        s->ambient[1] = b;
        s->ambient[2] = c;
    }
    if (!good || value[end] != '\0') {
        *why = replay_format("the setting \"%s\" with the value \"%s\", which this game cannot use",
                             name, value);
        return false;
    }
    return true;
}

// Every line, the last included, must end in a newline. An empty text passes the loop but then
// fails the test for needed keys.
static bool parse_settings(const std::string &text, uint32_t version, match_setup *s,
                           std::string *why)
{
    unsigned seen = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            *why = "settings without their last line's end";
            return false;
        }
        if (!parse_setting(text.substr(at, end - at), version, s, &seen, why))
            return false;
        at = end + 1;
    }
    // Always needed: seed, map, buildabase, lighting and ambient. A generated map also needs
    // mapsize and variety, and an image map needs mapformat. Goal is needed from version 2 on.
    unsigned needed = 1 | 2 | 32 | 64 | 128 | (s->generated ? 4 | 8 : 16) | (version >= 2 ? 256 : 0);
    // Keys of the other map kind; for example, a generated map with a mapformat line is refused.
    unsigned extra = s->generated ? 16 : 4 | 8;
    if ((seen & needed) != needed || (seen & extra)) {
        *why = "settings that do not fit together (a setting is missing or belongs to the other "
               "kind of map)";
        return false;
    }
    return true;
}

// "The recording NAME " followed by the formatted text.
static std::string about(const char *path, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

static std::string about(const char *path, const char *fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return std::string("The recording ") + path + " " + text;
}

// A recording read from the front as far as its parts ask, so that a file
// that is no recording, or is damaged early, is refused after a few bytes
// whatever its size.
struct source {
    FILE *file = nullptr;
    long long size = 0;   // the file's size when it was opened
    std::string bytes;    // what has been read, from the start
    int error = 0;        // errno of a failed read

    // Reads until the first n bytes are in; false at the end of the file or on an error.
    bool have(size_t n)
    {
        // Reads in pieces of at most 64 KiB, so have only asks for bytes up to n.
        char buffer[65536];
        while (bytes.size() < n && file && !error) {
            size_t want = n - bytes.size() < sizeof buffer ? n - bytes.size() : sizeof buffer;
            size_t got = fread(buffer, 1, want, file);
            bytes.append(buffer, got);
            // A short read means end of file or an error. The file is closed at once, and later
            // calls answer only from the bytes already held. When ferror is set but errno is 0,
            // EIO is stored so that error is non-zero.
            if (got < want) {
                error = ferror(file) ? (errno ? errno : EIO) : 0;
                fclose(file);
                file = nullptr;
            }
        }
        return bytes.size() >= n;
    }
    // A later have may grow bytes and move its storage, so any pointer from at must be taken again
    // after calling have.
    const unsigned char *at(size_t i) const
    {
        return reinterpret_cast<const unsigned char *>(bytes.data()) + i;
    }
    ~source()
    {
        // Every early return from replay_read thus closes the file.
        if (file)
            fclose(file);
    }
};

// The largest file that can be a recording: the largest settings and map
// image and more blocks than ten days of play take.
#define MAX_RECORDING_BYTES (REPLAY_MAX_IMAGE_BYTES + MAX_SETTINGS_BYTES + (64LL << 20))

static bool open_source(const char *path, source *src, std::string *error)
{
    char why[256];
    int fd = open_regular_file(path, why, sizeof why);
    if (fd < 0) {
        *error = replay_format("Cannot read the recording %s: %s.", path, why);
        return false;
    }
    struct stat st;
    // If fstat fails, size stays 0, and read_header's size comparisons then treat the header as
    // cut short.
    src->size = fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    src->file = fdopen(fd, "rb");
    if (!src->file) {
        *error = replay_format("Cannot read the recording %s: %s.", path, strerror(errno));
        // Until fdopen succeeds, the descriptor belongs to no FILE, so it is closed here; after
        // that, fclose through src closes it.
        close(fd);
        return false;
    }
    return true;
}

// A read error is named as such, not as a file cut short.
static bool read_failed(const char *path, const source &src, std::string *error)
{
    if (!src.error)
        return false;
    *error = replay_format("Cannot read the recording %s: %s.", path, strerror(src.error));
    return true;
}

/*
 * Reads the header of a recording from the front: each size in it is
 * checked against its limit and the file's size before the part it
 * announces is read.  What stops early is handed to replay_read_header as
 * far as it was read, which names it (no recording, another version,
 * damaged, cut short).
 */
static size_t read_header(const char *path, source *src, match_setup *setup, std::string *error)
{
    // Hands what was read so far to replay_read_header, so the message matches the one for a
    // header received from a peer. If that parse accepts the bytes anyway, the header is still
    // reported as cut short. Returns 0 in every case.
    auto stop_here = [&]() -> size_t {
        if (!read_failed(path, *src, error) && replay_read_header(src->bytes, path, setup, error) != 0)
            *error = about(path, "is cut short in its header.");
        return 0;
    };
    // The mark and version come first, so a file that is no recording is refused after twelve
    // bytes. The size limit is tested only afterwards, so a large file of another kind gets the
    // "not a recording" message.
    if (!src->have(12) || memcmp(src->at(0), file_mark, sizeof file_mark) != 0 ||
        get32(src->at(8)) < 1 || get32(src->at(8)) > REPLAY_VERSION)
        return stop_here();
    if (src->size > MAX_RECORDING_BYTES) {
        *error = about(path, "is far larger than any recording can be.");
        return 0;
    }
    size_t n = 12;
    if (!src->have(n + 4))
        return stop_here();
    uint32_t settings_size = get32(src->at(n));
    // A size is tested against its limit and against the file's size before any bytes are asked
    // for. The trailing +4 takes in the image-size field, so a settings size of 100 requires 120
    // bytes.
    if (settings_size > MAX_SETTINGS_BYTES || (long long)(n + 4 + settings_size + 4) > src->size ||
        !src->have(n + 4 + settings_size + 4))
        return stop_here();
    n += 4 + settings_size;
    uint32_t image_size = get32(src->at(n));
    // Here the trailing +4 is the header's CRC.
    if (image_size > REPLAY_MAX_IMAGE_BYTES || (long long)(n + 4 + (size_t)image_size + 4) > src->size ||
        !src->have(n + 4 + (size_t)image_size + 4))
        return stop_here();
    if (read_failed(path, *src, error))
        return 0;
    return replay_read_header(src->bytes, path, setup, error);
}

size_t replay_read_header(const std::string &bytes, const char *path, match_setup *setup,
                          std::string *error)
{
    *setup = match_setup();
    // setup was reset above, so nothing from an earlier call remains in it.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t size = bytes.size();
    if (size < sizeof file_mark || memcmp(p, file_mark, sizeof file_mark) != 0) {
        *error = replay_format("%s is not a Quarrix recording.", path);
        return 0;
    }
    if (size < 12) {
        *error = about(path, "is cut short in its header.");
        return 0;
    }
    uint32_t version = get32(p + 8);
    if (version < 1 || version > REPLAY_VERSION) {
        *error = about(path, "is of format version %" PRIu32 "; this game plays versions 1 to %d "
                       "only.", version, REPLAY_VERSION);
        return 0;
    }
    size_t n = 12;
    // The settings size is read only when its four bytes are present; otherwise it is 0, which
    // makes the message "cut short".
    uint32_t settings_size = size >= n + 4 ? get32(p + n) : 0;
    // The final +4 guarantees that the image-size field exists before it is read below.
    if (size < n + 4 || settings_size > MAX_SETTINGS_BYTES || size < n + 4 + settings_size + 4) {
        *error = about(path, "is %s in its header.",
                       settings_size > MAX_SETTINGS_BYTES ? "damaged" : "cut short");
        return 0;
    }
    std::string settings(bytes, n + 4, settings_size);
    n += 4 + settings_size;
    uint32_t image_size = get32(p + n);
    if (image_size > REPLAY_MAX_IMAGE_BYTES || size < n + 4 + (size_t)image_size + 4) {
        *error = about(path, "is %s in its header.",
                       image_size > REPLAY_MAX_IMAGE_BYTES ? "damaged" : "cut short");
        return 0;
    }
    size_t image_at = n + 4;
    n = image_at + image_size;
    // Covers the mark through the last image byte, the same range replay_header checked.
    if (replay_crc32(0, p, n) != get32(p + n)) {
        *error = about(path, "is damaged: its header fails its check.");
        return 0;
    }
    std::string why;
    if (!parse_settings(settings, version, setup, &why)) {
        *error = about(path, "holds %s.", why.c_str());
        return 0;
    }
    // A generated map carries no image and an image map must carry one; a "map image" setting with
    // an empty image is refused.
    if (setup->generated != (image_size == 0)) {
        *error = about(path, "holds settings that do not fit together (its map image does not "
                       "match its map setting).");
        return 0;
    }
    setup->image.assign(p + image_at, p + image_at + image_size);
    setup->image_name = std::string("inside ") + path;
    // The offset just past the CRC, where the first block begins.
    return n + 4;
}

// Returns false only when the file cannot be opened or its header is refused. Otherwise it returns
// true, with every block that passed its checks in r and r->problem describing what stopped the
// reading. complete is set only by a correct end mark with nothing after it, so a cut-off
// recording can still be used up to its last good block.
bool replay_read(const char *path, replay_data *r, std::string *error)
{
    *r = replay_data();
    source src;
    if (!open_source(path, &src, error))
        return false;
    size_t at = read_header(path, &src, &r->setup, error);
    if (at == 0)
        return false;

    // Only the last block written can be shorter than REPLAY_BLOCK_TICKS, so any block after a
    // short one is refused as damaged.
    bool short_block_seen = false;
    for (;;) {
        // The 1-based number of the next tick, used in messages.
        uint32_t first = r->ticks + 1;
        if (!src.have(at + 1)) {
            if (read_failed(path, src, &r->problem))
                return true;
            r->problem = about(path, "ends after tick %" PRIu32 " without its end mark: the "
                               "recording was cut off.", r->ticks);
            return true;
        }
        int n = *src.at(at);
        // A count of zero marks the end of the recording.
        if (n == 0) {
            if (!src.have(at + 9)) {
                if (!read_failed(path, src, &r->problem))
                    r->problem = about(path, "is cut short at tick %" PRIu32 ".", first);
                return true;
            }
            const unsigned char *p = src.at(at);
            uint32_t total = get32(p + 1);
            // The end mark's check is tested first, then its count. have(at + 10) asks for one
            // byte past the nine-byte mark to detect trailing bytes.
            if (block_check(r->ticks, p, 5) != get32(p + 5))
                r->problem = about(path, "is damaged at tick %" PRIu32 ": its end mark fails its "
                                   "check.", first);
            else if (total != r->ticks)
                r->problem = about(path, "is damaged at tick %" PRIu32 ": its end mark counts %"
                                   PRIu32 " ticks.", first, total);
            else if (src.have(at + 10))
                r->problem = about(path, "is damaged after tick %" PRIu32 ": bytes follow its end "
                                   "mark.", r->ticks);
            else
                r->complete = true;
            return true;
        }
        // The block's length without its check: with n = 30 this is 1 + 60 + 8 = 69, and 73 bytes
        // with the check.
        size_t length = 1 + 2 * (size_t)n + 8;
        if (n > REPLAY_BLOCK_TICKS || short_block_seen) {
            r->problem = about(path, "is damaged at tick %" PRIu32 ": a record claims %d ticks.",
                               first, n);
            return true;
        }
        if (!src.have(at + length + 4)) {
            if (!read_failed(path, src, &r->problem))
                r->problem = about(path, "is cut short at tick %" PRIu32 ".", first);
            return true;
        }
        const unsigned char *p = src.at(at);
        // Checked with r->ticks before the block is added, the same number write_block used.
        if (block_check(r->ticks, p, length) != get32(p + length)) {
            r->problem = about(path, "is damaged at tick %" PRIu32 ": the record of ticks %" PRIu32
                               " to %" PRIu32 " fails its check.", first, first, r->ticks + n);
            return true;
        }
        // Even positions hold the first player's byte and odd positions the second's, for tick
        // first + i / 2; with i = 5, that is the second player at tick first + 2.
        for (int i = 0; i < 2 * n; i++) {
            if (p[1 + i] & ~INPUT_BITS) {
                r->problem = about(path, "is damaged at tick %" PRIu32 ": the %s player's input "
                                   "holds keys this game does not know.", first + i / 2,
                                   team_facts_of(i % 2).name);
                return true;
            }
        }
        // Inputs are added only after the whole block has passed its checks, so a block is either
        // used entire or not at all.
        r->inputs.insert(r->inputs.end(), p + 1, p + 1 + 2 * n);
        r->ticks += n;
        // Each digest is filed under the block's last tick, the tick after which the writer took
        // it.
        r->checks.push_back({r->ticks, get64(p + 1 + 2 * n)});
        short_block_seen = n < REPLAY_BLOCK_TICKS;
        at += length + 4;
    }
}
