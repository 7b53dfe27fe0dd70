// Datafiles checked before and after loading: the walk of the file, the LZSS unpacker it shares with the loader's rules, the object check.
#include "main/main_local.h"
#include "system/system.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

/*
 * The library's datafile loader trusts the sizes stored in the file and
 * crashes on some damaged files, so scan_datafile walks the file first with
 * the library's packfile reader: the game's files hold only bitmaps and
 * samples, each as large as its header says, and anything else is refused
 * with a message before the loader sees it.  Packed data is unpacked by the
 * scan itself as well, to refuse streams that would unpack differently on
 * the loader's read than on the scan's.  After loading, check_datafile
 * makes sure each object the game indexes is there with the size it needs.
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
