// Presentation: the composed frame shown on the screen at the scale, converted for a 24- or 32-bit desktop.
#include "draw/draw_local.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <allegro/internal/aintern.h>

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PRESENT_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
// The AVX2 form is compiled for that target and used where the processor has it.
#define PRESENT_AVX2 1
#define AVX2_FUNCTION __attribute__((target("avx2")))
#include <immintrin.h>
#endif
#endif

/*
 * Every picture is composed at the configured width x height in 15 or 16
 * bits; with a scale above 1 the window (or full screen) is that many times
 * larger and each pixel of the frame becomes a square block.  Nothing of the
 * game sees the scale: cameras, the status line, the frame rate and the
 * screenshots are those of the composed frame.
 *
 * On a desktop of the composition's depth the screen has it too: the frame
 * is copied, or enlarged into a memory bitmap of the window's size first
 * (scale_frame writes each row once and copies it into the rows below; the
 * library's stretch_blit gives the same picture four to five times slower).
 *
 * On a 24- or 32-bit desktop the library would keep a 15- or 16-bit screen
 * of its own and convert all of it on every update with its colour
 * conversion blitter, which costs more than drawing the map.  There the
 * screen is opened at 32 bits instead, the game goes on composing at its
 * depth, and present_frame converts and enlarges in one pass, writing each
 * pixel of the window once, straight into the screen's rows (past the
 * caches: the display reads them next, not the game); then a
 * transparent RLE sprite as large as the picture, drawn on the screen, makes
 * the driver send the whole rectangle to the window (the X11 driver sends
 * what a drawing call covers, and writes into the rows alone it does not
 * see).  The conversion is the library's own: red and blue widened by
 * repeating their top bits, green by the per-byte tables of the blitter,
 * which add a one here and there.  A table of every pixel value made by the
 * library's blitter is the plain form; the SSE2 form computes the same
 * eight pixels at a time (the AVX2 form sixteen, where the processor has
 * it) and is used only after it has given the table's value for every
 * pixel value.  The composition keeps the layout that
 * blitter reads (red at the top), the one a 15- or 16-bit screen has on
 * such a desktop, so the frames are the same pixels as before.
 *
 * What is drawn straight onto the screen (the loading texts) takes its
 * colours through present_colour; the library's dialogs draw into a
 * picture of the game's depth that is shown as a frame is.  grab_screen
 * converts back, exactly, since the conversion keeps the top bits of every
 * field.  The loading texts are drawn at their own size in the middle of a
 * larger window.
 */

int present_scale = 1;

// A picture of memory this large is written past the caches, as one for the screen is.
#define STREAM_BYTES (4 << 20)

static BITMAP *large_frame;        // the enlarged frame when it cannot go straight to the screen
static RLE_SPRITE *update_sprite;  // transparent, the screen's size: marks the picture changed
static int frame_depth;            // the composition's depth when the screen differs; 0: the same
static bool sse2_allowed = true;
static bool avx2_allowed = true;

// The library's conversion of every pixel value of a depth, made on first use.
struct conversion {
    uint32_t *table;
    signed char sse2_holds; // 0 not checked, 1 the SSE2 form gives the table, -1 it does not
    signed char avx2_holds; // the same for the AVX2 form; -1 also where the processor lacks AVX2
};

static conversion conversions[2]; // 15 and 16 bits

void present_use_sse2(int on)
{
    sse2_allowed = on != 0;
}

void present_use_avx2(int on)
{
    avx2_allowed = on != 0;
}

int choose_scale(int setting, int width, int height, int desktop_w, int desktop_h)
{
    bool known = desktop_w > 0 && desktop_h > 0;
    if (!known && setting < 1)
        return 1;
    // The window and its copy in memory grow with the square of the scale:
    // it stays within the desktop (or MAX_WINDOW_SIDE when that is unknown).
    int bound_w = known ? desktop_w : MAX_WINDOW_SIDE, bound_h = known ? desktop_h : MAX_WINDOW_SIDE;
    int fits_w = bound_w / width, fits_h = bound_h / height;
    int s = fits_w < fits_h ? fits_w : fits_h;
    if (setting >= 1 && setting < s)
        s = setting;
    return s < 1 ? 1 : s > MAX_SCALE ? MAX_SCALE : s;
}

