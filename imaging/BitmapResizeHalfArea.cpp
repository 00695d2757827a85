// Area average to half size
//
// When every destination pixel covers source columns 2i, 2i + 1 and rows 2j, 2j + 1, the
// sums are formed with single-precision multiply-adds, across then down: six roundings
// of at most 2^-17 each (every partial sum is below 256). The defined sum rounds four times
// by as much, so the two differ by less than 10 x 2^-17 and round to the same byte unless
// the fast one lies within TieMargin of a half; those few are recomputed the defined way.
// TieMargin is 2^-13, some 1.6 times that bound: a wider margin only recomputes more.

#include "BitmapResizeArea.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The area average is defined as double products added to float sums one by one: a fused
// multiply-add would round once where the definition rounds twice.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace resize {

#ifdef QUVAR_X86_VECTORS
// GCC 12 takes the intrinsics' undefined pass-through operands for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

constexpr float TieMargin = 1.0f / 8192;

bool IsHalfLayout(const AreaAxis& axis, int sourceLength) {
    if (axis.taps != 2 || 2 * qsizetype(axis.first.size()) > sourceLength)
        return false;
    for (size_t i = 0; i < axis.first.size(); ++i)
        if (axis.first[i] != 2 * int(i))
            return false;
    return true;
}

// One channel of destination pixel i of a half-size row with the defined arithmetic, term by
// term: columns 2i and 2i + 1 of its two source rows, weighted by rows.weight + 2j and
// cols.weight + 2i. Not inlined, so that it keeps the baseline's separate multiply and add.
template <int Bytes>
__attribute__((noinline)) uint8_t DefinedHalfValue(const uint8_t* row0, const uint8_t* row1,
                                                   const float* rowWeight,
                                                   const float* columnWeight, int i, int channel) {
    float sum = 0.0f;
    const uint8_t* const row[2] = {row0, row1};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k) {
            const double w = double(rowWeight[r]) * double(columnWeight[k]);
            sum = float(double(sum) + w * double(row[r][(2 * i + k) * Bytes + channel]));
        }
    return uint8_t(RoundedByte(sum));
}

// Sixteen-bit lanes of 64 source bytes; at the end of a row, the bytes past `mask` read as 0.
QUVAR_AVX512 inline void LoadWords(const uint8_t* s, bool whole, uint64_t mask, __m512i& low,
                                   __m512i& high) {
    if (whole) {
        low = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        high = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
    } else {
        low = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(mask), s));
        high = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(mask >> 32), s + 32));
    }
}

QUVAR_AVX512 inline __m512 LowFloats(__m512i words) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(words)));
}

QUVAR_AVX512 inline __m512 HighFloats(__m512i words) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(words, 1)));
}

// The neighbours of a block's destination bytes as floats: left (a) and right (b) in rows
// 0 and 1, for the low and the high 16 bytes.
struct HalfBlockSource {
    __m512 a0[2], b0[2], a1[2], b1[2];
};

// A block is the destination pixels of one 64-byte source window: 10 of 3 bytes or 8 of 4.
// Lane e takes its left neighbour from source byte 2e - e % Bytes.
template <int Bytes> constexpr int HalfBlockPixels = Bytes == 3 ? 10 : 8;

template <int Bytes> constexpr int HalfBlockLeft(int e) {
    return e < HalfBlockPixels<Bytes> * Bytes ? 2 * e - e % Bytes : 0;
}

template <int Bytes> constexpr int HalfBlockRight(int e) {
    return e < HalfBlockPixels<Bytes> * Bytes ? HalfBlockLeft<Bytes>(e) + Bytes : 0;
}

// The sums of one block from its neighbours, stored at `out`, with the byte indices of the
// values near a tie added to `flagged`. at: the block's first destination byte;
// elements: its bytes; rowBytes: the destination row's.
template <int Bytes>
QUVAR_AVX512 inline __attribute__((always_inline)) void
HalfAreaBlock(const HalfBlockSource& s, const float* __restrict wc0, const float* __restrict wc1,
              __m512 weight0, __m512 weight1, uint8_t* __restrict out, int at, int elements,
              int rowBytes, int32_t* __restrict flagged, int& count) {
    const __m512 nearHalf = _mm512_set1_ps(0.5f - TieMargin);
    const __m512i magnitude = _mm512_set1_epi32(0x7fffffff);
    // The fourth byte of a 32-bit pixel is not a colour: 0xff, never recomputed.
    const __m128i fourth = Bytes == 4 ? _mm_set1_epi32(int(0xff000000u)) : _mm_setzero_si128();
    const uint32_t colours = Bytes == 4 ? 0x77777777u : 0xffffffffu;
    const __m512 wl0 = _mm512_loadu_ps(wc0 + at), wl1 = _mm512_loadu_ps(wc0 + at + 16);
    const __m512 wr0 = _mm512_loadu_ps(wc1 + at), wr1 = _mm512_loadu_ps(wc1 + at + 16);
    const __m512 top0 = _mm512_fmadd_ps(wr0, s.b0[0], _mm512_mul_ps(wl0, s.a0[0]));
    const __m512 top1 = _mm512_fmadd_ps(wr1, s.b0[1], _mm512_mul_ps(wl1, s.a0[1]));
    const __m512 bottom0 = _mm512_fmadd_ps(wr0, s.b1[0], _mm512_mul_ps(wl0, s.a1[0]));
    const __m512 bottom1 = _mm512_fmadd_ps(wr1, s.b1[1], _mm512_mul_ps(wl1, s.a1[1]));
    const __m512 sum0 = _mm512_fmadd_ps(weight1, bottom0, _mm512_mul_ps(weight0, top0));
    const __m512 sum1 = _mm512_fmadd_ps(weight1, bottom1, _mm512_mul_ps(weight0, top1));
    const __m512i q0 =
        _mm512_cvt_roundps_epi32(sum0, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i q1 =
        _mm512_cvt_roundps_epi32(sum1, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 off0 = _mm512_castsi512_ps(_mm512_and_si512(
        _mm512_castps_si512(_mm512_sub_ps(sum0, _mm512_cvtepi32_ps(q0))), magnitude));
    const __m512 off1 = _mm512_castsi512_ps(_mm512_and_si512(
        _mm512_castps_si512(_mm512_sub_ps(sum1, _mm512_cvtepi32_ps(q1))), magnitude));
    const uint32_t valid = elements >= 32 ? ~0u : (1u << elements) - 1;
    // One store of 32 bytes: the two past a block of 3-byte pixels are the next block's,
    // which it stores over them.
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_or_si128(_mm512_cvtusepi32_epi8(q0), fourth)),
        _mm_or_si128(_mm512_cvtusepi32_epi8(q1), fourth), 1);
    if (at + 32 <= rowBytes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), bytes);
    else
        _mm256_mask_storeu_epi8(out + at, __mmask32(valid), bytes);
    uint32_t ties = (uint32_t(_mm512_cmp_ps_mask(off0, nearHalf, _CMP_GE_OQ)) |
                     uint32_t(_mm512_cmp_ps_mask(off1, nearHalf, _CMP_GE_OQ)) << 16) &
                    valid & colours;
    while (ties) {
        flagged[count++] = at + __builtin_ctz(ties);
        ties &= ties - 1;
    }
}

