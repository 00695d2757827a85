#pragma once
// What the resize files share: a loop body built once per vector level, and the checks that
// give a bitmap writable pixels of the right format. Internal to the imaging library.
//
// The loops that vectorise are built once per level and chosen at every call, from the
// processor's level or a lower one asked for. All builds give the same bytes: integer
// arithmetic, plain float and double arithmetic without contraction, or (area average) a
// fast sum whose doubtful values are recomputed the defined way.

#include "BitmapResize.h"

#include <QImage>

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUVAR_X86_VECTORS 1
#endif

#ifdef QUVAR_X86_VECTORS
#define QUVAR_SSE41 __attribute__((target("ssse3,sse4.1")))
#define QUVAR_AVX2 __attribute__((target("avx2,fma")))
#define QUVAR_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq,avx512cd")))
#define QUVAR_AVX512_VBMI                                                                          \
    __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx512vbmi")))
#endif

// A loop body built for every level: Name##Body holds the loop, Name##For(level) gives the
// build to call. The body is inlined into each build and vectorised there.
#define QUVAR_INLINE_BODY inline __attribute__((always_inline))
#ifdef QUVAR_X86_VECTORS
#define QUVAR_EVERY_LEVEL(Name, Parameters, Arguments)                                             \
    void Name##Baseline Parameters {                                                               \
        Name##Body Arguments;                                                                      \
    }                                                                                              \
    QUVAR_SSE41 void Name##Sse41 Parameters {                                                      \
        Name##Body Arguments;                                                                      \
    }                                                                                              \
    QUVAR_AVX2 void Name##Avx2 Parameters {                                                        \
        Name##Body Arguments;                                                                      \
    }                                                                                              \
    QUVAR_AVX512 void Name##Avx512 Parameters {                                                    \
        Name##Body Arguments;                                                                      \
    }                                                                                              \
    auto Name##For(ResizeVectors level) {                                                          \
        return level >= ResizeVectors::Avx512  ? Name##Avx512                                      \
               : level == ResizeVectors::Avx2  ? Name##Avx2                                        \
               : level == ResizeVectors::Sse41 ? Name##Sse41                                       \
                                               : Name##Baseline;                                   \
    }
#else
#define QUVAR_EVERY_LEVEL(Name, Parameters, Arguments)                                             \
    void Name##Baseline Parameters {                                                               \
        Name##Body Arguments;                                                                      \
    }                                                                                              \
    auto Name##For(ResizeVectors) {                                                                \
        return Name##Baseline;                                                                     \
    }
#endif

namespace resize {

#ifdef QUVAR_X86_VECTORS
// The low bytes of the 32-bit lanes of q0 to q3, in order (each lane holds 0 to 255).
QUVAR_SSE41 inline __attribute__((always_inline)) __m128i PackedBytesSse41(__m128i q0, __m128i q1,
                                                                           __m128i q2, __m128i q3) {
    return _mm_packus_epi16(_mm_packus_epi32(q0, q1), _mm_packus_epi32(q2, q3));
}

QUVAR_AVX2 inline __attribute__((always_inline)) __m256i PackedBytesAvx2(__m256i q0, __m256i q1,
                                                                         __m256i q2, __m256i q3) {
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The 96 bytes at `at`, 32 pixels of 3 bytes, sorted by colour with SSE2 alone: colour c of
// pixels 16h to 16h + 15 in sorted[2c + h]. Riffling the six vectors (bytes i and 48 + i side
// by side) moves byte p to 2p mod 95; five riffles move byte 3n + c, colour c of pixel n, to
// 32c + n.
inline __attribute__((always_inline)) void SortedByColour(const uint8_t* at, __m128i sorted[6]) {
    for (int k = 0; k < 6; ++k)
        sorted[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    for (int round = 0; round < 5; ++round) {
        const __m128i r[6] = {
            _mm_unpacklo_epi8(sorted[0], sorted[3]), _mm_unpackhi_epi8(sorted[0], sorted[3]),
            _mm_unpacklo_epi8(sorted[1], sorted[4]), _mm_unpackhi_epi8(sorted[1], sorted[4]),
            _mm_unpacklo_epi8(sorted[2], sorted[5]), _mm_unpackhi_epi8(sorted[2], sorted[5])};
        for (int k = 0; k < 6; ++k)
            sorted[k] = r[k];
    }
}

// Eight 3-byte pixels into 24 bytes at out, from their colours as 16-bit words of 0 to 255.
// The store reaches 2 bytes past them, into the next pixel, which must be written later.
inline __attribute__((always_inline)) void StoreColourWords(const __m128i colour[3], uint8_t* out) {
    const __m128i blueGreen = _mm_or_si128(colour[0], _mm_slli_epi16(colour[1], 8));
    // Two pixels of three bytes to each 8-byte half.
    const __m128i low = _mm_set1_epi64x(0xffffff), high = _mm_set1_epi64x(0xffffff000000);
    for (int q = 0; q < 2; ++q) {
        const __m128i pixels = q == 0 ? _mm_unpacklo_epi16(blueGreen, colour[2])
                                      : _mm_unpackhi_epi16(blueGreen, colour[2]);
        const __m128i dense = _mm_or_si128(_mm_and_si128(pixels, low),
                                           _mm_and_si128(_mm_srli_epi64(pixels, 8), high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * q), dense);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * q + 6),
                         _mm_unpackhi_epi64(dense, dense));
    }
}
#endif

// The pixels of `image` to write, detached from any other image sharing them; throws when
// there is no memory for them.
uchar* WritableBits(QImage& image);

// `image` in `format`; throws when there is no memory for the converted copy.
QImage ConvertedOrThrow(const QImage& image, QImage::Format format);

// A destination that keeps its size but not a format we write: replaced by a fresh one.
void EnsureFormat(QImage& destination, QImage::Format format);

// How many leading entries of a non-decreasing offset table can be read as 4-byte words
// without passing the end of a row of rowBytes.
int WideCount(const int32_t* offset, int count, qsizetype rowBytes);

} // namespace resize