// One row of 16-bit pixels, each written S times; S a constant, so the inner loop unrolls.
template <int S> static void widen_row(const uint16_t *in, uint16_t *out, int w)
{
    for (int x = 0; x < w; x++, out += S)
        for (int k = 0; k < S; k++)
            out[k] = in[x];
}

void scale_frame(BITMAP *frame, BITMAP *large, int scale)
{
    int w = frame->w, h = frame->h;
    if (bitmap_color_depth(frame) > 16 || bitmap_color_depth(large) != bitmap_color_depth(frame) ||
        !is_memory_bitmap(frame) || !is_memory_bitmap(large)) {
        stretch_blit(frame, large, 0, 0, w, h, 0, 0, w * scale, h * scale);
        return;
    }
    for (int y = 0; y < h; y++) {
        const uint16_t *in = reinterpret_cast<const uint16_t *>(frame->line[y]);
        uint16_t *row = reinterpret_cast<uint16_t *>(large->line[y * scale]);
        switch (scale) {
        case 2: widen_row<2>(in, row, w); break;
        case 3: widen_row<3>(in, row, w); break;
        case 4: widen_row<4>(in, row, w); break;
        default: widen_row<1>(in, row, w); break;
        }
        for (int r = 1; r < scale; r++)
            memcpy(large->line[y * scale + r], row, (size_t)w * scale * sizeof *row);
    }
}

// ---------------------------------------------------------------- the conversion

// COUNT pixels of DEPTH converted by the library's blitter.
static bool library_convert(int depth, const uint16_t *in, uint32_t *out, int count)
{
    COLORCONV_BLITTER_FUNC *blitter = _get_colorconv_blitter(depth, 32);
    if (!blitter)
        return false;
    GRAPHICS_RECT from = {count, 1, (int)(count * sizeof *in), const_cast<uint16_t *>(in)};
    GRAPHICS_RECT to = {count, 1, (int)(count * sizeof *out), out};
    blitter(&from, &to);
    _release_colorconv_blitter(blitter);
    return true;
}

int converted_colour(int depth, int colour)
{
    uint16_t in = (uint16_t)(colour & (depth == 15 ? 0x7FFF : 0xFFFF));
    uint32_t out = 0;
    if ((depth != 15 && depth != 16) || !library_convert(depth, &in, &out, 1))
        return colour;
    return (int)out;
}

#ifdef PRESENT_SSE2

/*
 * Eight pixels of the frame as the library converts them, in two registers
 * of four 32-bit pixels.  Red and blue: the 5 bits and their top 2 again
 * below them.  Green is the sum of what its bits in each byte of the pixel
 * give: at 16 bits, 4g plus one from 24 up, one more from 40 up, and one
 * when its low 3 bits are all set; at 15 bits, 8g plus twice its top 2 bits
 * and one when its low 3 bits are all set.
 */
template <int DEPTH> static inline void convert8(__m128i c, __m128i *first, __m128i *second)
{
    const __m128i five = _mm_set1_epi16(31), seven = _mm_set1_epi16(7);
    __m128i r, g, g8;
    if (DEPTH == 16) {
        r = _mm_srli_epi16(c, 11);
        g = _mm_and_si128(_mm_srli_epi16(c, 5), _mm_set1_epi16(63));
        g8 = _mm_slli_epi16(g, 2);
        g8 = _mm_sub_epi16(g8, _mm_cmpgt_epi16(g, _mm_set1_epi16(23)));
        g8 = _mm_sub_epi16(g8, _mm_cmpgt_epi16(g, _mm_set1_epi16(39)));
    } else {
        r = _mm_and_si128(_mm_srli_epi16(c, 10), five);
        g = _mm_and_si128(_mm_srli_epi16(c, 5), five);
        g8 = _mm_add_epi16(_mm_slli_epi16(g, 3), _mm_slli_epi16(_mm_srli_epi16(g, 3), 1));
    }
    g8 = _mm_sub_epi16(g8, _mm_cmpeq_epi16(_mm_and_si128(g, seven), seven));
    __m128i b = _mm_and_si128(c, five);
    __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
    *first = _mm_unpacklo_epi16(gb, r8);
    *second = _mm_unpackhi_epi16(gb, r8);
}

#ifdef PRESENT_AVX2