// One destination row from source rows 2j and 2j + 1, Bytes per pixel on both sides. The
// byte indices of the values that need the defined arithmetic go to `flagged`; returns
// their count. wc0, wc1: the two column weights per destination byte, readable 32 past
// the row; sourceBytes: the bytes of a source row that may be read. The neighbours are
// moved as 16-bit words.
template <int Bytes>
QUVAR_AVX512 int HalfAreaRow(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                             float rowWeight0, float rowWeight1, const float* __restrict wc0,
                             const float* __restrict wc1, uint8_t* __restrict out, int width,
                             qsizetype sourceBytes, int32_t* __restrict flagged) {
    constexpr int Pixels = HalfBlockPixels<Bytes>;
    alignas(64) uint16_t leftIndex[32], rightIndex[32];
    for (int e = 0; e < 32; ++e) {
        leftIndex[e] = uint16_t(HalfBlockLeft<Bytes>(e));
        rightIndex[e] = uint16_t(HalfBlockRight<Bytes>(e));
    }
    const __m512i left = _mm512_load_si512(leftIndex), right = _mm512_load_si512(rightIndex);
    const __m512 weight0 = _mm512_set1_ps(rowWeight0), weight1 = _mm512_set1_ps(rowWeight1);
    int count = 0;
    for (int first = 0; first < width; first += Pixels) {
        const int elements = std::min(Pixels, width - first) * Bytes;
        const int at = first * Bytes;
        const bool whole = 2 * qsizetype(at) + 64 <= sourceBytes;
        const uint64_t mask =
            2 * elements >= 64 ? ~uint64_t(0) : (uint64_t(1) << (2 * elements)) - 1;
        // Fetching ahead keeps both source rows streaming in.
        _mm_prefetch(reinterpret_cast<const char*>(row0 + 2 * at + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + 2 * at + 2048), _MM_HINT_T0);
        HalfBlockSource s;
        __m512i low, high;
        LoadWords(row0 + 2 * at, whole, mask, low, high);
        const __m512i a0 = _mm512_permutex2var_epi16(low, left, high);
        const __m512i b0 = _mm512_permutex2var_epi16(low, right, high);
        LoadWords(row1 + 2 * at, whole, mask, low, high);
        const __m512i a1 = _mm512_permutex2var_epi16(low, left, high);
        const __m512i b1 = _mm512_permutex2var_epi16(low, right, high);
        s.a0[0] = LowFloats(a0), s.a0[1] = HighFloats(a0);
        s.b0[0] = LowFloats(b0), s.b0[1] = HighFloats(b0);
        s.a1[0] = LowFloats(a1), s.a1[1] = HighFloats(a1);
        s.b1[0] = LowFloats(b1), s.b1[1] = HighFloats(b1);
        HalfAreaBlock<Bytes>(s, wc0, wc1, weight0, weight1, out, at, elements, width * Bytes,
                             flagged, count);
    }
    return count;
}

// The bytes of `bytes` that `index` names in the low byte of each 32-bit lane, as floats.
QUVAR_AVX512_VBMI inline __attribute__((always_inline)) __m512 ByteLanes(__m512i index,
                                                                         __m512i bytes) {
    return _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi8(0x1111111111111111u, index, bytes));
}

// The same with byte permutes, which put every neighbour straight into its 32-bit lane.
template <int Bytes>
QUVAR_AVX512_VBMI int
HalfAreaRowVbmi(const uint8_t* __restrict row0, const uint8_t* __restrict row1, float rowWeight0,
                float rowWeight1, const float* __restrict wc0, const float* __restrict wc1,
                uint8_t* __restrict out, int width, qsizetype sourceBytes,
                int32_t* __restrict flagged) {
    constexpr int Pixels = HalfBlockPixels<Bytes>;
    // Per half of the block, the source byte of each lane's neighbour in its low byte.
    alignas(64) uint32_t leftIndex[2][16], rightIndex[2][16];
    for (int e = 0; e < 32; ++e) {
        leftIndex[e / 16][e % 16] = uint32_t(HalfBlockLeft<Bytes>(e));
        rightIndex[e / 16][e % 16] = uint32_t(HalfBlockRight<Bytes>(e));
    }
    const __m512i left[2] = {_mm512_load_si512(leftIndex[0]), _mm512_load_si512(leftIndex[1])};
    const __m512i right[2] = {_mm512_load_si512(rightIndex[0]), _mm512_load_si512(rightIndex[1])};
    const __m512 weight0 = _mm512_set1_ps(rowWeight0), weight1 = _mm512_set1_ps(rowWeight1);
    int count = 0;
    for (int first = 0; first < width; first += Pixels) {
        const int elements = std::min(Pixels, width - first) * Bytes;
        const int at = first * Bytes;
        _mm_prefetch(reinterpret_cast<const char*>(row0 + 2 * at + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + 2 * at + 2048), _MM_HINT_T0);
        __m512i s0, s1;
        if (2 * qsizetype(at) + 64 <= sourceBytes) {
            s0 = _mm512_loadu_si512(row0 + 2 * at);
            s1 = _mm512_loadu_si512(row1 + 2 * at);
        } else {
            // At the end of a row, the bytes past the block's read as 0.
            const __mmask64 mask =
                2 * elements >= 64 ? ~__mmask64(0) : (__mmask64(1) << (2 * elements)) - 1;
            s0 = _mm512_maskz_loadu_epi8(mask, row0 + 2 * at);
            s1 = _mm512_maskz_loadu_epi8(mask, row1 + 2 * at);
        }
        HalfBlockSource s;
        for (int h = 0; h < 2; ++h) {
            s.a0[h] = ByteLanes(left[h], s0);
            s.b0[h] = ByteLanes(right[h], s0);
            s.a1[h] = ByteLanes(left[h], s1);
            s.b1[h] = ByteLanes(right[h], s1);
        }
        HalfAreaBlock<Bytes>(s, wc0, wc1, weight0, weight1, out, at, elements, width * Bytes,
                             flagged, count);
    }
    return count;
}

// The AVX2 build of HalfAreaRow, with the same sums in the same order. A group is 8
// destination bytes, 4 in each 128-bit half; each half reads 16 source bytes from the left
// neighbour of its first byte, and a byte shuffle puts each neighbour into a 32-bit lane.
// For 3-byte pixels the shuffles repeat every 3 groups.
template <int Bytes> constexpr int HalfLeftByte(int e) {
    return 2 * e - e % Bytes;
}

