// Bilinear resize in 16.16 fixed point: the neighbours of every destination pixel are
// gathered from the two source rows and combined element by element, or taken straight from
// the rows: with byte permutes, and with SSE2 alone where the rows are reduced.

#include "BitmapResize.h"

#include "Bitmap.h"
#include "BitmapResizeSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace resize;

namespace {

// The 64-bit product divided and rounded to the nearest integer, halves away from zero,
// as the Windows MulDiv the weights were defined with. Arguments are non-negative.
constexpr int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    return (a * b + c / 2) / c;
}

// One destination row from the source pixels gathered for it: a0/a1 are the left and
// right neighbours in row A, b0/b1 in row B, fx the column fraction, all per byte of the
// row, so that the loop is a plain element-wise one. fx * wa stays below 2^32 - 2^15.
void CombineRowBaseline(const uint8_t* __restrict a0, const uint8_t* __restrict a1,
                        const uint8_t* __restrict b0, const uint8_t* __restrict b1,
                        const uint16_t* __restrict fx, uint32_t wa, uint32_t wb,
                        uint8_t* __restrict out, int n) {
    for (int e = 0; e < n; ++e) {
        const uint32_t f = fx[e];
        const uint32_t w2 = (f * wa + 32768u) >> 16;
        const uint32_t w1 = wa - w2;
        const uint32_t w4 = (f * wb + 32768u) >> 16;
        const uint32_t w3 = wb - w4;
        out[e] = uint8_t((a0[e] * w1 + a1[e] * w2 + b0[e] * w3 + b1[e] * w4) >> 16);
    }
}

#ifdef QUVAR_X86_VECTORS
// w2 = MulDiv(fx, 65536 - fy, 65536) and w4 = MulDiv(fx, fy + 1, 65536) of eight 16-bit
// fractions for any fy, 0 included, where 65536 - fy is not 16-bit (RowWeights serves the
// other rows), from the high and low halves of fx * fy: w2 = fx - high - [low > 32768],
// w4 = high + the carries of low + fx + 32768.
inline __attribute__((always_inline)) void FractionWeightsSse2(__m128i f, __m128i fyWords,
                                                               __m128i& w2, __m128i& w4) {
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i high = _mm_mulhi_epu16(f, fyWords), low = _mm_mullo_epi16(f, fyWords);
    // low > 32768 and the carries, as masks of -1.
    const __m128i lowAbove = _mm_cmpgt_epi16(_mm_xor_si128(low, sign), _mm_setzero_si128());
    w2 = _mm_add_epi16(_mm_sub_epi16(f, high), lowAbove);
    const __m128i sum = _mm_add_epi16(low, f);
    const __m128i carry1 = _mm_cmpgt_epi16(_mm_xor_si128(low, sign), _mm_xor_si128(sum, sign));
    const __m128i carry2 = _mm_srai_epi16(sum, 15);
    w4 = _mm_sub_epi16(_mm_sub_epi16(high, carry1), carry2);
}

// The same row with SSE2 alone, eight bytes at a time in 16-bit lanes. With wa = 65536 - fy and
// wb = fy + 1 the defined sum is
//   65536 a0 + b0 + (b0 - a0) fy + (a1 - a0) w2 + (b1 - b0) w4,
// whose weights lie in 0 to 65535: as w - 32768 they are signed 16-bit, and multiply-adds of
// pairs give the products exactly; the 32768 x (differences) they leave out, with 65536 a0,
// add up to 32768 (a1 + b1). w2 and w4 come from FractionWeightsSse2.
void CombineRowSse2(const uint8_t* __restrict a0, const uint8_t* __restrict a1,
                    const uint8_t* __restrict b0, const uint8_t* __restrict b1,
                    const uint16_t* __restrict fx, uint32_t wa, uint32_t wb,
                    uint8_t* __restrict out, int n) {
    const uint32_t fy = 65536 - wa; // wb - 1
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i fyWords = _mm_set1_epi16(int16_t(fy));
    const __m128i fySigned = _mm_xor_si128(fyWords, sign);
    const __m128i quarter = _mm_set1_epi16(16384);
    const auto bytes = [zero](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    int e = 0;
    for (; e + 8 <= n; e += 8) {
        const __m128i x0 = bytes(a0 + e), x1 = bytes(a1 + e);
        const __m128i y0 = bytes(b0 + e), y1 = bytes(b1 + e);
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fx + e));
        __m128i w2, w4;
        FractionWeightsSse2(f, fyWords, w2, w4);
        const __m128i d1 = _mm_sub_epi16(y0, x0), d2 = _mm_sub_epi16(x1, x0);
        const __m128i d3 = _mm_sub_epi16(y1, y0);
        const __m128i twice = _mm_slli_epi16(_mm_add_epi16(x1, y1), 1);
        const __m128i w2Signed = _mm_xor_si128(w2, sign), w4Signed = _mm_xor_si128(w4, sign);
        __m128i value[2];
        for (int h = 0; h < 2; ++h) {
            const auto interleaved = [h](__m128i p, __m128i q) {
                return h == 0 ? _mm_unpacklo_epi16(p, q) : _mm_unpackhi_epi16(p, q);
            };
            const __m128i total = _mm_add_epi32(
                _mm_add_epi32(
                    _mm_madd_epi16(interleaved(d1, d2), interleaved(fySigned, w2Signed)),
                    _mm_madd_epi16(interleaved(d3, twice), interleaved(w4Signed, quarter))),
                interleaved(y0, zero));
            value[h] = _mm_srli_epi32(total, 16);
        }
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(value[0], value[1]), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e), packed);
    }
    CombineRowBaseline(a0 + e, a1 + e, b0 + e, b1 + e, fx + e, wa, wb, out + e, n - e);
}

// Weights and sums of (left, right) pairs: the two neighbours of a destination byte in one
// row as a pair of 16-bit words in a 32-bit lane, which one multiply-add weighs. As signed
// words the weights are w - 32768; the 32768 x (sum of the four neighbours) this leaves out
// is added back, so the sum is the defined one. The weights are computed once per pixel for
// its three bytes. A weight reaches 65536 only when fy is 0 or 65535: such rows take the
// other loops.

// The defined weights w1 to w4 of eight pixels of one destination row, 0 < fy < 65535, as
// 16-bit words: wa = 65536 - fy and wb = fy + 1 are then 16-bit, and w2 and w4 are their
// products with fx, rounded: the high half, plus one where the low half is 32768 or more.
inline __attribute__((always_inline)) void RowWeights(const uint16_t* fx, uint32_t fy, __m128i& w1,
                                                      __m128i& w2, __m128i& w3, __m128i& w4) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fx));
    const __m128i wa = _mm_set1_epi16(int16_t(65536 - fy)), wb = _mm_set1_epi16(int16_t(fy + 1));
    const auto rounded = [f](__m128i w) {
        return _mm_add_epi16(_mm_mulhi_epu16(f, w), _mm_srli_epi16(_mm_mullo_epi16(f, w), 15));
    };
    w2 = rounded(wa);
    w4 = rounded(wb);
    w1 = _mm_sub_epi16(wa, w2);
    w3 = _mm_sub_epi16(wb, w4);
}

// The weights of eight pixels of one destination row, 0 < fy < 65535, less 32768: the
// (w1, w2) and (w3, w4) pairs of pixels 0-3 in the 32-bit lanes of pairA[0] and pairB[0], of
// pixels 4-7 in pairA[1] and pairB[1].
inline __attribute__((always_inline)) void PairWeights(const uint16_t* fx, uint32_t fy,
                                                       __m128i pairA[2], __m128i pairB[2]) {
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    __m128i w1, w2, w3, w4;
    RowWeights(fx, fy, w1, w2, w3, w4);
    w1 = _mm_xor_si128(w1, sign);
    w2 = _mm_xor_si128(w2, sign);
    w3 = _mm_xor_si128(w3, sign);
    w4 = _mm_xor_si128(w4, sign);
    pairA[0] = _mm_unpacklo_epi16(w1, w2);
    pairA[1] = _mm_unpackhi_epi16(w1, w2);
    pairB[0] = _mm_unpacklo_epi16(w3, w4);
    pairB[1] = _mm_unpackhi_epi16(w3, w4);
}

// The weights of lane 0, 1 or 2 of the twelve bytes of four pixels: bytes 0-3 belong to
// pixels 0, 0, 0, 1, bytes 4-7 to 1, 1, 2, 2 and bytes 8-11 to 2, 3, 3, 3.
template <int Lane> inline __attribute__((always_inline)) __m128i LaneWeights(__m128i pairs) {
    return _mm_shuffle_epi32(pairs, Lane == 0   ? _MM_SHUFFLE(1, 0, 0, 0)
                                    : Lane == 1 ? _MM_SHUFFLE(2, 2, 1, 1)
                                                : _MM_SHUFFLE(3, 3, 3, 2));
}