// Sixteen pixels as convert8 converts eight: green and blue of each in one
// 16-bit lane (green high), red in another.
template <int DEPTH> AVX2_FUNCTION static inline void convert16(__m256i c, __m256i *gb, __m256i *red)
{
    const __m256i five = _mm256_set1_epi16(31), seven = _mm256_set1_epi16(7);
    __m256i r, g, g8;
    if (DEPTH == 16) {
        r = _mm256_srli_epi16(c, 11);
        g = _mm256_and_si256(_mm256_srli_epi16(c, 5), _mm256_set1_epi16(63));
        g8 = _mm256_slli_epi16(g, 2);
        g8 = _mm256_sub_epi16(g8, _mm256_cmpgt_epi16(g, _mm256_set1_epi16(23)));
        g8 = _mm256_sub_epi16(g8, _mm256_cmpgt_epi16(g, _mm256_set1_epi16(39)));
    } else {
        r = _mm256_and_si256(_mm256_srli_epi16(c, 10), five);
        g = _mm256_and_si256(_mm256_srli_epi16(c, 5), five);
        g8 = _mm256_add_epi16(_mm256_slli_epi16(g, 3), _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 1));
    }
    g8 = _mm256_sub_epi16(g8, _mm256_cmpeq_epi16(_mm256_and_si256(g, seven), seven));
    __m256i b = _mm256_and_si256(c, five);
    *red = _mm256_or_si256(_mm256_slli_epi16(r, 3), _mm256_srli_epi16(r, 2));
    *gb = _mm256_or_si256(_mm256_slli_epi16(g8, 8), _mm256_or_si256(_mm256_slli_epi16(b, 3), _mm256_srli_epi16(b, 2)));
}

// The eight pixels of one half of sixteen converted ones as two registers of four 32-bit pixels.
AVX2_FUNCTION static inline void half_of(__m256i gb, __m256i red, int high, __m128i *first, __m128i *second)
{
    __m128i g = high ? _mm256_extracti128_si256(gb, 1) : _mm256_castsi256_si128(gb);
    __m128i r = high ? _mm256_extracti128_si256(red, 1) : _mm256_castsi256_si128(red);
    *first = _mm_unpacklo_epi16(g, r);
    *second = _mm_unpackhi_epi16(g, r);
}

#endif

// Four pixels to out: straight to memory past the caches when STREAM (out then aligned to 16 bytes).
template <bool STREAM> static inline void store4(uint32_t *out, __m128i p)
{
    if (STREAM)
        _mm_stream_si128((__m128i *)out, p);
    else
        _mm_storeu_si128((__m128i *)out, p);
}

// Stores four converted pixels each S times from out on.
template <int S, bool STREAM> static inline void store_wide(uint32_t *out, __m128i p)
{
    switch (S) {
    case 1:
        store4<STREAM>(out, p);
        break;
    case 2:
        store4<STREAM>(out, _mm_unpacklo_epi32(p, p));
        store4<STREAM>(out + 4, _mm_unpackhi_epi32(p, p));
        break;
    case 3:
        store4<STREAM>(out, _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 0, 0)));
        store4<STREAM>(out + 4, _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 2, 1, 1)));
        store4<STREAM>(out + 8, _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 3, 3, 2)));
        break;
    default:
        store4<STREAM>(out, _mm_shuffle_epi32(p, 0x00));
        store4<STREAM>(out + 4, _mm_shuffle_epi32(p, 0x55));
        store4<STREAM>(out + 8, _mm_shuffle_epi32(p, 0xAA));
        store4<STREAM>(out + 12, _mm_shuffle_epi32(p, 0xFF));
        break;
    }
}

// One row of w >= 8 pixels into S rows; the last eight are converted from
// the row's end, overlapping the eight before them with the same values.
template <int DEPTH, int S, bool STREAM> static void convert_row_sse2(const uint16_t *in, uint32_t *const *rows, int w)
{
    __m128i a, b;
    for (int x = 0;; x += 8) {
        if (x + 8 > w)
            x = w - 8;
        convert8<DEPTH>(_mm_loadu_si128((const __m128i *)(in + x)), &a, &b);
        for (int r = 0; r < S; r++) {
            store_wide<S, STREAM>(rows[r] + x * S, a);
            store_wide<S, STREAM>(rows[r] + (x + 4) * S, b);
        }
        if (x + 8 >= w)
            break;
    }
}

#ifdef PRESENT_AVX2

