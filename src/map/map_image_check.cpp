// Map image checks: the headers and parts of BMP, PCX, TGA and LBM files, read before the library's loader sees them.
#include "map/map_local.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

/*
 * The library's image loaders trust their files: a damaged size makes
 * them allocate gigabytes, a damaged length walks them past the end of the
 * file, and a damaged run overflows a row.  So the header of a map image
 * is read here first, by the rules of the loader the file's extension
 * picks, and the file is refused up front when its size, its chunks, its
 * runs or its pixels do not fit in it.  True-colour BMPs with Windows'
 * newer headers, which the library cannot read, are found here and read
 * by the builder itself.  Only a file's header and its run-length packed
 * parts are read; the pixels themselves are the loader's.
 */

static int le16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

static int be16(const unsigned char *p)
{
    return p[0] << 8 | p[1];
}

static long le32(const unsigned char *p)
{
    return (long)(int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}

// Whether the picture data of an LBM file fills its rows exactly: the
// library's reader writes whole runs into a row without looking at its end.
static bool lbm_body_sound(FILE *f, long length, long w, long h, int planes, int packing)
{
    long row_bytes = (w + 15) / 16 * 2, rows = h * planes;
    if (packing == 0)
        return length == row_bytes * rows;
    if (packing != 1)
        return false;
    for (long row = 0; row < rows; row++) {
        for (long filled = 0; filled < row_bytes;) {
            int c = getc(f);
            length--;
            if (c == EOF || length < 0)
                return false;
            if (c == 128)
                continue;
            long n = c < 128 ? c + 1 : 257 - c;
            if (filled + n > row_bytes)
                return false;
            filled += n;
            long data = c < 128 ? n : 1;
            if (data > length || fseek(f, data, SEEK_CUR) != 0)
                return false;
            length -= data;
        }
    }
    return true;
}

// An LBM file is a chain of chunks; the library's reader walks on past the
// end of the file when a length is damaged and can then spin for seconds,
// and overruns its rows when the picture data does not fit them.
// Sound: every chunk lies inside the file, the picture header (1 to 8
// planes) comes before the picture, and the picture fills its rows exactly.
// Sets the size from the picture header.
static bool lbm_sound(FILE *f, long *w, long *h, int *bits)
{
    fseek(f, 0, SEEK_END);
    long file_size = ftell(f);
    unsigned char head[20];
    fseek(f, 0, SEEK_SET);
    if (fread(head, 1, 12, f) != 12)
        return false;
    long form_end = 8 + ((long)be16(head + 4) << 16 | be16(head + 6));
    if (form_end < 12 || form_end > file_size)
        return false;
    bool have_header = false;
    int planes = 0, masking = 0, packing = 0;
    for (long at = 12; at + 8 <= form_end;) {
        fseek(f, at, SEEK_SET);
        if (fread(head, 1, 8, f) != 8)
            return false;
        long length = (long)be16(head + 4) << 16 | be16(head + 6);
        if (length > form_end - at - 8)
            return false;
        if (memcmp(head, "BMHD", 4) == 0) {
            if (length < 20 || fread(head, 1, 20, f) != 20)
                return false;
            *w = be16(head);
            *h = be16(head + 2);
            planes = head[8];
            *bits = planes;
            masking = head[9];
            packing = head[10];
            have_header = true;
        } else if (memcmp(head, "BODY", 4) == 0) {
            if (!have_header || planes < 1 || planes > 8 || masking == 1)
                return false;
            // A size out of the map's range is reported as such by the caller.
            if (*w < 1 || *h < 1 || *w > MAX_MAP_SIZE || *h > MAX_MAP_SIZE)
                return true;
            return lbm_body_sound(f, length, *w, *h, planes, packing);
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

// Whether the runs of a run-length packed picture stay within their rows:
// the library's readers write a whole run even past the end of the last row.
// TGA packets hold 1..128 pixels of pixel_bytes each; PCX runs 1..63 bytes.
static bool runs_sound(FILE *f, long start, long rows, long row_units, bool tga, int pixel_bytes)
{
    if (fseek(f, start, SEEK_SET) != 0)
        return false;
    for (long row = 0; row < rows; row++) {
        for (long filled = 0; filled < row_units;) {
            int c = getc(f);
            if (c == EOF)
                return false;
            long n, data;
            if (tga) {
                n = (c & 127) + 1;
                data = c & 128 ? pixel_bytes : n * pixel_bytes;
            } else if ((c & 0xc0) == 0xc0) {
                n = c & 0x3f;
                data = 1;
            } else {
                n = 1;
                data = 0;
            }
            if (filled + n > row_units || fseek(f, data, SEEK_CUR) != 0)
                return false;
            filled += n;
        }
    }
    return true;
}

// The position of an 8-bit colour field, or -1 for any other mask.
static int byte_field(uint32_t mask)
{
    for (int k = 0; k < 32; k += 8) {
        if (mask == (uint32_t)0xFF << k)
            return k;
    }
    return -1;
}

int check_image_header(const char *path, long *w, long *h, int *bits, new_bmp *layout)
{
    const char *ext = get_extension(path);
    FILE *f = fopen(path, "rb");
    if (!f)
        return HEADER_UNKNOWN;
    unsigned char head[128];
    size_t n = fread(head, 1, sizeof head, f);
    if (ustricmp(ext, "lbm") == 0 && n >= 4 && memcmp(head, "FORM", 4) == 0) {
        bool sound = lbm_sound(f, w, h, bits);
        fclose(f);
        // The library reads palette pictures only, of up to 8 planes.
        return *bits > 8 ? HEADER_DEEP_LBM : sound ? HEADER_SIZE : HEADER_DAMAGED;
    }
    fseek(f, 0, SEEK_END);
    long file_size = ftell(f);
    fclose(f);
    // Pixels missing at the end of an uncompressed true-colour file would be
    // left unset by the loader and make a map of whatever memory held.
    long pixel_start = 0, pixel_bits = 0, row_align = 1;
    int result = HEADER_SIZE;

    if (ustricmp(ext, "bmp") == 0) {
        if (n < 2 || memcmp(head, "BM", 2) != 0)
            return HEADER_UNKNOWN;
        if (n < 26)
            return HEADER_DAMAGED;
        // The library reads the Windows and OS/2 headers; on any other
        // header length it creeps through the file for a long time.
        long info = le32(head + 14);
        if (info != 12 && info != 40 && info != 108 && info != 124)
            return HEADER_DAMAGED;
        // Nor may the pixels start beyond the end of the file, nor the
        // colour table hold more than the 256 entries the library reads into.
        if (le32(head + 10) < 14 + info || le32(head + 10) > file_size)
            return HEADER_DAMAGED;
        if (info >= 40 && (n < 50 || le32(head + 46) < 0 || le32(head + 46) > 256))
            return HEADER_DAMAGED;
        if (info == 12 && le32(head + 10) > 26 + 3 * 256) // the old header's table fills the gap
            return HEADER_DAMAGED;
        if (info == 12) { // the old OS/2 header has 16-bit sizes
            *w = le16(head + 18);
            *h = le16(head + 20);
            *bits = le16(head + 24);
        } else {
            *w = le32(head + 18);
            *h = le32(head + 22);
            // A negative height means rows stored top to bottom, which the
            // library's reader takes for a negative size.
            if (*h < 0)
                return HEADER_TOP_DOWN;
            *bits = n >= 34 ? le16(head + 28) : 0;
            // True colour comes plain, or with bit fields at 32 bits
            // (also with an alpha field in the newer headers' own code 6).
            long packing = n >= 34 ? le32(head + 30) : 0;
            bool fields = *bits == 32 && (packing == 3 || (packing == 6 && info >= 108));
            if (packing != 0 && !fields)
                return HEADER_DAMAGED;
            if (packing == 0 && (*bits == 24 || *bits == 32)) {
                pixel_start = le32(head + 10);
                pixel_bits = *bits;
                row_align = 4;
            }
            // The library reads only the first two headers; paint programs
            // and ImageMagick write the newer ones (108 and 124 bytes) for
            // pictures with alpha.  Their true colour is read here, the
            // alpha ignored; the colour masks sit right after the first
            // 40 bytes of the header.
            if (info >= 108 && (*bits == 24 || *bits == 32)) {
                layout->start = le32(head + 10);
                layout->shift[0] = 16;
                layout->shift[1] = 8;
                layout->shift[2] = 0;
                if (fields) {
                    for (int c = 0; c < 3; c++)
                        layout->shift[c] = byte_field((uint32_t)le32(head + 54 + 4 * c));
                    if (layout->shift[0] < 0 || layout->shift[1] < 0 || layout->shift[2] < 0 ||
                        layout->shift[0] == layout->shift[1] || layout->shift[1] == layout->shift[2] ||
                        layout->shift[0] == layout->shift[2])
                        return HEADER_ODD_FIELDS;
                }
                pixel_start = layout->start;
                pixel_bits = *bits;
                row_align = 4;
                result = HEADER_NEW_BMP;
            }
        }
    } else if (ustricmp(ext, "pcx") == 0) {
        // The library's reader takes any file for a PCX without looking at
        // its first byte, so every .pcx is checked, and it needs the whole
        // 128-byte header.
        if (n < 128)
            return HEADER_DAMAGED;
        *w = le16(head + 8) - le16(head + 4) + 1;
        *h = le16(head + 10) - le16(head + 6) + 1;
        *bits = head[3] * head[65];
        long line = le16(head + 66);
        if (*bits == 24 && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE) {
            FILE *g = fopen(path, "rb");
            bool sound = g && line >= *w && runs_sound(g, 128, *h, line * 3, false, 1);
            if (g)
                fclose(g);
            if (!sound)
                return HEADER_DAMAGED;
        }
    } else if (ustricmp(ext, "tga") == 0) {
        if (n < 16)
            return HEADER_DAMAGED;
        *w = le16(head + 12);
        *h = le16(head + 14);
        // Known picture types only, and a colour table the library's
        // 256-entry palette can hold.
        int type = head[2], table = head[1] ? le16(head + 3) + le16(head + 5) : 0;
        if (n < 18 || (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) ||
            table > 256)
            return HEADER_DAMAGED;
        *bits = head[16];
        if (type == 10 && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE &&
            (*bits == 24 || *bits == 32)) {
            FILE *g = fopen(path, "rb");
            long start = 18 + head[0] + (head[1] ? le16(head + 5) * ((head[7] + 7) / 8) : 0);
            bool sound = g && runs_sound(g, start, *h, *w, true, *bits / 8);
            if (g)
                fclose(g);
            if (!sound)
                return HEADER_DAMAGED;
        }
        if (type <= 3) {
            pixel_start = 18 + head[0] + (head[1] ? le16(head + 5) * ((head[7] + 7) / 8) : 0);
            pixel_bits = head[16];
        }
    } else {
        return HEADER_UNKNOWN;
    }
    if (pixel_bits && *w >= 1 && *h >= 1 && *w <= MAX_MAP_SIZE && *h <= MAX_MAP_SIZE) {
        long row = (*w * pixel_bits / 8 + row_align - 1) / row_align * row_align;
        if (pixel_start < 0 || pixel_start + row * *h > file_size)
            return HEADER_DAMAGED;
    }
    return result;
}