template <int Bytes> struct HalfShuffles {
    static constexpr int Phases = Bytes == 3 ? 3 : 1;
    alignas(32) uint8_t left[Phases][32], right[Phases][32];
    HalfShuffles() {
        for (int p = 0; p < Phases; ++p)
            for (int h = 0; h < 2; ++h) {
                const int e0 = 8 * p + 4 * h;
                for (int t = 0; t < 4; ++t)
                    for (int k = 0; k < 4; ++k) {
                        const int at = HalfLeftByte<Bytes>(e0 + t) - HalfLeftByte<Bytes>(e0);
                        left[p][16 * h + 4 * t + k] = k == 0 ? uint8_t(at) : 0x80;
                        right[p][16 * h + 4 * t + k] = k == 0 ? uint8_t(at + Bytes) : 0x80;
                    }
            }
    }
};

// One group: the rounded sums in `q`, the lanes near a tie as the returned bits. base0 and
// base1 point at the 16-byte windows of the two halves, row 1 `rowOffset` bytes further.
QUVAR_AVX2 inline __attribute__((always_inline)) uint32_t
HalfAreaGroupAvx2(const uint8_t* base0, const uint8_t* base1, qsizetype rowOffset,
                  __m256i leftShuffle, __m256i rightShuffle, const float* wc0, const float* wc1,
                  __m256 weight0, __m256 weight1, __m256i& q) {
    const __m256i s0 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base1)), 1);
    const __m256i s1 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base0 + rowOffset))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base1 + rowOffset)), 1);
    const __m256 a0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s0, leftShuffle));
    const __m256 b0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s0, rightShuffle));
    const __m256 a1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s1, leftShuffle));
    const __m256 b1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s1, rightShuffle));
    const __m256 wl = _mm256_loadu_ps(wc0), wr = _mm256_loadu_ps(wc1);
    const __m256 top = _mm256_fmadd_ps(wr, b0, _mm256_mul_ps(wl, a0));
    const __m256 bottom = _mm256_fmadd_ps(wr, b1, _mm256_mul_ps(wl, a1));
    const __m256 sum = _mm256_fmadd_ps(weight1, bottom, _mm256_mul_ps(weight0, top));
    // The default rounding mode: to nearest, ties to even.
    q = _mm256_cvtps_epi32(sum);
    const __m256 off =
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(sum, _mm256_cvtepi32_ps(q)));
    return uint32_t(
        _mm256_movemask_ps(_mm256_cmp_ps(off, _mm256_set1_ps(0.5f - TieMargin), _CMP_GE_OQ)));
}

QUVAR_AVX2 inline __attribute__((always_inline)) __m256i Shuffle(const uint8_t* table) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// The 8 bytes of a group's sums (each 0 to 255).
QUVAR_AVX2 inline __attribute__((always_inline)) uint64_t GroupBytesAvx2(__m256i q) {
    const __m256i words = _mm256_packus_epi32(q, q);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return uint64_t(uint32_t(_mm256_cvtsi256_si32(bytes))) |
           uint64_t(uint32_t(_mm256_extract_epi32(bytes, 4))) << 32;
}

template <int Bytes>
QUVAR_AVX2 int HalfAreaRowAvx2(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                               float rowWeight0, float rowWeight1, const float* __restrict wc0,
                               const float* __restrict wc1, uint8_t* __restrict out, int width,
                               qsizetype sourceBytes, int32_t* __restrict flagged) {
    static const HalfShuffles<Bytes> shuffles;
    constexpr int Phases = HalfShuffles<Bytes>::Phases;
    // A period is the groups after which the window offsets repeat: 3 groups (24 bytes) of
    // 3-byte pixels, or 4 (32 bytes) of 4-byte pixels; its source is twice as long.
    constexpr int Groups = Bytes == 3 ? 3 : 4, Period = 8 * Groups;
    constexpr int LastWindow = HalfLeftByte<Bytes>(Period - 4) + 16;
    const __m256 weight0 = _mm256_set1_ps(rowWeight0), weight1 = _mm256_set1_ps(rowWeight1);
    __m256i left[Phases], right[Phases];
    for (int p = 0; p < Phases; ++p) {
        left[p] = Shuffle(shuffles.left[p]);
        right[p] = Shuffle(shuffles.right[p]);
    }
    // The fourth byte of a 32-bit pixel is not a colour: 0xff, never recomputed.
    const uint64_t fourth = Bytes == 4 ? 0xff000000ff000000u : 0;
    const __m256i fourths = _mm256_set1_epi64x(int64_t(fourth));
    const uint32_t colours = Bytes == 4 ? 0x77u : 0xffu;
    const int bytes = width * Bytes;
    const qsizetype rowOffset = row1 - row0;
    int count = 0, e = 0, phase = 0;
    for (; e + Period <= bytes && 2 * qsizetype(e) + LastWindow <= sourceBytes; e += Period) {
        const uint8_t* s = row0 + 2 * e;
        // Fetching ahead keeps both source rows streaming in.
        _mm_prefetch(reinterpret_cast<const char*>(s + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(s + rowOffset + 2048), _MM_HINT_T0);
        __m256i q[4] = {};
        uint32_t ties = 0;
        for (int g = 0; g < Groups; ++g) {
            const int p = g % Phases;
            ties |=
                (HalfAreaGroupAvx2(s + HalfLeftByte<Bytes>(8 * g),
                                   s + HalfLeftByte<Bytes>(8 * g + 4), rowOffset, left[p], right[p],
                                   wc0 + e + 8 * g, wc1 + e + 8 * g, weight0, weight1, q[g]) &
                 colours)
                << (8 * g);
        }
        const __m256i packed = _mm256_or_si256(PackedBytesAvx2(q[0], q[1], q[2], q[3]), fourths);
        if (Groups == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e), packed);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e + 16),
                             _mm256_extracti128_si256(packed, 1));
        }
        while (ties) {
            flagged[count++] = e + __builtin_ctz(ties);
            ties &= ties - 1;
        }
    }
    // The last groups, one at a time; those whose windows would pass the end of the source
    // row read a copy of the rows' ends with zeros after them. Only the row's bytes are
    // stored.
    for (; e + 8 <= bytes && HalfLeftByte<Bytes>(e + 4) + 16 <= sourceBytes; e += 8) {
        __m256i q;
        uint32_t ties = HalfAreaGroupAvx2(row0 + HalfLeftByte<Bytes>(e),
                                          row0 + HalfLeftByte<Bytes>(e + 4), rowOffset, left[phase],
                                          right[phase], wc0 + e, wc1 + e, weight0, weight1, q) &
                        colours;
        const uint64_t group = GroupBytesAvx2(q) | fourth;
        std::memcpy(out + e, &group, 8);
        while (ties) {
            flagged[count++] = e + __builtin_ctz(ties);
            ties &= ties - 1;
        }
        if (++phase == Phases)
            phase = 0;
    }
    if (e < bytes) {
        constexpr qsizetype Tail = 32;
        const qsizetype from = std::max<qsizetype>(0, sourceBytes - Tail);
        alignas(32) uint8_t ends[2][2 * Tail] = {};
        std::memcpy(ends[0], row0 + from, size_t(sourceBytes - from));
        std::memcpy(ends[1], row1 + from, size_t(sourceBytes - from));
        for (; e < bytes; e += 8) {
            const int base0 = HalfLeftByte<Bytes>(e), base1 = HalfLeftByte<Bytes>(e + 4);
            const int n = std::min(8, bytes - e);
            // The right-hand groups of wc0 and wc1 are padded for these reads.
            __m256i q;
            uint32_t ties = HalfAreaGroupAvx2(ends[0] + (base0 - from), ends[0] + (base1 - from),
                                              2 * Tail, left[phase], right[phase], wc0 + e, wc1 + e,
                                              weight0, weight1, q) &
                            colours & ((1u << n) - 1);
            const uint64_t group = GroupBytesAvx2(q) | fourth;
            std::memcpy(out + e, &group, size_t(n));
            while (ties) {
                flagged[count++] = e + __builtin_ctz(ties);
                ties &= ties - 1;
            }
            if (++phase == Phases)
                phase = 0;
        }
    }
    return count;
}