// The defined sum of the pairs a (row A) and b (row B) with the signed weight pairs wa and
// wb, shifted down: the destination bytes in 32-bit lanes.
inline __attribute__((always_inline)) __m128i PairSum(__m128i a, __m128i b, __m128i wa,
                                                      __m128i wb) {
    const __m128i quarter = _mm_set1_epi16(16384);
    const __m128i offset = _mm_madd_epi16(_mm_add_epi16(a, b), quarter);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(a, wa), _mm_madd_epi16(b, wb)),
                                      _mm_add_epi32(offset, offset));
    return _mm_srli_epi32(sum, 16);
}

// CombineRowSse2 for 8 x `units` pixels with pairs, the neighbours of pixels 8u to 8u + 7
// `step` x u bytes on in a0, a1, b0 and b1; fx: the column fraction per pixel,
// 0 < fy < 65535. The left and right neighbours interleave byte by byte into pairs.
void CombinePairsSse2(const uint8_t* __restrict a0, const uint8_t* __restrict a1,
                      const uint8_t* __restrict b0, const uint8_t* __restrict b1, int step,
                      const uint16_t* __restrict fx, uint32_t fy, uint8_t* __restrict out,
                      int units) {
    const __m128i zero = _mm_setzero_si128();
    // The pairs of 24 bytes, four bytes a lane.
    const auto pairs = [zero](const uint8_t* left, const uint8_t* right, __m128i lane[6]) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
        const __m128i l8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(left + 16));
        const __m128i r8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right + 16));
        const __m128i first = _mm_unpacklo_epi8(l, r), second = _mm_unpackhi_epi8(l, r);
        const __m128i third = _mm_unpacklo_epi8(l8, r8);
        lane[0] = _mm_unpacklo_epi8(first, zero);
        lane[1] = _mm_unpackhi_epi8(first, zero);
        lane[2] = _mm_unpacklo_epi8(second, zero);
        lane[3] = _mm_unpackhi_epi8(second, zero);
        lane[4] = _mm_unpacklo_epi8(third, zero);
        lane[5] = _mm_unpackhi_epi8(third, zero);
    };
    for (int u = 0; u < units; ++u) {
        const int e = 24 * u, at = step * u;
        __m128i pairA[2], pairB[2];
        PairWeights(fx + 8 * u, fy, pairA, pairB);
        __m128i a[6], b[6];
        pairs(a0 + at, a1 + at, a);
        pairs(b0 + at, b1 + at, b);
        __m128i value[6];
        for (int h = 0; h < 2; ++h) {
            value[3 * h] =
                PairSum(a[3 * h], b[3 * h], LaneWeights<0>(pairA[h]), LaneWeights<0>(pairB[h]));
            value[3 * h + 1] = PairSum(a[3 * h + 1], b[3 * h + 1], LaneWeights<1>(pairA[h]),
                                       LaneWeights<1>(pairB[h]));
            value[3 * h + 2] = PairSum(a[3 * h + 2], b[3 * h + 2], LaneWeights<2>(pairA[h]),
                                       LaneWeights<2>(pairB[h]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e),
                         _mm_packus_epi16(_mm_packs_epi32(value[0], value[1]),
                                          _mm_packs_epi32(value[2], value[3])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e + 16),
                         _mm_packus_epi16(_mm_packs_epi32(value[4], value[5]), zero));
    }
}
#endif

#ifndef QUVAR_X86_VECTORS
// Copies both neighbours of every destination pixel out of one source row. The first
// `paired` pixels have their right neighbour right after the left one and are moved with
// one 8-byte read; up to `wide` pixels are moved as 4-byte words (the fourth byte is
// overwritten by the next pixel, or lands in the one spare byte at the end); those are the
// pixels whose reads still end inside the source row.
// `ahead` is the row the next destination row will read: fetching it now hides the
// memory latency of a downscale, which touches every source row only once.
void GatherRow(const uint8_t* __restrict row, const uint8_t* ahead, const int32_t* __restrict left,
               const int32_t* __restrict right, uint8_t* __restrict g0, uint8_t* __restrict g1,
               int width, int paired, int wide) {
    int i = 0;
    for (; i < paired; ++i) {
        if (i % 8 == 0) // a fetch per line of the row ahead, not per pixel
            __builtin_prefetch(ahead + left[i]);
        uint64_t both;
        std::memcpy(&both, row + left[i], 8);
        const uint32_t first = uint32_t(both), second = uint32_t(both >> 24);
        std::memcpy(g0 + 3 * i, &first, 4);
        std::memcpy(g1 + 3 * i, &second, 4);
    }
    for (; i < wide; ++i) {
        __builtin_prefetch(ahead + left[i]);
        uint32_t word;
        std::memcpy(&word, row + left[i], 4);
        std::memcpy(g0 + 3 * i, &word, 4);
        std::memcpy(&word, row + right[i], 4);
        std::memcpy(g1 + 3 * i, &word, 4);
    }
    for (; i < width; ++i) {
        std::memcpy(g0 + 3 * i, row + left[i], 3);
        std::memcpy(g1 + 3 * i, row + right[i], 3);
    }
}
#endif

// GatherRow into blocks of eight pixels, 64 bytes each: the left neighbours of the block's
// pixels in bytes 0-23, the right ones in bytes 32-55. Both stores of a pixel then land in
// one cache line, where the processor can take two stores at a time.
void GatherRowInBlocks(const uint8_t* __restrict row, const uint8_t* ahead,
                       const int32_t* __restrict left, const int32_t* __restrict right,
                       uint8_t* __restrict blocks, int width, int paired, int wide) {
    const auto at = [blocks](int i) { return blocks + 64 * (i / 8) + 3 * (i % 8); };
    int i = 0;
    for (; i + 8 <= paired; i += 8) {
        __builtin_prefetch(ahead + left[i]); // a fetch per line of the row ahead
        uint8_t* block = at(i);
        for (int k = 0; k < 8; ++k) {
            uint64_t both;
            std::memcpy(&both, row + left[i + k], 8);
            const uint32_t first = uint32_t(both), second = uint32_t(both >> 24);
            std::memcpy(block + 3 * k, &first, 4);
            std::memcpy(block + 32 + 3 * k, &second, 4);
        }
    }
    for (; i < paired; ++i) {
        uint64_t both;
        std::memcpy(&both, row + left[i], 8);
        const uint32_t first = uint32_t(both), second = uint32_t(both >> 24);
        std::memcpy(at(i), &first, 4);
        std::memcpy(at(i) + 32, &second, 4);
    }
    for (; i < wide; ++i) {
        __builtin_prefetch(ahead + left[i]);
        uint32_t word;
        std::memcpy(&word, row + left[i], 4);
        std::memcpy(at(i), &word, 4);
        std::memcpy(&word, row + right[i], 4);
        std::memcpy(at(i) + 32, &word, 4);
    }
    for (; i < width; ++i) {
        std::memcpy(at(i), row + left[i], 3);
        std::memcpy(at(i) + 32, row + right[i], 3);
    }
}

void CopyRows(const QImage& source, QImage& destination) {
    uchar* out = WritableBits(destination);
    const qsizetype rowBytes = std::min(source.bytesPerLine(), destination.bytesPerLine());
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(out + y * destination.bytesPerLine(), source.constScanLine(y), rowBytes);
}

#ifdef QUVAR_X86_VECTORS
// ---------------------------------------------------------------------------------------
// Bilinear with byte permutes
//
// The source neighbours are taken straight from the two source rows: a block of up to 16
// destination pixels reads a 128-byte window of each row, and byte permutes place every
// neighbour's channel into the 32-bit lane of its destination pixel. The weights and sums
// are the defined ones, in 32-bit lanes; nothing is gathered into buffers first.

// One block: the window's byte offset in a source row, how much of the window lies inside
// the row, its destination pixels, and per lane the window bytes of both neighbours (blue;
// green and red follow) and the column fraction.
struct BilinearBlock {
    uint32_t left[16], right[16], fraction[16];
    int32_t origin, readable, first, count;
};

constexpr int BilinearWindow = 128;
// How far ahead in its source rows a block fetches: the hardware's own prefetch alone left
// the loop waiting on memory half of its time.
constexpr int PrefetchAhead = 2048;

// The source rows a destination row reads that the row before it did not read: the permuted
// path fetches them while it works on that row before, so that a row never starts on memory
// that is not in the cache (a row's start is where the fetches within a row do not reach).
struct RowsAhead {
    const uint8_t* a = nullptr; // nullptr: nothing to fetch
    const uint8_t* b = nullptr;
};