// One row of w >= 16 pixels into S rows, as convert_row_sse2 writes it.
template <int DEPTH, int S, bool STREAM>
AVX2_FUNCTION static void convert_row_avx2(const uint16_t *in, uint32_t *const *rows, int w)
{
    __m256i gb, red;
    __m128i a, b;
    for (int x = 0;; x += 16) {
        if (x + 16 > w)
            x = w - 16;
        convert16<DEPTH>(_mm256_loadu_si256((const __m256i *)(in + x)), &gb, &red);
        for (int half = 0; half < 2; half++) {
            half_of(gb, red, half, &a, &b);
            int at = x + 8 * half;
            for (int r = 0; r < S; r++) {
                store_wide<S, STREAM>(rows[r] + at * S, a);
                store_wide<S, STREAM>(rows[r] + (at + 4) * S, b);
            }
        }
        if (x + 16 >= w)
            break;
    }
}

// Whether the AVX2 form gives the table's value for every pixel value of the depth.
template <int DEPTH> AVX2_FUNCTION static bool avx2_matches(const uint32_t *table)
{
    int count = DEPTH == 15 ? 0x8000 : 0x10000;
    for (int c = 0; c < count; c += 16) {
        alignas(32) uint16_t in[16];
        alignas(16) uint32_t out[16];
        for (int j = 0; j < 16; j++)
            in[j] = (uint16_t)(c + j);
        __m256i gb, red;
        convert16<DEPTH>(_mm256_load_si256((const __m256i *)in), &gb, &red);
        for (int half = 0; half < 2; half++) {
            __m128i a, b;
            half_of(gb, red, half, &a, &b);
            _mm_store_si128((__m128i *)(out + 8 * half), a);
            _mm_store_si128((__m128i *)(out + 8 * half + 4), b);
        }
        if (memcmp(out, table + c, sizeof out) != 0)
            return false;
    }
    return true;
}

#endif

// Whether the SSE2 form gives the table's value for every pixel value of the depth.
template <int DEPTH> static bool sse2_matches(const uint32_t *table)
{
    int count = DEPTH == 15 ? 0x8000 : 0x10000;
    for (int c = 0; c < count; c += 8) {
        alignas(16) uint16_t in[8];
        alignas(16) uint32_t out[8];
        for (int j = 0; j < 8; j++)
            in[j] = (uint16_t)(c + j);
        __m128i a, b;
        convert8<DEPTH>(_mm_load_si128((const __m128i *)in), &a, &b);
        _mm_store_si128((__m128i *)out, a);
        _mm_store_si128((__m128i *)(out + 4), b);
        if (memcmp(out, table + c, sizeof out) != 0)
            return false;
    }
    return true;
}

#endif

// The table of a depth, made by the library's blitter on first use; null
// when the library has no blitter for it or there is no memory.
static conversion *conversion_of(int depth)
{
    if (depth != 15 && depth != 16)
        return nullptr;
    conversion *c = &conversions[depth - 15];
    if (c->table)
        return c;
    int count = depth == 15 ? 0x8000 : 0x10000;
    uint16_t *values = static_cast<uint16_t *>(malloc(count * sizeof *values));
    c->table = static_cast<uint32_t *>(malloc(count * sizeof *c->table));
    if (values && c->table) {
        for (int i = 0; i < count; i++)
            values[i] = (uint16_t)i;
        if (!library_convert(depth, values, c->table, count)) {
            free(c->table);
            c->table = nullptr;
        }
    } else {
        free(c->table);
        c->table = nullptr;
    }
    free(values);
    if (!c->table)
        return nullptr;
#ifdef PRESENT_SSE2
    c->sse2_holds = (depth == 16 ? sse2_matches<16>(c->table) : sse2_matches<15>(c->table)) ? 1 : -1;
#else
    c->sse2_holds = -1;
#endif
    c->avx2_holds = -1;
#ifdef PRESENT_AVX2
    if (__builtin_cpu_supports("avx2"))
        c->avx2_holds = (depth == 16 ? avx2_matches<16>(c->table) : avx2_matches<15>(c->table)) ? 1 : -1;
#endif
    return c;
}

template <int S> static void convert_row_plain(const uint16_t *in, uint32_t *const *rows, int w, const uint32_t *table,
                                               unsigned mask)
{
    for (int x = 0; x < w; x++) {
        uint32_t p = table[in[x] & mask];
        for (int r = 0; r < S; r++)
            for (int k = 0; k < S; k++)
                rows[r][x * S + k] = p;
    }
}

