// Map subsystem's private header: what the image builder and its format checks share.
#ifndef QUARRIX_MAP_LOCAL_H
#define QUARRIX_MAP_LOCAL_H

#include "map/map.h"

// What check_image_header finds in a file.
enum {
    HEADER_UNKNOWN,
    HEADER_DAMAGED,
    HEADER_TOP_DOWN,
    HEADER_DEEP_LBM,
    HEADER_ODD_FIELDS,
    HEADER_SIZE,
    HEADER_NEW_BMP
};

// Where a true-colour BMP with one of Windows' newer headers keeps its pixels.
struct new_bmp {
    long start;   // file offset of the bottom row
    int shift[3]; // bit position of red, green and blue in a 32-bit pixel
};

// The picture size recorded in the header of a BMP, PCX, TGA or LBM file, as
// the library's loader for the file's extension will read it.  A header cut
// short is damaged: the loader would take the end of the file for a size.
// Unknown for files that do not start like their format, other extensions
// and missing files: the loader refuses or reports those itself.  A new BMP
// is a true-colour BMP that only read_new_bmp reads; layout says where.
int check_image_header(const char *path, long *w, long *h, int *bits, new_bmp *layout);

// The 24-bit colour of a terrain code and of a map thing's kind in a
// painted map (-1 for a code no pixel paints), and the bit that, flipped in
// the colour of a special tile or a mark, names the ground GROUND under it.
int legend_colour(int code);
int mark_colour(int kind);
int ground_naming_bit(int ground);

#endif