// The blocks of a destination row; empty when the permutes do not pay (a strong reduction
// leaves too few destination pixels per window).
std::vector<BilinearBlock> BilinearBlocks(int sw, int dw, int64_t xstep) {
    std::vector<BilinearBlock> blocks;
    const qsizetype rowBytes = qsizetype(sw) * 3;
    for (int i = 0; i < dw;) {
        BilinearBlock block{};
        const int64_t origin = ((i * xstep) >> 16) * 3;
        if (origin >= rowBytes)
            return {}; // the steps pass the last column; left to the plain path
        block.origin = int32_t(origin);
        block.readable = int32_t(std::min<qsizetype>(BilinearWindow, rowBytes - origin));
        block.first = i;
        int n = 0;
        for (; n < 16 && i + n < dw; ++n) {
            const int64_t x = (i + n) * xstep;
            const int sx = int(x >> 16);
            if (sx >= sw)
                return {};
            const int64_t left = int64_t(sx) * 3 - origin;
            const int64_t right = int64_t(std::min(sx + 1, sw - 1)) * 3 - origin;
            if (right + 2 >= BilinearWindow)
                break;
            block.left[n] = uint32_t(left);
            block.right[n] = uint32_t(right);
            block.fraction[n] = uint32_t(x & 0xffff);
        }
        block.count = n;
        blocks.push_back(block);
        i += n;
    }
    if (qsizetype(blocks.size()) * 8 > qsizetype(dw) + 8)
        return {};
    return blocks;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QUVAR_AVX512_VBMI inline __attribute__((always_inline)) void
LoadWindow(const uint8_t* row, const BilinearBlock& block, __m512i& low, __m512i& high) {
    const uint8_t* at = row + block.origin;
    if (block.readable == BilinearWindow) {
        low = _mm512_loadu_si512(at);
        high = _mm512_loadu_si512(at + 64);
    } else {
        const int n = block.readable;
        low = _mm512_maskz_loadu_epi8(n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1, at);
        high = n > 64 ? _mm512_maskz_loadu_epi8((__mmask64(1) << (n - 64)) - 1, at + 64)
                      : _mm512_setzero_si512();
    }
}

// Destination rows out[0 .. Rows) from the same source rows A and B, each with its row
// fraction (an enlargement gives most rows a neighbour of the same source rows: the
// neighbours are taken once for both); outBytes: a row's bytes. The lines of the rows ahead
// that each block's window covers are fetched on the way.
template <int Rows>
QUVAR_AVX512_VBMI void BilinearRowVbmi(const uint8_t* rowA, const uint8_t* rowB, const uint32_t* fy,
                                       const BilinearBlock* blocks, int blockCount,
                                       uint8_t* const* out, int outBytes, RowsAhead ahead) {
    __m512i wa[Rows], wb[Rows], fyPair[Rows];
    for (int r = 0; r < Rows; ++r) {
        wa[r] = _mm512_set1_epi32(int(65536 - fy[r]));
        wb[r] = _mm512_set1_epi32(int(fy[r] + 1));
        fyPair[r] = _mm512_set1_epi32(int(0x80000000u | (fy[r] ^ 0x8000u)));
    }
    const __m512i half = _mm512_set1_epi32(32768);
    // The defined sum a0 w1 + a1 w2 + b0 w3 + b1 w4, with w1 = wa - w2, w3 = wb - w4,
    // wa = 65536 - fy and wb = fy + 1, is
    //   b0 + (b0 - a0) (fy - 32768) + (a1 - a0) (w2 - 32768) + (b1 - b0) (w4 - 32768)
    //      + 32768 (a1 + b1),
    // whose weights are signed 16-bit: 16-bit multiply-adds of pairs give it exactly, two per
    // lane instead of four 32-bit products.
    const __m512i w4Pair = _mm512_set1_epi32(int(0x80008000u));
    // Bytes 0 and 2 of every 32-bit lane, the others zero; 16-bit halves of the lanes.
    constexpr __mmask64 PairBytes = 0x5555555555555555u;
    constexpr __mmask32 LowWords = 0x55555555u, HighWords = 0xAAAAAAAAu;
    // Byte 0 of each lane to bytes 0 and 2, byte 1 (zero) to bytes 1 and 3.
    const __m512i firstTwice = _mm512_set4_epi32(0x0d0c0d0c, 0x09080908, 0x05040504, 0x01000100);
    // The three colour bytes of each lane, packed.
    alignas(64) uint8_t packOrder[64];
    for (int e = 0; e < 64; ++e)
        packOrder[e] = uint8_t(e < 48 ? 4 * (e / 3) + e % 3 : 0);
    const __m512i pack = _mm512_load_si512(packOrder);
    for (int k = 0; k < blockCount; ++k) {
        const BilinearBlock& block = blocks[k];
        // Two lines of each row: a block moves on by up to 128 bytes of source.
        for (int line = 0; line < 2; ++line) {
            const int within = block.origin + PrefetchAhead + 64 * line;
            _mm_prefetch(reinterpret_cast<const char*>(rowA + within), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rowB + within), _MM_HINT_T0);
            if (ahead.a)
                _mm_prefetch(reinterpret_cast<const char*>(ahead.a + block.origin + 64 * line),
                             _MM_HINT_T0);
            if (ahead.b)
                _mm_prefetch(reinterpret_cast<const char*>(ahead.b + block.origin + 64 * line),
                             _MM_HINT_T0);
        }
        __m512i aLow, aHigh, bLow, bHigh;
        LoadWindow(rowA, block, aLow, aHigh);
        LoadWindow(rowB, block, bLow, bHigh);
        // Both neighbours' window bytes in one lane: the left one in byte 0, the right in 2.
        const __m512i neighbours = _mm512_or_si512(
            _mm512_loadu_si512(block.left), _mm512_slli_epi32(_mm512_loadu_si512(block.right), 16));
        const __m512i fx = _mm512_loadu_si512(block.fraction);
        __m512i weights12[Rows], weights4[Rows];
        for (int r = 0; r < Rows; ++r) {
            // w2 := MulDiv(fx, wa, 65536), w4 := MulDiv(fx, wb, 65536); fx * wa < 2^32 - 2^15.
            const __m512i w2 =
                _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(fx, wa[r]), half), 16);
            const __m512i w4 =
                _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(fx, wb[r]), half), 16);
            // The weight pairs (fy - 32768, w2 - 32768) and (w4 - 32768, -32768), 16 bits each.
            weights12[r] = _mm512_xor_si512(_mm512_slli_epi32(w2, 16), fyPair[r]);
            weights4[r] = _mm512_xor_si512(w4, w4Pair);
        }
        __m512i value[Rows][3];
        for (int c = 0; c < 3; ++c) {
            const __m512i at = _mm512_add_epi32(neighbours, _mm512_set1_epi32(c * 0x10001));
            // 16-bit pairs: (a0, a1) from row A, (b0, b1) from row B.
            const __m512i a = _mm512_maskz_permutex2var_epi8(PairBytes, aLow, at, aHigh);
            const __m512i b = _mm512_maskz_permutex2var_epi8(PairBytes, bLow, at, bHigh);
            const __m512i a00 = _mm512_shuffle_epi8(a, firstTwice); // (a0, a0)
            // (b0 - a0, a1 - a0) and (b1 - b0, -(a1 + b1)).
            const __m512i d12 = _mm512_mask_sub_epi16(_mm512_sub_epi16(b, a00), HighWords, a, a00);
            const __m512i d3 =
                _mm512_mask_sub_epi16(_mm512_sub_epi16(_mm512_rol_epi32(b, 16), b), HighWords,
                                      _mm512_setzero_si512(), _mm512_add_epi16(a, b));
            const __m512i b0 = _mm512_maskz_mov_epi16(LowWords, b);
            for (int r = 0; r < Rows; ++r) {
                const __m512i sum =
                    _mm512_add_epi32(b0, _mm512_add_epi32(_mm512_madd_epi16(d12, weights12[r]),
                                                          _mm512_madd_epi16(d3, weights4[r])));
                value[r][c] = _mm512_srli_epi32(sum, 16);
            }
        }
        for (int r = 0; r < Rows; ++r) {
            const __m512i pixels =
                _mm512_ternarylogic_epi32(value[r][0], _mm512_slli_epi32(value[r][1], 8),
                                          _mm512_slli_epi32(value[r][2], 16), 0xfe);
            const __m512i bytes = _mm512_permutexvar_epi8(pack, pixels);
            uint8_t* to = out[r] + 3 * block.first;
            // A full store passes the block's bytes; the next blocks store over them.
            if (3 * block.first + 64 <= outBytes)
                _mm512_storeu_si512(to, bytes);
            else
                _mm512_mask_storeu_epi8(to, (__mmask64(1) << (3 * block.count)) - 1, bytes);
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#ifdef QUVAR_X86_VECTORS
// ---------------------------------------------------------------------------------------
// Bilinear with byte shuffles
//
// Without byte permutes across a whole vector, each 128-bit lane reads its own 16-byte
// window of each source row, starting at the left neighbour of its first destination byte,
// and holds four destination bytes in 32-bit lanes (the row's bytes in order, as in the
// gathered path). A byte shuffle places every left neighbour into its lane; the same shuffle
// with every index 3 higher places the right ones. A window holds four destination bytes
// when they reduce by at most 3 x; the weights and sums are the defined ones.

// The lanes of a destination row that whole vectors cover, and what each lane reads.
struct ShuffleLanes {
    std::vector<int32_t> origin;  // per lane: its window's byte offset in a source row
    std::vector<uint8_t> shuffle; // per lane, 16 bytes: the window byte of each left neighbour
    int vectorBytes = 0;          // the destination bytes they cover, a multiple of 32
};

// Empty (vectorBytes 0) when the reduction is too strong for the windows or the row too short.
ShuffleLanes ShuffleLanesOf(int sw, int dw, int64_t xstep) {
    ShuffleLanes lanes;
    const int64_t rowBytes = int64_t(sw) * 3;
    const int bytes = dw * 3;
    int lane = 0;
    for (; 4 * lane + 4 <= bytes; ++lane) {
        int32_t index[4];
        int64_t origin = 0;
        for (int k = 0; k < 4; ++k) {
            const int e = 4 * lane + k;
            const int64_t at = ((e / 3) * xstep >> 16) * 3 + e % 3;
            if (k == 0)
                origin = at - e % 3;
            index[k] = int32_t(at - origin);
        }
        if (origin + 16 > rowBytes)
            break; // the window, and every later one, would pass the end of the row
        for (int k = 0; k < 4; ++k)
            if (index[k] + 3 > 15)
                return {}; // a right neighbour outside the window
        lanes.origin.push_back(int32_t(origin));
        for (int k = 0; k < 4; ++k) {
            lanes.shuffle.push_back(uint8_t(index[k]));
            lanes.shuffle.insert(lanes.shuffle.end(), 3, 0x80);
        }
    }
    lanes.vectorBytes = (4 * lane) / 32 * 32;
    return lanes;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Windows of two lanes of one source row.
QUVAR_AVX2 inline __attribute__((always_inline)) __m256i LaneWindows(const uint8_t* row,
                                                                     const int32_t* origin) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[1])), 1);
}

