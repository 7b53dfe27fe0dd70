// Smooth light's row drawing sixteen pixels at a time with AVX2 (built with -mavx2, used where the processor has it).
#include "engine/smooth_local.h"

#if defined(__AVX2__)
#include <immintrin.h>

// Sixteen 16-bit lanes. The count type is a 128-bit register because the AVX2 variable shifts read
// their count from its low 64 bits; SHIFT is log2 of W and turns a per-pixel slope into the step
// per group. Loads and stores are unaligned, since rows and light arrays are entered at any
// column.
struct lanes_avx2 {
    typedef __m256i vec;
    typedef __m128i count;
    enum { W = 16, SHIFT = 4 };
    static vec load(const uint16_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static void store(uint16_t *p, vec v) { _mm256_storeu_si256((__m256i *)p, v); }
    static vec set1(int x) { return _mm256_set1_epi16((short)x); }
    static vec iota() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static count make_count(int n) { return _mm_cvtsi32_si128(n); }
    static vec add(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    static vec mullo(vec a, vec b) { return _mm256_mullo_epi16(a, b); }
    static vec mulhi(vec a, vec b) { return _mm256_mulhi_epu16(a, b); }
    static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    // Signed compare, as in the plain form; the lit fields it caps stay far below 2^15.
    static vec min(vec a, vec b) { return _mm256_min_epi16(a, b); }
    static vec srl(vec a, count n) { return _mm256_srl_epi16(a, n); }
    static vec sll(vec a, count n) { return _mm256_sll_epi16(a, n); }
    template <int N> static vec srli(vec a) { return _mm256_srli_epi16(a, N); }
    template <int N> static vec slli(vec a) { return _mm256_slli_epi16(a, N); }
};

// Chosen by engine_draw_map_smooth only when the half tile is a multiple of sixteen pixels.
void smooth_rows_avx2(const smooth_frame &f)
{
    rows_for<lanes_avx2>(f);
}

#endif