// The build for SSE2 (the baseline) and SSE4.1, without byte shuffles, which in 128 bits came
// out slower than this: the two source rows are first combined byte by byte into floats,
// V = w0 x row 0 + w1 x row 1, four source bytes to a vector; float shuffles then pick each
// destination byte's left and right neighbour out of those vectors, and D = wl x left +
// wr x right. Six roundings, not those of the other builds, but as close: with the defined
// sum's four, less than 10 x 2^-17 apart. Only taken when the weights do not allow the exact
// integer sums below.
inline __attribute__((always_inline)) void CombinedFloats(__m128i row0, __m128i row1, __m128 w0,
                                                          __m128 w1, __m128* v, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i words0[2] = {_mm_unpacklo_epi8(row0, zero), _mm_unpackhi_epi8(row0, zero)};
    const __m128i words1[2] = {_mm_unpacklo_epi8(row1, zero), _mm_unpackhi_epi8(row1, zero)};
    for (int k = 0; k < count; ++k) {
        const __m128i a = k % 2 ? _mm_unpackhi_epi16(words0[k / 2], zero)
                                : _mm_unpacklo_epi16(words0[k / 2], zero);
        const __m128i b = k % 2 ? _mm_unpackhi_epi16(words1[k / 2], zero)
                                : _mm_unpacklo_epi16(words1[k / 2], zero);
        v[k] = _mm_add_ps(_mm_mul_ps(w0, _mm_cvtepi32_ps(a)), _mm_mul_ps(w1, _mm_cvtepi32_ps(b)));
    }
}

// The left and right neighbours of the destination bytes of one period: 12 bytes (3
// vectors) from the 24 source bytes in v[0..5] for 3-byte pixels, 16 bytes (4 vectors) from
// the 32 in v[0..7] for 4-byte ones.
template <int Bytes>
inline __attribute__((always_inline)) void HalfNeighbours(const __m128* v, __m128* left,
                                                          __m128* right) {
    if constexpr (Bytes == 4) {
        for (int g = 0; g < 4; ++g) {
            left[g] = v[2 * g];
            right[g] = v[2 * g + 1];
        }
    } else {
        // Left neighbours are source bytes 0 1 2 6 | 7 8 12 13 | 14 18 19 20, right ones 3
        // further.
        __m128 t = _mm_shuffle_ps(v[0], v[1], _MM_SHUFFLE(2, 2, 2, 2));
        left[0] = _mm_shuffle_ps(v[0], t, _MM_SHUFFLE(2, 0, 1, 0));
        __m128 t1 = _mm_shuffle_ps(v[0], v[1], _MM_SHUFFLE(0, 0, 3, 3));
        __m128 t2 = _mm_shuffle_ps(v[1], v[2], _MM_SHUFFLE(1, 1, 1, 1));
        right[0] = _mm_shuffle_ps(t1, t2, _MM_SHUFFLE(2, 0, 2, 0));
        t = _mm_shuffle_ps(v[1], v[2], _MM_SHUFFLE(0, 0, 3, 3));
        left[1] = _mm_shuffle_ps(t, v[3], _MM_SHUFFLE(1, 0, 2, 0));
        t = _mm_shuffle_ps(v[3], v[4], _MM_SHUFFLE(0, 0, 3, 3));
        right[1] = _mm_shuffle_ps(v[2], t, _MM_SHUFFLE(2, 0, 3, 2));
        t1 = _mm_shuffle_ps(v[3], v[4], _MM_SHUFFLE(2, 2, 2, 2));
        t2 = _mm_shuffle_ps(v[4], v[5], _MM_SHUFFLE(0, 0, 3, 3));
        left[2] = _mm_shuffle_ps(t1, t2, _MM_SHUFFLE(2, 0, 2, 0));
        t = _mm_shuffle_ps(v[4], v[5], _MM_SHUFFLE(1, 1, 1, 1));
        right[2] = _mm_shuffle_ps(t, v[5], _MM_SHUFFLE(3, 2, 2, 0));
    }
}