// One destination row and the source rows it reads.
struct ShuffledRow {
    const uint8_t* a;
    const uint8_t* b;
    uint32_t fy;
    uint8_t* out;
};

// The first vectorBytes bytes of `Rows` destination rows; fx: the column fraction per
// destination byte. The rows share the loads of the tables.
template <int Rows>
QUVAR_AVX2 void BilinearRowsShuffled(const ShuffledRow* rows, const ShuffleLanes& lanes,
                                     const uint16_t* fx) {
    const __m256i half = _mm256_set1_epi32(32768);
    // Added to byte 0 of each 32-bit lane: the right neighbour's index.
    const __m256i three = _mm256_set1_epi32(3);
    __m256i wa[Rows], wb[Rows];
    const uint8_t* rowA[Rows];
    const uint8_t* rowB[Rows];
    uint8_t* out[Rows];
    for (int r = 0; r < Rows; ++r) {
        wa[r] = _mm256_set1_epi32(int(65536 - rows[r].fy));
        wb[r] = _mm256_set1_epi32(int(rows[r].fy + 1));
        rowA[r] = rows[r].a;
        rowB[r] = rows[r].b;
        out[r] = rows[r].out;
    }
    const int32_t* origin = lanes.origin.data();
    const uint8_t* shuffle = lanes.shuffle.data();
    for (int e = 0; e < lanes.vectorBytes; e += 32) {
        const int first = e / 4;
        for (int r = 0; r < Rows; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(rowA[r] + origin[first] + PrefetchAhead),
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rowB[r] + origin[first] + PrefetchAhead),
                         _MM_HINT_T0);
        }
        __m256i value[Rows][4];
        for (int g = 0; g < 4; ++g) {
            const int lane = first + 2 * g;
            const __m256i left =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 16 * lane));
            const __m256i right = _mm256_add_epi8(left, three);
            const __m256i f = _mm256_cvtepu16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(fx + e + 8 * g)));
            for (int r = 0; r < Rows; ++r) {
                const __m256i a = LaneWindows(rowA[r], origin + lane);
                const __m256i b = LaneWindows(rowB[r], origin + lane);
                const __m256i a0 = _mm256_shuffle_epi8(a, left);
                const __m256i a1 = _mm256_shuffle_epi8(a, right);
                const __m256i b0 = _mm256_shuffle_epi8(b, left);
                const __m256i b1 = _mm256_shuffle_epi8(b, right);
                // w2 := MulDiv(fx, wa, 65536), w4 := MulDiv(fx, wb, 65536); fx * wa < 2^32 - 2^15.
                const __m256i w2 =
                    _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(f, wa[r]), half), 16);
                const __m256i w4 =
                    _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(f, wb[r]), half), 16);
                const __m256i w1 = _mm256_sub_epi32(wa[r], w2), w3 = _mm256_sub_epi32(wb[r], w4);
                const __m256i sum = _mm256_add_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(a0, w1), _mm256_mullo_epi32(a1, w2)),
                    _mm256_add_epi32(_mm256_mullo_epi32(b0, w3), _mm256_mullo_epi32(b1, w4)));
                value[r][g] = _mm256_srli_epi32(sum, 16);
            }
        }
        for (int r = 0; r < Rows; ++r)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out[r] + e),
                PackedBytesAvx2(value[r][0], value[r][1], value[r][2], value[r][3]));
    }
}

// ---------------------------------------------------------------------------------------
// Bilinear with pixel pairs
//
// The two neighbours of a destination pixel lie side by side in a source row and are read
// together as one 8-byte word. A byte shuffle turns two such words into (left, right) pairs
// of 16-bit words, one pair per destination byte, which one multiply-add weighs: as signed
// words the weights are w - 32768, and the 32768 x (sum of the four neighbours) this leaves
// out is added back, so the sum is the defined one. The weights are computed once per pixel.
// A weight reaches 65536 only when fy is 0 or 65535; such rows take the plain loop.

// For four pixels read as [0 | 1] and [2 | 3] (8 bytes each, left neighbour first): the pairs
// of destination bytes 0-3 from [0 | 1], of bytes 4-7 from [1 | 2], of bytes 8-11 from [2 | 3].
alignas(16) constexpr uint8_t PairOrder[3][16] = {
    {0, 0x80, 3, 0x80, 1, 0x80, 4, 0x80, 2, 0x80, 5, 0x80, 8, 0x80, 11, 0x80},
    {1, 0x80, 4, 0x80, 2, 0x80, 5, 0x80, 8, 0x80, 11, 0x80, 9, 0x80, 12, 0x80},
    {2, 0x80, 5, 0x80, 8, 0x80, 11, 0x80, 9, 0x80, 12, 0x80, 10, 0x80, 13, 0x80}};

// The 8-byte words at row + offset[0] and row + offset[1].
QUVAR_SSE41 inline __attribute__((always_inline)) __m128i PixelPairs(const uint8_t* row,
                                                                     const int32_t* offset) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[0]));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(row + offset[1])));
}

// The 24 destination bytes of eight pixels from six vectors of 32-bit lanes.
QUVAR_SSE41 inline __attribute__((always_inline)) void StoreSixSse41(const __m128i value[6],
                                                                     uint8_t* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     PackedBytesSse41(value[0], value[1], value[2], value[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                     _mm_packus_epi16(_mm_packus_epi32(value[4], value[5]), _mm_setzero_si128()));
}

// The first 8 x `units` pixels of one destination row from rows A and B; left: the byte
// offset of every pixel's left neighbour, its right one 3 bytes on and both readable as an
// 8-byte word; fx: the column fraction per pixel. 0 < fy < 65535.
QUVAR_SSE41 void BilinearRowPairedSse41(const uint8_t* rowA, const uint8_t* rowB, uint32_t fy,
                                        const int32_t* left, const uint16_t* fx, int units,
                                        uint8_t* out) {
    const __m128i order[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(PairOrder[0])),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(PairOrder[1])),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(PairOrder[2]))};
    for (int u = 0; u < units; ++u, left += 8, fx += 8, out += 24) {
        _mm_prefetch(reinterpret_cast<const char*>(rowA + left[0] + PrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(rowB + left[0] + PrefetchAhead), _MM_HINT_T0);
        __m128i pairA[2], pairB[2];
        PairWeights(fx, fy, pairA, pairB);
        __m128i value[6];
        for (int h = 0; h < 2; ++h) {
            const __m128i a01 = PixelPairs(rowA, left + 4 * h);
            const __m128i a23 = PixelPairs(rowA, left + 4 * h + 2);
            const __m128i b01 = PixelPairs(rowB, left + 4 * h);
            const __m128i b23 = PixelPairs(rowB, left + 4 * h + 2);
            const __m128i a12 = _mm_alignr_epi8(a23, a01, 8), b12 = _mm_alignr_epi8(b23, b01, 8);
            value[3 * h] = PairSum(_mm_shuffle_epi8(a01, order[0]), _mm_shuffle_epi8(b01, order[0]),
                                   LaneWeights<0>(pairA[h]), LaneWeights<0>(pairB[h]));
            value[3 * h + 1] =
                PairSum(_mm_shuffle_epi8(a12, order[1]), _mm_shuffle_epi8(b12, order[1]),
                        LaneWeights<1>(pairA[h]), LaneWeights<1>(pairB[h]));
            value[3 * h + 2] =
                PairSum(_mm_shuffle_epi8(a23, order[2]), _mm_shuffle_epi8(b23, order[2]),
                        LaneWeights<2>(pairA[h]), LaneWeights<2>(pairB[h]));
        }
        StoreSixSse41(value, out);
    }
}

