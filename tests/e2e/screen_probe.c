/* Reads a game window's pixels straight from the X server: the top status line as text, or one pixel. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/*
 * The end-to-end tests look at the status line many times a second to know
 * how far the match has come.  A screenshot taken and decoded by the image
 * tools costs a large share of a core each time; this reads only the rows it
 * needs.  The status line is the library's 8x8 font, white on black, from
 * x = 0: each cell, a pixel lit when its grey level is above half, is
 * matched against the glyphs of the digits and the colon, the same reading
 * as lib.sh's read_status_line of a saved picture.
 *
 * Usage: screen_probe status WINDOW   prints the top line: digits, colons, spaces, "?" for others
 *        screen_probe pixel WINDOW X Y  prints the pixel's colour as R,G,B (0 to 255 each)
 * The status ends 1 when the window cannot be read (gone, not mapped yet).
 */

static const struct {
    char c;
    unsigned char rows[8];
} glyphs[] = {
    {'0', {0x7c, 0xce, 0xde, 0xf6, 0xe6, 0xc6, 0x7c, 0x00}},
    {'1', {0x30, 0x70, 0x30, 0x30, 0x30, 0x30, 0xfc, 0x00}},
    {'2', {0x78, 0xcc, 0x0c, 0x38, 0x60, 0xcc, 0xfc, 0x00}},
    {'3', {0x78, 0xcc, 0x0c, 0x38, 0x0c, 0xcc, 0x78, 0x00}},
    {'4', {0x1c, 0x3c, 0x6c, 0xcc, 0xfe, 0x0c, 0x1e, 0x00}},
    {'5', {0xfc, 0xc0, 0xf8, 0x0c, 0x0c, 0xcc, 0x78, 0x00}},
    {'6', {0x38, 0x60, 0xc0, 0xf8, 0xcc, 0xcc, 0x78, 0x00}},
    {'7', {0xfc, 0xcc, 0x0c, 0x18, 0x30, 0x30, 0x30, 0x00}},
    {'8', {0x78, 0xcc, 0xcc, 0x78, 0xcc, 0xcc, 0x78, 0x00}},
    {'9', {0x78, 0xcc, 0xcc, 0x7c, 0x0c, 0x18, 0x70, 0x00}},
    {':', {0x00, 0x18, 0x18, 0x00, 0x00, 0x18, 0x18, 0x00}},
};

static int x_error;

static int on_x_error(Display *display, XErrorEvent *event)
{
    (void)display;
    (void)event;
    x_error = 1;
    return 0;
}

/* The component of PIXEL under MASK scaled to 0..255. */
static unsigned component(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    unsigned long max = mask >> shift;
    return (unsigned)(((pixel & mask) >> shift) * 255 / max);
}

static void colour_at(XImage *image, int x, int y, unsigned rgb[3])
{
    unsigned long p = XGetPixel(image, x, y);
    rgb[0] = component(p, image->red_mask);
    rgb[1] = component(p, image->green_mask);
    rgb[2] = component(p, image->blue_mask);
}

static XImage *grab(Display *display, Window window, int x, int y, unsigned w, unsigned h)
{
    XImage *image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
    XSync(display, False);
    if (x_error && image) {
        XDestroyImage(image);
        image = NULL;
    }
    return image;
}

static int print_status(Display *display, Window window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || x_error || a.map_state != IsViewable || a.height < 8)
        return 1;
    int width = a.width < 640 ? a.width : 640;
    XImage *image = grab(display, window, 0, 0, (unsigned)width, 8);
    if (!image)
        return 1;
    char line[81];
    int cells = width / 8, n = 0;
    for (int c = 0; c < cells && n < 80; c++) {
        unsigned char rows[8];
        int blank = 1;
        for (int y = 0; y < 8; y++) {
            rows[y] = 0;
            for (int x = 0; x < 8; x++) {
                unsigned rgb[3];
                colour_at(image, c * 8 + x, y, rgb);
                /* The grey level of the image tools (Rec. 601 luma), lit above half. */
                double grey = 0.298839 * rgb[0] + 0.586811 * rgb[1] + 0.114350 * rgb[2];
                rows[y] = (unsigned char)(rows[y] << 1 | (grey > 127.5));
            }
            if (rows[y])
                blank = 0;
        }
        char ch = blank ? ' ' : '?';
        for (size_t g = 0; g < sizeof glyphs / sizeof glyphs[0]; g++)
            if (memcmp(rows, glyphs[g].rows, 8) == 0)
                ch = glyphs[g].c;
        line[n++] = ch;
    }
    line[n] = 0;
    XDestroyImage(image);
    printf("%s\n", line);
    return 0;
}

static int print_pixel(Display *display, Window window, int x, int y)
{
    XImage *image = grab(display, window, x, y, 1, 1);
    if (!image)
        return 1;
    unsigned rgb[3];
    colour_at(image, 0, 0, rgb);
    XDestroyImage(image);
    printf("%u,%u,%u\n", rgb[0], rgb[1], rgb[2]);
    return 0;
}

int main(int argc, char **argv)
{
    int status_mode = argc == 3 && strcmp(argv[1], "status") == 0;
    int pixel_mode = argc == 5 && strcmp(argv[1], "pixel") == 0;
    if (!status_mode && !pixel_mode) {
        fprintf(stderr, "usage: screen_probe status WINDOW | screen_probe pixel WINDOW X Y\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "screen_probe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(on_x_error);
    Window window = (Window)strtoul(argv[2], NULL, 0);
    int status = status_mode ? print_status(display, window)
                             : print_pixel(display, window, atoi(argv[3]), atoi(argv[4]));
    XCloseDisplay(display);
    return status;
}