template <int S, bool STREAM> static void convert_rows(BITMAP *frame, BITMAP *out, const conversion &c, int depth)
{
    uint32_t *rows[S];
    for (int y = 0; y < frame->h; y++) {
        const uint16_t *in = reinterpret_cast<const uint16_t *>(frame->line[y]);
        for (int r = 0; r < S; r++)
            rows[r] = reinterpret_cast<uint32_t *>(out->line[y * S + r]);
#ifdef PRESENT_AVX2
        if (sse2_allowed && avx2_allowed && c.avx2_holds > 0 && frame->w >= 16) {
            if (depth == 16)
                convert_row_avx2<16, S, STREAM>(in, rows, frame->w);
            else
                convert_row_avx2<15, S, STREAM>(in, rows, frame->w);
            continue;
        }
#endif
#ifdef PRESENT_SSE2
        if (sse2_allowed && c.sse2_holds > 0 && frame->w >= 8) {
            if (depth == 16)
                convert_row_sse2<16, S, STREAM>(in, rows, frame->w);
            else
                convert_row_sse2<15, S, STREAM>(in, rows, frame->w);
            continue;
        }
#endif
        convert_row_plain<S>(in, rows, frame->w, c.table, depth == 15 ? 0x7FFF : 0xFFFF);
    }
#ifdef PRESENT_SSE2
    if (STREAM)
        _mm_sfence();
#endif
}

// Whether the picture goes past the caches: a large one, or one for the screen (the display
// reads it next), when every group of four pixels it writes is aligned.
static bool streams(BITMAP *frame, BITMAP *out, int scale)
{
#ifdef PRESENT_SSE2
    if (frame->w % 8 != 0)
        return false;
    for (int y = 0; y < frame->h * scale; y++)
        if ((uintptr_t)out->line[y] % 16 != 0)
            return false;
    return !is_memory_bitmap(out) || (size_t)out->w * out->h * 4 >= STREAM_BYTES;
#else
    (void)frame;
    (void)out;
    (void)scale;
    return false;
#endif
}

int convert_frame(BITMAP *frame, BITMAP *out, int scale)
{
    int depth = bitmap_color_depth(frame);
    conversion *c = conversion_of(depth);
    if (!c || scale < 1 || scale > MAX_SCALE || bitmap_color_depth(out) != 32 || !is_linear_bitmap(out) ||
        !is_linear_bitmap(frame) || out->w < frame->w * scale || out->h < frame->h * scale)
        return 0;
    bool stream = streams(frame, out, scale);
    switch (scale * 2 + stream) {
    case 2: convert_rows<1, false>(frame, out, *c, depth); break;
    case 3: convert_rows<1, true>(frame, out, *c, depth); break;
    case 4: convert_rows<2, false>(frame, out, *c, depth); break;
    case 5: convert_rows<2, true>(frame, out, *c, depth); break;
    case 6: convert_rows<3, false>(frame, out, *c, depth); break;
    case 7: convert_rows<3, true>(frame, out, *c, depth); break;
    case 8: convert_rows<4, false>(frame, out, *c, depth); break;
    default: convert_rows<4, true>(frame, out, *c, depth); break;
    }
    return 1;
}

// ---------------------------------------------------------------- the screen

int present_set_mode(int card, int w, int h, int depth)
{
    frame_depth = 0;
    int desktop = desktop_color_depth();
    if ((depth == 15 || depth == 16) && (desktop == 24 || desktop == 32) && !getenv("QUARRIX_LIBRARY_PRESENT") &&
        conversion_of(depth)) {
        set_color_depth(32);
        // The conversion writes red at the top, as the library's blitter does.
        if (set_gfx_mode(card, w, h, 0, 0) == 0 && bitmap_color_depth(screen) == 32 && _rgb_r_shift_32 == 16 &&
            _rgb_g_shift_32 == 8 && _rgb_b_shift_32 == 0) {
            frame_depth = depth;
            set_color_depth(depth);
            // The layouts the library's blitter reads, as on a 15- or 16-bit screen here.
            _rgb_r_shift_16 = 11;
            _rgb_g_shift_16 = 5;
            _rgb_b_shift_16 = 0;
            _rgb_r_shift_15 = 10;
            _rgb_g_shift_15 = 5;
            _rgb_b_shift_15 = 0;
            return 0;
        }
    }
    set_color_depth(depth);
    return set_gfx_mode(card, w, h, 0, 0);
}