template <int Bytes>
int HalfAreaRowSse2(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                    float rowWeight0, float rowWeight1, const float* __restrict wc0,
                    const float* __restrict wc1, uint8_t* __restrict out, int width,
                    qsizetype sourceBytes, int32_t* __restrict flagged) {
    constexpr int Groups = Bytes == 3 ? 3 : 4, Period = 4 * Groups;
    const __m128 w0 = _mm_set1_ps(rowWeight0), w1 = _mm_set1_ps(rowWeight1);
    const __m128 nearHalf = _mm_set1_ps(0.5f - TieMargin);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128i fourths = _mm_set1_epi32(Bytes == 4 ? int(0xff000000u) : 0);
    const uint32_t colours = Bytes == 4 ? 0x777u : 0xfffu;
    const int bytes = width * Bytes;
    int count = 0, e = 0;
    for (; e + Period <= bytes && 2 * qsizetype(e) + 2 * Period <= sourceBytes; e += Period) {
        const uint8_t* s0 = row0 + 2 * e;
        const uint8_t* s1 = row1 + 2 * e;
        _mm_prefetch(reinterpret_cast<const char*>(s0 + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(s1 + 2048), _MM_HINT_T0);
        __m128 v[8];
        CombinedFloats(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1)), w0, w1, v, 4);
        if constexpr (Bytes == 4)
            CombinedFloats(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 16)), w0, w1,
                           v + 4, 4);
        else
            CombinedFloats(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0 + 16)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1 + 16)), w0, w1,
                           v + 4, 2);
        __m128 left[4], right[4];
        HalfNeighbours<Bytes>(v, left, right);
        __m128i q[4] = {}, near[4] = {};
        for (int g = 0; g < Groups; ++g) {
            const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(wc0 + e + 4 * g), left[g]),
                                          _mm_mul_ps(_mm_loadu_ps(wc1 + e + 4 * g), right[g]));
            // The default rounding mode: to nearest, ties to even.
            q[g] = _mm_cvtps_epi32(sum);
            const __m128 off = _mm_andnot_ps(sign, _mm_sub_ps(sum, _mm_cvtepi32_ps(q[g])));
            near[g] = _mm_castps_si128(_mm_cmpge_ps(off, nearHalf));
        }
        // Every sum lies in 0 to 255: the signed packs keep it, as they keep the masks.
        const __m128i packed = _mm_or_si128(
            _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])), fourths);
        uint32_t ties = uint32_t(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_packs_epi32(near[0], near[1]), _mm_packs_epi32(near[2], near[3]))));
        if constexpr (Bytes == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), packed);
        } else {
            alignas(16) uint8_t group[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(group), packed);
            std::memcpy(out + e, group, Period);
        }
        ties &= colours;
        while (ties) {
            flagged[count++] = e + __builtin_ctz(ties);
            ties &= ties - 1;
        }
    }
    // The last bytes, whose sources pass the end of a period's reads: the defined way.
    for (; e < bytes; ++e) {
        if (Bytes == 4 && e % 4 == 3)
            out[e] = 0xff;
        else
            flagged[count++] = e;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Exact integer sums for SSE2 and SSE4.1
//
// At half size the weights along each axis are 1/2 and 1/2 - e, with e (about 0.001) a
// multiple of 2^-24. In units of 2^-25 the exact sum of a 2 x 2 block plus one half is then
//   (S/4 + 1/2) 2^25 - Ec (p01 + p11) - Er (p10 + p11) + Ec Er p11 / 2^23,
// S the block's sum, Ec and Er the e of the column and of the row times 2^24, so integer
// multiply-adds of 16-bit words give its floor, the rounded byte. The last term lies in 0 to
// Tmax units, and the defined float sum within DefinedError units of the exact one (four
// roundings of at most 2^-17 each): a block whose rounding those could change is flagged and
// recomputed the defined way, every other one rounds as the definition does.

constexpr int32_t DefinedError = 1100; // 4 x 2^-17 = 1024 units, and the double roundings
constexpr int32_t Unit = 1 << 25;      // one byte value

// Per destination byte, Ec of its column; per row, Er. The sum is taken at the top of its
// possible range, `window` (Tmax + DefinedError) above the computed one: it is undecided
// when it lies at most `band` (Tmax + 2 DefinedError) above a whole Unit.
struct ExactHalfWeights {
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
    int32_t window = 0, band = 0;
    // The same for 16-bit multiplies (ExactHalfWords): 2 Ec per destination byte, and the
    // top and band in steps of 2^11 units.
    std::vector<uint16_t> columns2;
    // 2 Ec per destination pixel, for ExactHalfRow3Sorted.
    std::vector<uint16_t> columns2Pixels;
    int16_t top = 0, undecidedBelow = 0;
};

// The weights' e in units of 2^-24, or -1 when the pair is not 1/2 and 1/2 - e with such an e.
int32_t HalfWeightUnits(float first, float second) {
    if (first != 0.5f)
        return -1;
    const double units = (0.5 - double(second)) * 16777216.0;
    if (units < 0 || units > 32767 || units != double(int32_t(units)))
        return -1;
    return int32_t(units);
}

// False when the weights do not allow the integer sums (never for the sizes a half-size
// layout has, but the bounds are checked rather than assumed).
bool ExactHalfWeightsOf(const AreaAxis& cols, const AreaAxis& rows, int bytes,
                        ExactHalfWeights& exact) {
    const size_t width = cols.first.size(), height = rows.first.size();
    exact.columns.assign(width * size_t(bytes) + 16, 0);
    exact.rows.resize(height);
    int64_t maxColumn = 0, maxRow = 0;
    for (size_t i = 0; i < width; ++i) {
        const int32_t e = HalfWeightUnits(cols.weight[2 * i], cols.weight[2 * i + 1]);
        if (e < 0)
            return false;
        maxColumn = std::max<int64_t>(maxColumn, e);
        for (int k = 0; k < bytes; ++k)
            exact.columns[i * size_t(bytes) + size_t(k)] = e;
    }
    for (size_t j = 0; j < height; ++j) {
        const int32_t e = HalfWeightUnits(rows.weight[2 * j], rows.weight[2 * j + 1]);
        if (e < 0)
            return false;
        maxRow = std::max<int64_t>(maxRow, e);
        exact.rows[j] = e;
    }
    const int64_t tmax = (maxColumn * maxRow * 255 + (int64_t(1) << 23) - 1) >> 23;
    exact.window = int32_t(tmax + DefinedError);
    exact.band = int32_t(tmax + 2 * DefinedError);
    exact.columns2.resize(exact.columns.size());
    for (size_t e = 0; e < exact.columns.size(); ++e)
        exact.columns2[e] = uint16_t(2 * exact.columns[e]);
    exact.columns2Pixels.assign(width + 8, 0);
    for (size_t i = 0; i < width; ++i)
        exact.columns2Pixels[i] = exact.columns2[i * size_t(bytes)];
    exact.top = int16_t((1 << 13) + exact.window / 2048 + 1);
    // 2 x 2047 left out by the multiplies, 2048 by the window's rounding.
    exact.undecidedBelow = int16_t((6142 + exact.band) / 2048 + 1);
    // The window is a 16-bit word of the sums below, which flag all within 2^14 above a Unit.
    return exact.window < 32768 && exact.band < (1 << 14);
}

// One byte the same way, for the ends of rows: its value, or -1 when undecided.
inline int ExactHalfByte(int p00, int p01, int p10, int p11, int32_t ec, int32_t er,
                         const ExactHalfWeights& exact) {
    const int32_t s = p00 + p01 + p10 + p11;
    const int32_t y =
        (s & 3) * (Unit / 4) + Unit / 2 + exact.window - (ec * (p01 + p11) + er * (p10 + p11));
    return (y & (Unit - 1)) <= exact.band ? -1 : (s >> 2) + (y >> 25);
}

// Eight bytes in 16-bit lanes: s the block sums, a = p01 + p11, b = p10 + p11; ec2 the
// column's 2 Ec per lane, er2 the row's 2 Er, `top` the top of the sum's range less the block
// sum's quarters, in steps of 2^11 units.
// Sixteen-bit multiplies give Ec a / 2^11 and Er b / 2^11 less their fractions; what the two
// leave out, and the rounding of the window, widen the undecided band to the lowest
// `undecidedBelow` of a Unit's 2^14 steps of 2^11 units.
inline __attribute__((always_inline)) __m128i ExactHalfWords(__m128i s, __m128i a, __m128i b,
                                                             __m128i ec2, __m128i er2, __m128i top,
                                                             __m128i undecidedBelow,
                                                             __m128i& undecided) {
    const __m128i x = _mm_add_epi16(_mm_mulhi_epu16(_mm_slli_epi16(a, 4), ec2),
                                    _mm_mulhi_epu16(_mm_slli_epi16(b, 4), er2));
    const __m128i y = _mm_sub_epi16(
        _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(s, _mm_set1_epi16(3)), 12), top), x);
    undecided = _mm_cmpgt_epi16(undecidedBelow, _mm_and_si128(y, _mm_set1_epi16(0x3fff)));
    return _mm_add_epi16(_mm_srli_epi16(s, 2), _mm_srai_epi16(y, 14));
}