// The pairs of one lane shuffled out of the windows at `origin` in rows A and B.
QUVAR_SSE41 inline __attribute__((always_inline)) void
WindowPairs(const uint8_t* rowA, const uint8_t* rowB, int32_t origin, const uint8_t* order,
            __m128i& a, __m128i& b) {
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order));
    a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowA + origin)), shuffle);
    b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowB + origin)), shuffle);
}

// The same with the pairs of each lane of four destination bytes shuffled out of one 16-byte
// window of each source row: origin, the window's byte offset per lane; order, 16 bytes per
// lane, the window bytes of its pairs. Where the reduction is small enough for that, it
// spares the reads and moves of the 8-byte words.
QUVAR_SSE41 void BilinearRowWindowedSse41(const uint8_t* rowA, const uint8_t* rowB, uint32_t fy,
                                          const int32_t* origin, const uint8_t* order,
                                          const uint16_t* fx, int units, uint8_t* out) {
    for (int u = 0; u < units; ++u, origin += 6, order += 96, fx += 8, out += 24) {
        _mm_prefetch(reinterpret_cast<const char*>(rowA + origin[0] + PrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(rowB + origin[0] + PrefetchAhead), _MM_HINT_T0);
        __m128i pairA[2], pairB[2];
        PairWeights(fx, fy, pairA, pairB);
        __m128i value[6];
        for (int h = 0; h < 2; ++h) {
            __m128i a, b;
            WindowPairs(rowA, rowB, origin[3 * h], order + 48 * h, a, b);
            value[3 * h] = PairSum(a, b, LaneWeights<0>(pairA[h]), LaneWeights<0>(pairB[h]));
            WindowPairs(rowA, rowB, origin[3 * h + 1], order + 48 * h + 16, a, b);
            value[3 * h + 1] = PairSum(a, b, LaneWeights<1>(pairA[h]), LaneWeights<1>(pairB[h]));
            WindowPairs(rowA, rowB, origin[3 * h + 2], order + 48 * h + 32, a, b);
            value[3 * h + 2] = PairSum(a, b, LaneWeights<2>(pairA[h]), LaneWeights<2>(pairB[h]));
        }
        StoreSixSse41(value, out);
    }
}

// Windows of four lanes of one source row.
QUVAR_AVX512 inline __attribute__((always_inline)) __m512i LaneWindows512(const uint8_t* row,
                                                                          const int32_t* origin) {
    const __m256i low = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[1])), 1);
    const __m256i high = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[2]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + origin[3])), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The same with 512-bit vectors.
template <int Rows>
QUVAR_AVX512 void BilinearRowsShuffled512(const ShuffledRow* rows, const ShuffleLanes& lanes,
                                          const uint16_t* fx) {
    const __m512i half = _mm512_set1_epi32(32768);
    const __m512i three = _mm512_set1_epi32(3);
    __m512i wa[Rows], wb[Rows];
    const uint8_t* rowA[Rows];
    const uint8_t* rowB[Rows];
    uint8_t* out[Rows];
    for (int r = 0; r < Rows; ++r) {
        wa[r] = _mm512_set1_epi32(int(65536 - rows[r].fy));
        wb[r] = _mm512_set1_epi32(int(rows[r].fy + 1));
        rowA[r] = rows[r].a;
        rowB[r] = rows[r].b;
        out[r] = rows[r].out;
    }
    const int32_t* origin = lanes.origin.data();
    const uint8_t* shuffle = lanes.shuffle.data();
    for (int e = 0; e < lanes.vectorBytes; e += 32) {
        const int first = e / 4;
        for (int r = 0; r < Rows; ++r) {
            _mm_prefetch(reinterpret_cast<const char*>(rowA[r] + origin[first] + PrefetchAhead),
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rowB[r] + origin[first] + PrefetchAhead),
                         _MM_HINT_T0);
        }
        __m512i value[Rows][2];
        for (int g = 0; g < 2; ++g) {
            const int lane = first + 4 * g;
            const __m512i left = _mm512_loadu_si512(shuffle + 16 * lane);
            const __m512i right = _mm512_add_epi8(left, three);
            const __m512i f = _mm512_cvtepu16_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fx + e + 16 * g)));
            for (int r = 0; r < Rows; ++r) {
                const __m512i a = LaneWindows512(rowA[r], origin + lane);
                const __m512i b = LaneWindows512(rowB[r], origin + lane);
                const __m512i a0 = _mm512_shuffle_epi8(a, left);
                const __m512i a1 = _mm512_shuffle_epi8(a, right);
                const __m512i b0 = _mm512_shuffle_epi8(b, left);
                const __m512i b1 = _mm512_shuffle_epi8(b, right);
                const __m512i w2 =
                    _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(f, wa[r]), half), 16);
                const __m512i w4 =
                    _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(f, wb[r]), half), 16);
                const __m512i w1 = _mm512_sub_epi32(wa[r], w2), w3 = _mm512_sub_epi32(wb[r], w4);
                const __m512i sum = _mm512_add_epi32(
                    _mm512_add_epi32(_mm512_mullo_epi32(a0, w1), _mm512_mullo_epi32(a1, w2)),
                    _mm512_add_epi32(_mm512_mullo_epi32(b0, w3), _mm512_mullo_epi32(b1, w4)));
                value[r][g] = _mm512_srli_epi32(sum, 16);
            }
        }
        for (int r = 0; r < Rows; ++r) {
            const __m128i low = _mm512_cvtepi32_epi8(value[r][0]);
            const __m128i high = _mm512_cvtepi32_epi8(value[r][1]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[r] + e),
                                _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// ---------------------------------------------------------------------------------------
// Bilinear row loops

struct BilinearSteps {
    int64_t x, y; // xstep and ystep, 16.16
};

// The destination rows [first, last) of a width x height result, row `first` at out.
struct BilinearTarget {
    int width, height;
    uchar* out;
    qsizetype stride;
    int first, last;

    uchar* Row(int j) const { return out + (j - first) * stride; }
    // Runs band over contiguous bands of the target's rows, as ForEachRowBand does.
    void ForEachBand(int threads, const std::function<void(int first, int last)>& band) const {
        const int rows = last - first;
        ForEachRowBand(rows, int64_t(width) * rows, threads,
                       [&](int from, int to) { band(from + first, to + first); });
    }
};

// Source rows A and B of destination row j, and its row fraction.
struct BilinearRows {
    int a, b;
    uint32_t fy;
};

BilinearRows BilinearRowsOf(int j, int64_t ystep, int sh) {
    const int64_t y = j * ystep;
    const int sy = int(y >> 16);
    return {sy, sy < sh - 1 ? sy + 1 : sy, uint32_t(y & 0xffff)};
}

// The resize with byte permutes; false when the level or the sizes do not allow it.
bool BilinearPermuted(const QImage& src, const BilinearTarget& to, BilinearSteps steps,
                      int threads) {
#ifdef QUVAR_X86_VECTORS
    const int dw = to.width, sh = src.height();
    // Kept by the thread: a picture taken a few rows at a time would otherwise lay out the
    // same blocks again for every few rows.
    thread_local struct {
        int sw = 0, dw = 0;
        int64_t xstep = 0;
        std::vector<BilinearBlock> blocks;
    } kept;
    if (kept.sw != src.width() || kept.dw != dw || kept.xstep != steps.x) {
        kept.blocks = BilinearBlocks(src.width(), dw, steps.x);
        kept.sw = src.width();
        kept.dw = dw;
        kept.xstep = steps.x;
    }
    const std::vector<BilinearBlock>& blocks = kept.blocks;
    if (blocks.empty())
        return false;
    to.ForEachBand(threads, [&](int first, int last) {
        BilinearRows rows = BilinearRowsOf(first, steps.y, sh);
        for (int j = first; j < last;) {
            const BilinearRows second = BilinearRowsOf(std::min(j + 1, to.height - 1), steps.y, sh);
            const int count = j + 1 < last && second.a == rows.a && second.b == rows.b ? 2 : 1;
            const BilinearRows next =
                count == 1 ? second : BilinearRowsOf(std::min(j + 2, to.height - 1), steps.y, sh);
            const auto fresh = [&](int row) {
                return row == rows.a || row == rows.b ? nullptr : src.constScanLine(row);
            };
            const RowsAhead ahead{fresh(next.a), next.b == next.a ? nullptr : fresh(next.b)};
            const uint32_t fy[2] = {rows.fy, second.fy};
            uint8_t* const out[2] = {to.Row(j), count == 2 ? to.Row(j + 1) : nullptr};
            (count == 2 ? BilinearRowVbmi<2>
                        : BilinearRowVbmi<1>)(src.constScanLine(rows.a), src.constScanLine(rows.b),
                                              fy, blocks.data(), int(blocks.size()), out, dw * 3,
                                              ahead);
            j += count;
            rows = next;
        }
    });
    return true;
#else
    (void)src, (void)to, (void)steps, (void)threads;
    return false;
#endif
}

// Destination bytes [from, to) of one row with the defined arithmetic, byte by byte.
void BilinearBytes(const uint8_t* rowA, const uint8_t* rowB, uint32_t fy, const int32_t* left,
                   const int32_t* right, const uint16_t* fx, uint8_t* out, int from, int to) {
    const uint32_t wa = 65536 - fy, wb = fy + 1;
    for (int e = from; e < to; ++e) {
        const int i = e / 3, c = e % 3;
        const uint32_t w2 = (fx[e] * wa + 32768u) >> 16, w1 = wa - w2;
        const uint32_t w4 = (fx[e] * wb + 32768u) >> 16, w3 = wb - w4;
        out[e] = uint8_t((rowA[left[i] + c] * w1 + rowA[right[i] + c] * w2 +
                          rowB[left[i] + c] * w3 + rowB[right[i] + c] * w4) >>
                         16);
    }
}

// Column tables: byte offsets of both neighbours of every destination pixel (the last column
// is its own right neighbour) and the fraction, repeated for the three bytes of a pixel.
struct BilinearColumns {
    std::vector<int32_t> left, right;
    std::vector<uint16_t> fx;
};

BilinearColumns BilinearColumnsOf(int sw, int dw, int64_t xstep) {
    BilinearColumns columns{std::vector<int32_t>(dw), std::vector<int32_t>(dw),
                            std::vector<uint16_t>(size_t(dw) * 3)};
    for (int i = 0; i < dw; ++i) {
        const int64_t x = i * xstep;
        const int sx = int(x >> 16);
        columns.left[i] = sx * 3;
        columns.right[i] = std::min(sx + 1, sw - 1) * 3;
        columns.fx[3 * i] = columns.fx[3 * i + 1] = columns.fx[3 * i + 2] = uint16_t(x & 0xffff);
    }
    return columns;
}

#ifdef QUVAR_X86_VECTORS
// The resize at SSE4.1 with pixel pairs: the pixels that BilinearRowWindowedSse41, then
// BilinearRowPairedSse41, can take from the start of each row; the rest and the rows they
// cannot take by the plain loop.
void BilinearPairedSse41(const QImage& src, const BilinearTarget& to, BilinearSteps steps,
                         int threads) {
    const int sw = src.width(), sh = src.height();
    const int dw = to.width;
    const BilinearColumns columns = BilinearColumnsOf(sw, dw, steps.x);
    std::vector<uint16_t> fx(size_t(dw) + 8);
    for (int i = 0; i < dw; ++i)
        fx[i] = columns.fx[3 * i];
    int pixels = 0;
    while (pixels < dw && columns.right[pixels] == columns.left[pixels] + 3 &&
           columns.left[pixels] + 8 <= src.bytesPerLine())
        ++pixels;
    const int units = pixels / 8;
    // The leading units whose lanes each find their pairs in one 16-byte window.
    std::vector<int32_t> origin;
    std::vector<uint8_t> order;
    int windowed = 0;
    for (; windowed < units; ++windowed) {
        int32_t laneOrigin[6];
        uint8_t laneOrder[6][16];
        bool fits = true;
        for (int k = 0; k < 6 && fits; ++k) {
            const int e0 = 24 * windowed + 4 * k;
            laneOrigin[k] = columns.left[e0 / 3];
            fits = laneOrigin[k] + 16 <= src.bytesPerLine();
            for (int n = 0; n < 4 && fits; ++n) {
                const int e = e0 + n;
                const int at = columns.left[e / 3] + e % 3 - laneOrigin[k];
                fits = at + 3 <= 15;
                const uint8_t pair[4] = {uint8_t(at), 0x80, uint8_t(at + 3), 0x80};
                std::memcpy(&laneOrder[k][4 * n], pair, 4);
            }
        }
        if (!fits)
            break;
        origin.insert(origin.end(), laneOrigin, laneOrigin + 6);
        order.insert(order.end(), &laneOrder[0][0], &laneOrder[0][0] + 96);
    }
    to.ForEachBand(threads, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            const BilinearRows rows = BilinearRowsOf(j, steps.y, sh);
            const uint8_t* a = src.constScanLine(rows.a);
            const uint8_t* b = src.constScanLine(rows.b);
            int from = 0;
            if (rows.fy != 0 && rows.fy != 65535) {
                BilinearRowWindowedSse41(a, b, rows.fy, origin.data(), order.data(), fx.data(),
                                         windowed, to.Row(j));
                BilinearRowPairedSse41(a, b, rows.fy, columns.left.data() + 8 * windowed,
                                       fx.data() + 8 * windowed, units - windowed,
                                       to.Row(j) + 24 * windowed);
                from = 24 * units;
            }
            BilinearBytes(a, b, rows.fy, columns.left.data(), columns.right.data(),
                          columns.fx.data(), to.Row(j), from, dw * 3);
        }
    });
}
#endif