int present_colour(int r, int g, int b)
{
    if (!frame_depth || !screen || bitmap_color_depth(screen) != 32)
        return makecol(r, g, b);
    return converted_colour(frame_depth, makecol_depth(frame_depth, r, g, b));
}

// Tells the driver that the top left w x h of the screen changed.
static void mark_screen_changed(int w, int h)
{
    if (is_memory_bitmap(screen))
        return;
    if (!update_sprite || update_sprite->w != w || update_sprite->h != h) {
        if (update_sprite)
            destroy_rle_sprite(update_sprite);
        update_sprite = nullptr;
        BITMAP *blank = create_bitmap_ex(32, w, h);
        if (blank) {
            clear_to_color(blank, bitmap_mask_color(blank));
            update_sprite = get_rle_sprite(blank);
            destroy_bitmap(blank);
        }
    }
    if (update_sprite)
        draw_rle_sprite(screen, update_sprite, 0, 0);
    else
        blit(screen, screen, 0, 0, 0, 0, w, h);
}

// The frame converted for a 32-bit screen: into its rows, else through a memory bitmap.
static bool present_converted(BITMAP *frame, int s)
{
    int w = frame->w * s, h = frame->h * s;
    if (is_linear_bitmap(screen)) {
        acquire_bitmap(screen);
        int done = convert_frame(frame, screen, s);
        release_bitmap(screen);
        if (done) {
            mark_screen_changed(w, h);
            return true;
        }
        return false;
    }
    if (!large_frame || bitmap_color_depth(large_frame) != 32 || large_frame->w != w || large_frame->h != h) {
        if (large_frame)
            destroy_bitmap(large_frame);
        large_frame = create_bitmap_ex(32, w, h);
    }
    if (!large_frame || !convert_frame(frame, large_frame, s))
        return false;
    blit(large_frame, screen, 0, 0, 0, 0, w, h);
    return true;
}

void present_frame(BITMAP *frame)
{
    int s = present_scale;
    int depth = bitmap_color_depth(frame);
    if (bitmap_color_depth(screen) == 32 && (depth == 15 || depth == 16) && present_converted(frame, s))
        return;
    if (s == 1) {
        blit(frame, screen, 0, 0, 0, 0, frame->w, frame->h);
        return;
    }
    if (!large_frame || bitmap_color_depth(large_frame) != depth || large_frame->w != frame->w * s ||
        large_frame->h != frame->h * s) {
        if (large_frame)
            destroy_bitmap(large_frame);
        large_frame = create_bitmap_ex(depth, frame->w * s, frame->h * s);
    }
    if (!large_frame) {
        // Without the memory for the large copy the library stretches straight to the screen.
        stretch_blit(frame, screen, 0, 0, frame->w, frame->h, 0, 0, frame->w * s, frame->h * s);
        return;
    }
    scale_frame(frame, large_frame, s);
    blit(large_frame, screen, 0, 0, 0, 0, large_frame->w, large_frame->h);
}

void grab_screen(BITMAP *frame)
{
    int s = present_scale;
    int depth = bitmap_color_depth(frame);
    if (bitmap_color_depth(screen) == 32 && (depth == 15 || depth == 16)) {
        // The top bits of each field are the frame's pixel again.
        acquire_bitmap(screen);
        for (int y = 0; y < frame->h && y * s < screen->h; y++) {
            const uint32_t *row = reinterpret_cast<const uint32_t *>(bmp_read_line(screen, y * s));
            uint16_t *out = reinterpret_cast<uint16_t *>(frame->line[y]);
            for (int x = 0; x < frame->w && x * s < screen->w; x++) {
                uint32_t p = row[x * s];
                out[x] = depth == 16 ? (uint16_t)((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F))
                                     : (uint16_t)((p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x001F));
            }
        }
        bmp_unwrite_line(screen);
        release_bitmap(screen);
        return;
    }
    if (s == 1)
        blit(screen, frame, 0, 0, 0, 0, frame->w, frame->h);
    else
        stretch_blit(screen, frame, 0, 0, frame->w * s, frame->h * s, 0, 0, frame->w, frame->h);
}