// The bytes from `e` on with ExactHalfByte; the undecided ones go to `flagged`.
template <int Bytes>
int ExactHalfTail(const uint8_t* row0, const uint8_t* row1, const int32_t* ec, int32_t er,
                  const ExactHalfWeights& exact, uint8_t* out, int e, int bytes, int32_t* flagged,
                  int count) {
    for (; e < bytes; ++e) {
        if (Bytes == 4 && e % 4 == 3) {
            out[e] = 0xff;
            continue;
        }
        const int at = 2 * e - e % Bytes;
        const int value =
            ExactHalfByte(row0[at], row0[at + Bytes], row1[at], row1[at + Bytes], ec[e], er, exact);
        if (value < 0)
            flagged[count++] = e;
        else
            out[e] = uint8_t(value);
    }
    return count;
}

inline void AddFlagged(uint32_t ties, int e, int32_t* flagged, int& count) {
    while (ties) {
        flagged[count++] = e + __builtin_ctz(ties);
        ties &= ties - 1;
    }
}

// 32-bit pixels, SSE2: a destination pixel's two source pixels are the halves of 8 bytes.
int ExactHalfRow4(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                  const int32_t* __restrict ec, int32_t er, const ExactHalfWeights& exact,
                  const uint16_t* __restrict ec2, uint8_t* __restrict out, int width,
                  qsizetype sourceBytes, int32_t* __restrict flagged) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i er2 = _mm_set1_epi16(int16_t(2 * er));
    const __m128i top = _mm_set1_epi16(exact.top);
    const __m128i undecidedBelow = _mm_set1_epi16(exact.undecidedBelow);
    const __m128i fourths = _mm_set1_epi32(int(0xff000000u));
    const int bytes = width * 4;
    int count = 0, e = 0;
    for (; e + 8 <= bytes && 2 * qsizetype(e) + 16 <= sourceBytes; e += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(row0 + 2 * e + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + 2 * e + 2048), _MM_HINT_T0);
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 2 * e));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 2 * e));
        const __m128i low0 = _mm_unpacklo_epi8(s0, zero), high0 = _mm_unpackhi_epi8(s0, zero);
        const __m128i low1 = _mm_unpacklo_epi8(s1, zero), high1 = _mm_unpackhi_epi8(s1, zero);
        const __m128i p00 = _mm_unpacklo_epi64(low0, high0), p01 = _mm_unpackhi_epi64(low0, high0);
        const __m128i p10 = _mm_unpacklo_epi64(low1, high1), p11 = _mm_unpackhi_epi64(low1, high1);
        const __m128i a = _mm_add_epi16(p01, p11), b = _mm_add_epi16(p10, p11);
        const __m128i s = _mm_add_epi16(_mm_add_epi16(p00, p01), b);
        __m128i undecided;
        const __m128i words =
            ExactHalfWords(s, a, b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ec2 + e)), er2,
                           top, undecidedBelow, undecided);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e),
                         _mm_or_si128(_mm_packus_epi16(words, words), fourths));
        AddFlagged(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(undecided, undecided))) & 0x77u, e,
                   flagged, count);
    }
    return ExactHalfTail<4>(row0, row1, ec, er, exact, out, e, bytes, flagged, count);
}

// The byte shuffles of ExactHalfRow3Sse41 for the three groups of a period.
struct ExactHalfShuffles {
    alignas(16) uint8_t order[3][16];
    ExactHalfShuffles() {
        for (int p = 0; p < 3; ++p)
            for (int half = 0; half < 2; ++half) {
                const int e0 = 8 * p + 4 * half;
                for (int t = 0; t < 4; ++t) {
                    order[p][8 * half + 2 * t] =
                        uint8_t(8 * half + HalfLeftByte<3>(e0 + t) - HalfLeftByte<3>(e0));
                    order[p][8 * half + 2 * t + 1] = 0x80;
                }
            }
    }
};

// Without byte shuffles (SSE2), the same neighbours in three steps: each half keeps the
// bytes of its window that are neighbours already and takes the others from 3 bytes on,
// where every later neighbour lies; the first four bytes of both halves then become words.
struct ExactHalfKeeps {
    alignas(16) uint8_t keep[3][16];
    ExactHalfKeeps() {
        for (int p = 0; p < 3; ++p)
            for (int half = 0; half < 2; ++half) {
                const int e0 = 8 * p + 4 * half;
                for (int t = 0; t < 8; ++t)
                    keep[p][8 * half + t] =
                        t < 4 && HalfLeftByte<3>(e0 + t) - HalfLeftByte<3>(e0) == t ? 0xff : 0;
            }
    }
};

inline __attribute__((always_inline)) __m128i TwoWindows(const uint8_t* first,
                                                         const uint8_t* second) {
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first))),
                     reinterpret_cast<const double*>(second)));
}

inline __attribute__((always_inline)) __m128i KeptWords(__m128i windows, __m128i keep) {
    const __m128i kept = _mm_or_si128(_mm_and_si128(windows, keep),
                                      _mm_andnot_si128(keep, _mm_srli_epi64(windows, 24)));
    return _mm_unpacklo_epi8(_mm_shuffle_epi32(kept, _MM_SHUFFLE(3, 1, 2, 0)), _mm_setzero_si128());
}