// The resize with byte shuffles; false when the sizes do not allow it.
bool BilinearShuffled(const QImage& src, const BilinearTarget& to, BilinearSteps steps,
                      ResizeVectors level, int threads) {
#ifdef QUVAR_X86_VECTORS
    if (level == ResizeVectors::Sse41) {
        BilinearPairedSse41(src, to, steps, threads);
        return true;
    }
    const int sw = src.width(), sh = src.height();
    const int dw = to.width;
    const ShuffleLanes lanes = ShuffleLanesOf(sw, dw, steps.x);
    if (lanes.vectorBytes == 0) {
        // Too strong a reduction for the windows: the pixel pairs of SSE4.1, which every
        // processor with wider vectors has, beat gathering the neighbours first.
        BilinearPairedSse41(src, to, steps, threads);
        return true;
    }
    const BilinearColumns columns = BilinearColumnsOf(sw, dw, steps.x);
    const auto rowsShuffled = [&](const ShuffledRow* rows, int count) {
        const auto build = [level](auto wide, auto avx2) {
            return level >= ResizeVectors::Avx512 ? wide : avx2;
        };
        if (count == 2)
            build(BilinearRowsShuffled512<2>, BilinearRowsShuffled<2>)(rows, lanes,
                                                                       columns.fx.data());
        else
            build(BilinearRowsShuffled512<1>, BilinearRowsShuffled<1>)(rows, lanes,
                                                                       columns.fx.data());
    };
    to.ForEachBand(threads, [&](int first, int last) {
        for (int j = first; j < last; j += 2) {
            ShuffledRow pair[2];
            const int count = std::min(2, last - j);
            for (int r = 0; r < count; ++r) {
                const BilinearRows rows = BilinearRowsOf(j + r, steps.y, sh);
                pair[r] = {src.constScanLine(rows.a), src.constScanLine(rows.b), rows.fy,
                           to.Row(j + r)};
            }
            rowsShuffled(pair, count);
            for (int r = 0; r < count; ++r)
                BilinearBytes(pair[r].a, pair[r].b, pair[r].fy, columns.left.data(),
                              columns.right.data(), columns.fx.data(), pair[r].out,
                              lanes.vectorBytes, dw * 3);
        }
    });
    return true;
#else
    (void)src, (void)to, (void)steps, (void)level, (void)threads;
    return false;
#endif
}

#ifdef QUVAR_X86_VECTORS
// ---------------------------------------------------------------------------------------
// Bilinear straight from the source rows with SSE2, for pixels whose right neighbour follows
// the left one (a reduction). The (left, right) pairs are sorted by colour, so that the four
// 32-bit lanes of a vector hold one colour of four pixels and take those pixels' weights
// as they are, without spreading a pixel's weights over its three bytes.
//
// The weights are the defined 16-bit ones, read by the multiply-add as signed words: a
// weight w >= 32768 counts as w - 65536. The sum is then 65536 x (the bytes weighed so) too
// small, and those bytes are added back after the shift. With 0 < fy < 65535 the weights of
// a row add up to 65536 - fy (row A) or fy + 1 (row B); a row whose total is below 32768 has
// none so large, and its bytes need no adding back.

// Which rows may have weights of 32768 or more.
enum class HeavyRows { A, B, Both };

HeavyRows HeavyRowsOf(uint32_t fy) {
    return fy <= 32766 ? HeavyRows::A : fy >= 32769 ? HeavyRows::B : HeavyRows::Both;
}