// 24-bit pixels: eight destination bytes at a time in 16-bit lanes. Each half of four reads 8
// source bytes from its first left neighbour, and 8 from 3 bytes further for the right ones;
// a byte shuffle (or KeptWords) widens the neighbours into the lanes. The shuffles repeat
// every three groups.
int ExactHalfRow3Windows(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                         const int32_t* __restrict ec, int32_t er, const ExactHalfWeights& exact,
                         const uint16_t* __restrict ec2, uint8_t* __restrict out, int width,
                         qsizetype sourceBytes, int32_t* __restrict flagged, int e = 0,
                         int count = 0) {
    static const ExactHalfKeeps keeps;
    const __m128i er2 = _mm_set1_epi16(int16_t(2 * er));
    const __m128i top = _mm_set1_epi16(exact.top);
    const __m128i undecidedBelow = _mm_set1_epi16(exact.undecidedBelow);
    const int bytes = width * 3;
    // Three groups, one period of the shuffles, at a time.
    for (; e + 24 <= bytes && HalfLeftByte<3>(e + 20) + 11 <= sourceBytes; e += 24) {
        _mm_prefetch(reinterpret_cast<const char*>(row0 + 2 * e + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + 2 * e + 2048), _MM_HINT_T0);
        __m128i words[3], undecided[3];
        for (int g = 0; g < 3; ++g) {
            // e is a multiple of 3: its left neighbour is byte 2 e.
            const int at = e + 8 * g;
            const int l0 = 2 * e + HalfLeftByte<3>(8 * g), l1 = 2 * e + HalfLeftByte<3>(8 * g + 4);
            const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(keeps.keep[g]));
            const __m128i w00 = TwoWindows(row0 + l0, row0 + l1);
            const __m128i w01 = TwoWindows(row0 + l0 + 3, row0 + l1 + 3);
            const __m128i w10 = TwoWindows(row1 + l0, row1 + l1);
            const __m128i w11 = TwoWindows(row1 + l0 + 3, row1 + l1 + 3);
            const __m128i p00 = KeptWords(w00, order), p01 = KeptWords(w01, order);
            const __m128i p10 = KeptWords(w10, order), p11 = KeptWords(w11, order);
            const __m128i a = _mm_add_epi16(p01, p11), b = _mm_add_epi16(p10, p11);
            const __m128i s = _mm_add_epi16(_mm_add_epi16(p00, p01), b);
            words[g] =
                ExactHalfWords(s, a, b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ec2 + at)),
                               er2, top, undecidedBelow, undecided[g]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi16(words[0], words[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e + 16),
                         _mm_packus_epi16(words[2], words[2]));
        const uint32_t ties =
            uint32_t(_mm_movemask_epi8(_mm_packs_epi16(undecided[0], undecided[1]))) |
            uint32_t(_mm_movemask_epi8(_mm_packs_epi16(undecided[2], undecided[2])) & 0xff) << 16;
        if (ties)
            AddFlagged(ties, e, flagged, count);
    }
    return ExactHalfTail<3>(row0, row1, ec, er, exact, out, e, bytes, flagged, count);
}

// The same as ExactHalfRow3Windows, sixteen destination pixels at a time: the 96 bytes of
// their neighbours in each source row are sorted by colour (SortedByColour), so that a vector
// holds one colour of eight pixels, their left neighbours in the low bytes of its 16-bit
// lanes and their right ones in the high bytes; ec2Pixels holds 2 Ec per pixel.
int ExactHalfRow3Sorted(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                        const int32_t* __restrict ec, int32_t er, const ExactHalfWeights& exact,
                        const uint16_t* __restrict ec2, uint8_t* __restrict out, int width,
                        qsizetype sourceBytes, int32_t* __restrict flagged) {
    const uint16_t* __restrict ec2Pixels = exact.columns2Pixels.data();
    const __m128i er2 = _mm_set1_epi16(int16_t(2 * er));
    const __m128i top = _mm_set1_epi16(exact.top);
    const __m128i undecidedBelow = _mm_set1_epi16(exact.undecidedBelow);
    const __m128i lowBytes = _mm_set1_epi16(0xff);
    const int bytes = width * 3;
    const qsizetype rowOffset = row1 - row0;
    int count = 0, e = 0;
    // Stores reach 2 bytes past a unit's 48: a pixel must follow, written later.
    for (; e + 48 < bytes && 2 * qsizetype(e) + 96 <= sourceBytes; e += 48) {
        // Fetching ahead keeps both source rows streaming in, and near their end the start of
        // the next two (a prefetch never faults); the destination's lines too, which a store
        // would otherwise wait for.
        const uint8_t* ahead0 = row0 + 2 * e + 2048;
        if (2 * e + 2048 >= rowOffset)
            ahead0 = row1 + rowOffset + (2 * e + 2048 - rowOffset);
        _mm_prefetch(reinterpret_cast<const char*>(out + e + 1024), _MM_HINT_T0);
        for (int line = 0; line < 2; ++line) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead0 + 64 * line), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead0 + rowOffset + 64 * line),
                         _MM_HINT_T0);
        }
        __m128i sorted0[6], sorted1[6];
        SortedByColour(row0 + 2 * e, sorted0);
        SortedByColour(row1 + 2 * e, sorted1);
        for (int half = 0; half < 2; ++half) {
            const int at = e + 24 * half;
            const __m128i ec2Eight =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ec2Pixels + at / 3));
            __m128i words[3], undecided[3];
            for (int c = 0; c < 3; ++c) {
                const __m128i pairs0 = sorted0[2 * c + half], pairs1 = sorted1[2 * c + half];
                const __m128i p00 = _mm_and_si128(pairs0, lowBytes),
                              p01 = _mm_srli_epi16(pairs0, 8);
                const __m128i p10 = _mm_and_si128(pairs1, lowBytes),
                              p11 = _mm_srli_epi16(pairs1, 8);
                const __m128i a = _mm_add_epi16(p01, p11), b = _mm_add_epi16(p10, p11);
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(p00, p01), b);
                words[c] =
                    ExactHalfWords(sum, a, b, ec2Eight, er2, top, undecidedBelow, undecided[c]);
            }
            StoreColourWords(words, out + at);
            for (int c = 0; c < 3; ++c) {
                uint32_t ties = uint32_t(_mm_movemask_epi8(
                                    _mm_packs_epi16(undecided[c], _mm_setzero_si128()))) &
                                0xffu;
                while (ties) {
                    flagged[count++] = at + 3 * __builtin_ctz(ties) + c;
                    ties &= ties - 1;
                }
            }
        }
    }
    return ExactHalfRow3Windows(row0, row1, ec, er, exact, ec2, out, width, sourceBytes, flagged, e,
                                count);
}

// The same with byte shuffles (SSE4.1).
QUVAR_SSE41 int ExactHalfRow3Sse41(const uint8_t* __restrict row0, const uint8_t* __restrict row1,
                                   const int32_t* __restrict ec, int32_t er,
                                   const ExactHalfWeights& exact, const uint16_t* __restrict ec2,
                                   uint8_t* __restrict out, int width, qsizetype sourceBytes,
                                   int32_t* __restrict flagged) {
    static const ExactHalfShuffles shuffles;
    const __m128i er2 = _mm_set1_epi16(int16_t(2 * er));
    const __m128i top = _mm_set1_epi16(exact.top);
    const __m128i undecidedBelow = _mm_set1_epi16(exact.undecidedBelow);
    const int bytes = width * 3;
    int count = 0, e = 0;
    // Three groups, one period of the shuffles, at a time.
    for (; e + 24 <= bytes && HalfLeftByte<3>(e + 20) + 11 <= sourceBytes; e += 24) {
        _mm_prefetch(reinterpret_cast<const char*>(row0 + 2 * e + 2048), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row1 + 2 * e + 2048), _MM_HINT_T0);
        __m128i words[3], undecided[3];
        for (int g = 0; g < 3; ++g) {
            // e is a multiple of 3: its left neighbour is byte 2 e.
            const int at = e + 8 * g;
            const int l0 = 2 * e + HalfLeftByte<3>(8 * g), l1 = 2 * e + HalfLeftByte<3>(8 * g + 4);
            const __m128i order =
                _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.order[g]));
            const __m128i w00 = TwoWindows(row0 + l0, row0 + l1);
            const __m128i w01 = TwoWindows(row0 + l0 + 3, row0 + l1 + 3);
            const __m128i w10 = TwoWindows(row1 + l0, row1 + l1);
            const __m128i w11 = TwoWindows(row1 + l0 + 3, row1 + l1 + 3);
            const __m128i p00 = _mm_shuffle_epi8(w00, order), p01 = _mm_shuffle_epi8(w01, order);
            const __m128i p10 = _mm_shuffle_epi8(w10, order), p11 = _mm_shuffle_epi8(w11, order);
            const __m128i a = _mm_add_epi16(p01, p11), b = _mm_add_epi16(p10, p11);
            const __m128i s = _mm_add_epi16(_mm_add_epi16(p00, p01), b);
            words[g] =
                ExactHalfWords(s, a, b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ec2 + at)),
                               er2, top, undecidedBelow, undecided[g]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi16(words[0], words[1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + e + 16),
                         _mm_packus_epi16(words[2], words[2]));
        const uint32_t ties =
            uint32_t(_mm_movemask_epi8(_mm_packs_epi16(undecided[0], undecided[1]))) |
            uint32_t(_mm_movemask_epi8(_mm_packs_epi16(undecided[2], undecided[2])) & 0xff) << 16;
        if (ties)
            AddFlagged(ties, e, flagged, count);
    }
    return ExactHalfTail<3>(row0, row1, ec, er, exact, out, e, bytes, flagged, count);
}

template <int Bytes>
void HalfAreaRows(const QImage& source, uchar* out, qsizetype stride, int width,
                  const AreaAxis& cols, const AreaAxis& rows, const std::vector<float>& wc0,
                  const std::vector<float>& wc1, const ExactHalfWeights* exact, ResizeVectors level,
                  int first, int last) {
    std::vector<int32_t> flagged(size_t(width) * Bytes);
    const auto exactRow = Bytes == 4                      ? ExactHalfRow4
                          : level >= ResizeVectors::Sse41 ? ExactHalfRow3Sse41
                                                          : ExactHalfRow3Sorted;
    const auto row = level >= ResizeVectors::Avx512Vbmi ? HalfAreaRowVbmi<Bytes>
                     : level >= ResizeVectors::Avx512   ? HalfAreaRow<Bytes>
                     : level >= ResizeVectors::Avx2     ? HalfAreaRowAvx2<Bytes>
                                                        : HalfAreaRowSse2<Bytes>;
    for (int j = first; j < last; ++j) {
        uchar* line = out + j * stride;
        const uint8_t* row0 = source.constScanLine(2 * j);
        const uint8_t* row1 = source.constScanLine(2 * j + 1);
        const qsizetype sourceBytes = qsizetype(source.width()) * Bytes;
        const int count =
            exact ? exactRow(row0, row1, exact->columns.data(), exact->rows[size_t(j)], *exact,
                             exact->columns2.data(), line, width, sourceBytes, flagged.data())
                  : row(row0, row1, rows.weight[2 * j], rows.weight[2 * j + 1], wc0.data(),
                        wc1.data(), line, width, sourceBytes, flagged.data());
        for (int n = 0; n < count; ++n) {
            const int e = flagged[n];
            line[e] =
                DefinedHalfValue<Bytes>(row0, row1, rows.weight.data() + 2 * j,
                                        cols.weight.data() + 2 * (e / Bytes), e / Bytes, e % Bytes);
        }
    }
}

} // namespace

// The half-size resize when the level has a vector build for it; false otherwise.
bool HalfAreaAverage(const QImage& source, QImage& destination, uchar* out, const AreaAxis& cols,
                     const AreaAxis& rows, int threads, ResizeVectors level) {
    const int bytes = source.depth() / 8;
    if (destination.depth() != source.depth() || !IsHalfLayout(cols, source.width()) ||
        !IsHalfLayout(rows, source.height()))
        return false;
    const int width = destination.width();
    // Column weights per destination byte, padded for the last block's full-width reads.
    std::vector<float> wc0(size_t(width) * bytes + 32), wc1(wc0.size());
    for (int i = 0; i < width; ++i)
        for (int k = 0; k < bytes; ++k) {
            wc0[size_t(i) * bytes + k] = cols.weight[2 * size_t(i)];
            wc1[size_t(i) * bytes + k] = cols.weight[2 * size_t(i) + 1];
        }
    // Below AVX2 the integer sums are the faster build.
    ExactHalfWeights exactWeights;
    const ExactHalfWeights* exact =
        level < ResizeVectors::Avx2 && ExactHalfWeightsOf(cols, rows, bytes, exactWeights)
            ? &exactWeights
            : nullptr;
    const qsizetype stride = destination.bytesPerLine();
    ForEachRowBand(destination.height(), int64_t(width) * destination.height() * 4, threads,
                   [&](int first, int last) {
                       if (bytes == 3)
                           HalfAreaRows<3>(source, out, stride, width, cols, rows, wc0, wc1, exact,
                                           level, first, last);
                       else
                           HalfAreaRows<4>(source, out, stride, width, cols, rows, wc0, wc1, exact,
                                           level, first, last);
                   });
    return true;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
bool HalfAreaAverage(const QImage&, QImage&, uchar*, const AreaAxis&, const AreaAxis&, int,
                     ResizeVectors) {
    return false;
}
#endif

} // namespace resize