// The weights of four pixels: (w1, w2) for row A and (w3, w4) for row B in the 32-bit lanes,
// and beside them masks of 1 where a weight is 32768 or more.
struct QuadWeights {
    __m128i a, b, heavyA, heavyB;
};

// The weights of eight pixels, four in each quad (RowWeights); 0 < fy < 65535.
template <HeavyRows Heavy>
inline __attribute__((always_inline)) void EightWeights(const uint16_t* fx, uint32_t fy,
                                                        QuadWeights quad[2]) {
    __m128i w1, w2, w3, w4;
    RowWeights(fx, fy, w1, w2, w3, w4);
    for (int q = 0; q < 2; ++q) {
        quad[q].a = q == 0 ? _mm_unpacklo_epi16(w1, w2) : _mm_unpackhi_epi16(w1, w2);
        quad[q].b = q == 0 ? _mm_unpacklo_epi16(w3, w4) : _mm_unpackhi_epi16(w3, w4);
        if (Heavy != HeavyRows::B)
            quad[q].heavyA = _mm_srli_epi16(quad[q].a, 15);
        if (Heavy != HeavyRows::A)
            quad[q].heavyB = _mm_srli_epi16(quad[q].b, 15);
    }
}

// One colour of four pixels from their pairs in rows A and B: the bytes in 32-bit lanes.
template <HeavyRows Heavy>
inline __attribute__((always_inline)) __m128i QuadColour(__m128i a, __m128i b,
                                                         const QuadWeights& w) {
    __m128i value =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(a, w.a), _mm_madd_epi16(b, w.b)), 16);
    if (Heavy != HeavyRows::B)
        value = _mm_add_epi32(value, _mm_madd_epi16(a, w.heavyA));
    if (Heavy != HeavyRows::A)
        value = _mm_add_epi32(value, _mm_madd_epi16(b, w.heavyB));
    return value;
}

// A colour's pairs of eight pixels, pixels 0-3 and 4-7 in the quads of each row.
struct EightPairs {
    __m128i a[2], b[2];
};

// Eight pixels into 24 bytes at out, from pairsOf(c), the pairs of colour c, asked for one
// colour at a time so that few registers are live. The store reaches 2 bytes past the
// pixels, into the next pixel, which is written later.
template <HeavyRows Heavy, typename PairsOf>
inline __attribute__((always_inline)) void StoreEight(PairsOf pairsOf, const QuadWeights w[2],
                                                      uint8_t* out) {
    __m128i colour[3]; // 16-bit, pixels 0-7
    for (int c = 0; c < 3; ++c) {
        const EightPairs p = pairsOf(c);
        colour[c] = _mm_packs_epi32(QuadColour<Heavy>(p.a[0], p.b[0], w[0]),
                                    QuadColour<Heavy>(p.a[1], p.b[1], w[1]));
    }
    StoreColourWords(colour, out);
}

// The pairs of four pixels in one row by colour: lane k of pairs[c] holds colour c of the
// left and right neighbours of pixel k, read as the 8 bytes at its left neighbour.
inline __attribute__((always_inline)) void QuadPairs(const uint8_t* row, const int32_t* left,
                                                     __m128i pairs[3]) {
    const auto two = [row](int32_t first, int32_t second) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(row + second)));
    };
    const __m128i p01 = two(left[0], left[1]), p23 = two(left[2], left[3]);
    // Bytes 0-3 of the four pixels, then bytes 4-7, byte by byte.
    const __m128i p02 = _mm_unpacklo_epi8(p01, p23), p13 = _mm_unpackhi_epi8(p01, p23);
    const __m128i first = _mm_unpacklo_epi8(p02, p13), second = _mm_unpackhi_epi8(p02, p13);
    // Bytes 3-6: the right neighbours' beside the left ones' bytes 0-3.
    const __m128i right = _mm_or_si128(_mm_srli_si128(first, 12), _mm_slli_si128(second, 4));
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours01 = _mm_unpacklo_epi8(first, right);
    pairs[0] = _mm_unpacklo_epi8(colours01, zero);
    pairs[1] = _mm_unpackhi_epi8(colours01, zero);
    pairs[2] = _mm_unpacklo_epi8(_mm_unpackhi_epi8(first, right), zero);
}

// 8 x `units` pixels with adjacent neighbours at any offsets, the rows' pairs read straight
// from them; `aheadA` and `aheadB` are the rows of the next destination row, fetched now.
template <HeavyRows Heavy>
void CombineAdjacentSse2(const uint8_t* __restrict rowA, const uint8_t* __restrict rowB,
                         const uint8_t* aheadA, const uint8_t* aheadB,
                         const int32_t* __restrict left, const uint16_t* __restrict fx, uint32_t fy,
                         uint8_t* __restrict out, int units) {
    for (int u = 0; u < units; ++u, left += 8, fx += 8, out += 24) {
        QuadWeights weights[2];
        EightWeights<Heavy>(fx, fy, weights);
        EightPairs pairs[3];
        for (int q = 0; q < 2; ++q) {
            _mm_prefetch(reinterpret_cast<const char*>(aheadA + left[4 * q]), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(aheadB + left[4 * q]), _MM_HINT_T0);
            __m128i pa[3], pb[3];
            QuadPairs(rowA, left + 4 * q, pa);
            QuadPairs(rowB, left + 4 * q, pb);
            for (int c = 0; c < 3; ++c) {
                pairs[c].a[q] = pa[c];
                pairs[c].b[q] = pb[c];
            }
        }
        StoreEight<Heavy>([&pairs](int c) { return pairs[c]; }, weights, out);
    }
}

// 16 x `units` pixels whose left neighbours lie 6 bytes apart from left[16u] on (a halving):
// their 96 source bytes are 32 neighbours in turn, left and right, which SortedByColour
// sorts into the pairs of each colour.
template <HeavyRows Heavy>
void CombineRiffledSse2(const uint8_t* __restrict rowA, const uint8_t* __restrict rowB,
                        const uint8_t* aheadA, const uint8_t* aheadB,
                        const int32_t* __restrict left, const uint16_t* __restrict fx, uint32_t fy,
                        uint8_t* __restrict out, int units) {
    const __m128i zero = _mm_setzero_si128();
    for (int u = 0; u < units; ++u, fx += 16, out += 48) {
        const int32_t at = left[16 * u];
        for (int line = 0; line < 96; line += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(aheadA + at + line), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(aheadB + at + line), _MM_HINT_T0);
        }
        // Colour c of pixels 8h to 8h + 7 in a[2c + h] and b[2c + h].
        __m128i a[6], b[6];
        SortedByColour(rowA + at, a);
        SortedByColour(rowB + at, b);
        for (int half = 0; half < 2; ++half) {
            QuadWeights weights[2];
            EightWeights<Heavy>(fx + 8 * half, fy, weights);
            const auto pairsOf = [&a, &b, zero, half](int c) {
                const __m128i inA = a[2 * c + half], inB = b[2 * c + half];
                return EightPairs{{_mm_unpacklo_epi8(inA, zero), _mm_unpackhi_epi8(inA, zero)},
                                  {_mm_unpacklo_epi8(inB, zero), _mm_unpackhi_epi8(inB, zero)}};
            };
            StoreEight<Heavy>(pairsOf, weights, out + 24 * half);
        }
    }
}

// The direct kernels for rows with 0 < fy < 65535, by which rows are heavy.
struct DirectKernels {
    decltype(&CombineAdjacentSse2<HeavyRows::A>) adjacent;
    decltype(&CombineRiffledSse2<HeavyRows::A>) riffled;
};

DirectKernels DirectKernelsOf(uint32_t fy) {
    switch (HeavyRowsOf(fy)) {
    case HeavyRows::A:
        return {CombineAdjacentSse2<HeavyRows::A>, CombineRiffledSse2<HeavyRows::A>};
    case HeavyRows::B:
        return {CombineAdjacentSse2<HeavyRows::B>, CombineRiffledSse2<HeavyRows::B>};
    case HeavyRows::Both:
        break;
    }
    return {CombineAdjacentSse2<HeavyRows::Both>, CombineRiffledSse2<HeavyRows::Both>};
}
#endif

// The resize with both neighbours of every destination pixel first copied out of the source
// rows, then combined element by element.
void BilinearGathered(const QImage& src, const BilinearTarget& to, BilinearSteps steps,
                      int threads) {
    const int sw = src.width(), sh = src.height();
    const int dw = to.width;
    const BilinearColumns columns = BilinearColumnsOf(sw, dw, steps.x);
    const std::vector<int32_t>& left = columns.left;
    const std::vector<int32_t>& right = columns.right;
    const std::vector<uint16_t>& fx = columns.fx;
    std::vector<uint16_t> fxPixel(size_t(dw) + 8);
    for (int i = 0; i < dw; ++i)
        fxPixel[i] = fx[3 * i];

    const int wide = WideCount(right.data(), dw, src.bytesPerLine());
    // Leading pixels whose two neighbours are adjacent and can be read as one 8-byte word.
    int paired = std::min(wide, WideCount(left.data(), dw, src.bytesPerLine() - 4));
    for (int i = 0; i < paired; ++i)
        if (right[i] != left[i] + 3) {
            paired = i;
            break;
        }

#ifdef QUVAR_X86_VECTORS
    // The neighbours gathered in blocks of eight pixels (GatherRowInBlocks), except where the
    // rows are reduced, so that no source row serves two destination rows in turn and none is
    // worth gathering once: there blocks of pixels with adjacent neighbours that are followed
    // by a pixel are read straight from the rows, two at a time where the neighbours run on
    // 6 bytes a pixel.
    enum Block : uint8_t { Gathered, Adjacent, Riffled /* this block and the next */, Second };
    const int blockCount = (dw + 7) / 8;
    std::vector<uint8_t> kind(static_cast<size_t>(blockCount), Gathered);
    if (steps.y >= 65536) {
        for (int k = 0; 8 * k + 8 < dw && 8 * k + 8 <= paired; ++k)
            kind[k] = Adjacent;
        for (int k = 0; k + 1 < blockCount; ++k) {
            if (kind[k] != Adjacent || kind[k + 1] != Adjacent)
                continue;
            bool run = true;
            for (int m = 1; m < 16 && run; ++m)
                run = left[8 * k + m] == left[8 * k] + 6 * m;
            if (run) {
                kind[k] = Riffled;
                kind[++k] = Second;
            }
        }
    }
    to.ForEachBand(threads, [&](int first, int last) {
        std::vector<uint8_t> a(size_t(blockCount) * 64), b(size_t(blockCount) * 64);
        int rowA = -1, rowB = -1; // source rows now gathered in a and b, but for the direct blocks
        for (int j = first; j < last; ++j) {
            const BilinearRows rows = BilinearRowsOf(j, steps.y, sh);
            const int nextSy = std::min(int(((j + 1) * steps.y) >> 16), sh - 1);
            const uchar* aheadA = src.constScanLine(nextSy);
            const uchar* aheadB = src.constScanLine(std::min(nextSy + 1, sh - 1));
            bool gatherA = false;
            if (rows.a != rowA) {
                if (rows.a == rowB)
                    a.swap(b);
                else
                    gatherA = true;
                rowA = rows.a;
                rowB = -1;
            }
            const bool gatherB = rows.b != rowB;
            rowB = rows.b;
            uchar* out = to.Row(j);
            const bool pairs = rows.fy != 0 && rows.fy != 65535;
            const uchar* sourceA = src.constScanLine(rows.a);
            const uchar* sourceB = src.constScanLine(rows.b);
            const DirectKernels kernels = DirectKernelsOf(rows.fy);
            // A stretch of blocks at a time, gathered and combined while in the nearest cache,
            // in parts of blocks that all are or are not direct.
            constexpr int Stretch = 8;
            for (int k0 = 0; k0 < blockCount;) {
                const bool run = kind[k0] != Gathered;
                if (run && pairs) {
                    int k1 = k0;
                    if (kind[k0] == Riffled) {
                        while (k1 < blockCount && kind[k1] == Riffled)
                            k1 += 2;
                        kernels.riffled(sourceA, sourceB, aheadA, aheadB, left.data() + 8 * k0,
                                        fxPixel.data() + 8 * k0, rows.fy, out + 24 * k0,
                                        (k1 - k0) / 2);
                    } else {
                        while (k1 < blockCount && kind[k1] == Adjacent)
                            ++k1;
                        kernels.adjacent(sourceA, sourceB, aheadA, aheadB, left.data() + 8 * k0,
                                         fxPixel.data() + 8 * k0, rows.fy, out + 24 * k0, k1 - k0);
                    }
                    k0 = k1;
                    continue;
                }
                int k1 = k0 + 1;
                while (k1 < std::min(blockCount, k0 + Stretch) && (kind[k1] != Gathered) == run)
                    ++k1;
                const int i0 = 8 * k0, count = std::min(dw, 8 * k1) - i0;
                const auto gather = [&](const uchar* row, const uchar* ahead, uint8_t* blocks) {
                    GatherRowInBlocks(row, ahead, left.data() + i0, right.data() + i0,
                                      blocks + 64 * k0, count, std::clamp(paired - i0, 0, count),
                                      std::clamp(wide - i0, 0, count));
                };
                // Direct blocks are never kept gathered: their rare rows gather them anew.
                if (gatherA || run)
                    gather(sourceA, aheadA, a.data());
                if (gatherB || run)
                    gather(sourceB, aheadB, b.data());
                int done = k0; // blocks
                if (pairs) {
                    done = std::min(k1, dw / 8);
                    CombinePairsSse2(a.data() + 64 * k0, a.data() + 64 * k0 + 32,
                                     b.data() + 64 * k0, b.data() + 64 * k0 + 32, 64,
                                     fxPixel.data() + i0, rows.fy, out + 3 * i0, done - k0);
                }
                for (int k = done; k < k1; ++k) {
                    const int n = std::min(8, dw - 8 * k);
                    const uint8_t* blockA = a.data() + 64 * k;
                    const uint8_t* blockB = b.data() + 64 * k;
                    CombineRowSse2(blockA, blockA + 32, blockB, blockB + 32, fx.data() + 24 * k,
                                   65536 - rows.fy, rows.fy + 1, out + 24 * k, 3 * n);
                }
                k0 = k1;
            }
        }
    });
#else
    to.ForEachBand(threads, [&](int first, int last) {
        const size_t n = size_t(dw) * 3;
        std::vector<uint8_t> a0(n + 1), a1(n + 1), b0(n + 1), b1(n + 1);
        int rowA = -1, rowB = -1; // source rows now gathered in a0/a1 and b0/b1
        for (int j = first; j < last; ++j) {
            const BilinearRows rows = BilinearRowsOf(j, steps.y, sh);
            const int nextSy = std::min(int(((j + 1) * steps.y) >> 16), sh - 1);
            const uchar* aheadA = src.constScanLine(nextSy);
            const uchar* aheadB = src.constScanLine(std::min(nextSy + 1, sh - 1));
            if (rows.a != rowA) {
                if (rows.a == rowB) {
                    a0.swap(b0);
                    a1.swap(b1);
                } else {
                    GatherRow(src.constScanLine(rows.a), aheadA, left.data(), right.data(),
                              a0.data(), a1.data(), dw, paired, wide);
                }
                rowA = rows.a;
                rowB = -1;
            }
            if (rows.b != rowB) {
                GatherRow(src.constScanLine(rows.b), aheadB, left.data(), right.data(), b0.data(),
                          b1.data(), dw, paired, wide);
                rowB = rows.b;
            }
            CombineRowBaseline(a0.data(), a1.data(), b0.data(), b1.data(), fx.data(),
                               65536 - rows.fy, rows.fy + 1, to.Row(j), int(n));
        }
    });
#endif
}

} // namespace

namespace {

// Rows of the resize into `to` from a 24-bit source, by the widest path the level allows.
void BilinearInto(const QImage& src, const BilinearTarget& to, int threads) {
    const int sw = src.width(), sh = src.height();
    const BilinearSteps steps{MulDiv(sw - 1, 65536, to.width), MulDiv(sh - 1, 65536, to.height)};
    const ResizeVectors level = ResizeVectorsInUse();
    if (level >= ResizeVectors::Avx512Vbmi && BilinearPermuted(src, to, steps, threads))
        return;
    if (level >= ResizeVectors::Sse41 && BilinearShuffled(src, to, steps, level, threads))
        return;
    BilinearGathered(src, to, steps, threads);
}

} // namespace

void BilinearResize(const QImage& source, QImage& destination, int threads) {
    const int sw = source.width(), sh = source.height();
    const int dw = destination.width(), dh = destination.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    const QImage src = ConvertedOrThrow(source, Bitmap24Format);
    EnsureFormat(destination, Bitmap24Format);
    if (sw == dw && sh == dh) {
        CopyRows(src, destination);
        return;
    }
    BilinearInto(src, {dw, dh, WritableBits(destination), destination.bytesPerLine(), 0, dh},
                 threads);
}

void BilinearResizeRows(const QImage& source, QSize size, int first, int last, uchar* out,
                        qsizetype stride) {
    const int sw = source.width(), sh = source.height();
    const int dw = size.width(), dh = size.height();
    first = std::max(first, 0);
    last = std::min(last, dh);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || first >= last)
        return;
    const QImage src = ConvertedOrThrow(source, Bitmap24Format);
    if (sw == dw && sh == dh) {
        for (int j = first; j < last; ++j)
            std::memcpy(out + (j - first) * stride, src.constScanLine(j), size_t(dw) * 3);
        return;
    }
    BilinearInto(src, {dw, dh, out, stride, first, last}, 1);
}
