// Area-averaging resize: every destination pixel the weighted sum of the source pixels
// under it, row by row and tap by tap.

#include "BitmapResize.h"

#include "Bitmap.h"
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

using namespace resize;

namespace resize {

AreaAxis AreaSpans(int sourceLength, int destinationLength) {
    const float step = float(sourceLength) / float(destinationLength);
    const float span = 0.999f * step;
    const float end = float(sourceLength);
    AreaAxis axis;
    axis.first.resize(destinationLength);
    std::vector<int32_t> last(destinationLength);
    std::vector<float> lo(destinationLength), hi(destinationLength);
    for (int i = 0; i < destinationLength; ++i) {
        const float a = float(i) * step;
        // The float ends drift past the last source pixel at large sizes: clamp them.
        const float b = std::min(a + span, end);
        const int l = std::min(int(a), sourceLength - 1);
        const int r = std::min(int(b), sourceLength - 1);
        axis.first[i] = std::min(l, r);
        last[i] = r;
        lo[i] = a;
        hi[i] = b;
        axis.taps = std::max(axis.taps, r - axis.first[i] + 1);
    }
    axis.weight.assign(size_t(destinationLength) * axis.taps, 0.0f);
    for (int i = 0; i < destinationLength; ++i) {
        const int l = axis.first[i];
        for (int c = l; c <= last[i]; ++c) {
            float w = 1.0f;
            if (c == l)
                w = 1.0f - (lo[i] - float(l));
            if (c == last[i])
                w = w - (float(last[i] + 1) - hi[i]);
            axis.weight[size_t(i) * axis.taps + (c - l)] = std::max(w, 0.0f) / step;
        }
    }
    return axis;
}

} // namespace resize

namespace {

template <int DestinationBytes>
void StoreRow(const uint32_t* __restrict word, uchar* __restrict line, int width) {
    if constexpr (DestinationBytes == 4) {
        std::memcpy(line, word, size_t(width) * 4);
    } else {
        // Overlapping 4-byte stores, each next one overwriting the spare byte; the last
        // pixel is stored as 3 bytes so as not to pass the row.
        for (int i = 0; i + 1 < width; ++i)
            std::memcpy(line + 3 * i, &word[i], 4);
        std::memcpy(line + 3 * (width - 1), &word[width - 1], 3);
    }
}

// Planar tables per column tap, shared by all rows: byte offset into a source row and
// weight, per destination pixel, and how many leading offsets may be read as words.
#ifndef QUVAR_X86_VECTORS
// Without vector instructions: the sums of a row, tap by tap, the defined way.

// Adds one tap (one source row, one column offset) to the sums of every destination
// pixel of a row. Each term is a double product added to a float sum; the lanes are
// destination pixels, so the order of terms within a pixel is the plain one.
QUVAR_INLINE_BODY void AccumulateTapBody(double rowWeight, const double* __restrict columnWeight,
                                         const uint32_t* __restrict pixel,
                                         float* __restrict sumBlue, float* __restrict sumGreen,
                                         float* __restrict sumRed, int width) {
    for (int i = 0; i < width; ++i) {
        const double w = rowWeight * columnWeight[i];
        const uint32_t p = pixel[i];
        sumBlue[i] = float(double(sumBlue[i]) + w * double(p & 0xff));
        sumGreen[i] = float(double(sumGreen[i]) + w * double((p >> 8) & 0xff));
        sumRed[i] = float(double(sumRed[i]) + w * double((p >> 16) & 0xff));
    }
}
QUVAR_EVERY_LEVEL(AccumulateTap,
                  (double rowWeight, const double* __restrict columnWeight,
                   const uint32_t* __restrict pixel, float* __restrict sumBlue,
                   float* __restrict sumGreen, float* __restrict sumRed, int width),
                  (rowWeight, columnWeight, pixel, sumBlue, sumGreen, sumRed, width))

// One tap's source pixels as words (blue in the low byte); the first `wide` are read as
// whole words, the rest of a 24-bit row byte by byte.
void GatherTap(const uint8_t* __restrict row, const int32_t* __restrict offset,
               uint32_t* __restrict pixel, int width, int wide) {
    int i = 0;
    for (; i < wide; ++i)
        std::memcpy(&pixel[i], row + offset[i], 4);
    for (; i < width; ++i) {
        const uint8_t* p = row + offset[i];
        pixel[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
}

// The rounded sums as 0xffRRGGBB words: the fourth byte of Format_RGB32 stays 0xff.
QUVAR_INLINE_BODY void PackRowBody(const float* __restrict sumBlue,
                                   const float* __restrict sumGreen, const float* __restrict sumRed,
                                   uint32_t* __restrict word, int width) {
    for (int i = 0; i < width; ++i)
        word[i] = RoundedByte(sumBlue[i]) | RoundedByte(sumGreen[i]) << 8 |
                  RoundedByte(sumRed[i]) << 16 | 0xff000000u;
}
QUVAR_EVERY_LEVEL(PackRow,
                  (const float* __restrict sumBlue, const float* __restrict sumGreen,
                   const float* __restrict sumRed, uint32_t* __restrict word, int width),
                  (sumBlue, sumGreen, sumRed, word, width))

struct AreaColumns {
    int taps = 0;
    std::vector<int32_t> offset;
    std::vector<double> weight;
    std::vector<int> wide;
};

AreaColumns AreaColumnsOf(const AreaAxis& cols, const QImage& source, int width) {
    AreaColumns columns;
    const int taps = columns.taps = cols.taps;
    const int bytes = source.depth() / 8;
    columns.offset.resize(size_t(taps) * width);
    columns.weight.resize(size_t(taps) * width);
    const int lastColumn = source.width() - 1;
    for (int k = 0; k < taps; ++k)
        for (int i = 0; i < width; ++i) {
            columns.offset[size_t(k) * width + i] = std::min(cols.first[i] + k, lastColumn) * bytes;
            columns.weight[size_t(k) * width + i] = cols.weight[size_t(i) * taps + k];
        }
    columns.wide.resize(taps);
    for (int k = 0; k < taps; ++k)
        columns.wide[k] =
            WideCount(columns.offset.data() + size_t(k) * width, width, source.bytesPerLine());
    return columns;
}

template <int SourceBytes, int DestinationBytes>
void AreaAverageRows(const QImage& source, QImage& destination, uchar* out,
                     const AreaColumns& columns, const AreaAxis& rows, ResizeVectors level,
                     int first, int last) {
    const auto accumulateTap = AccumulateTapFor(level);
    const auto packRow = PackRowFor(level);
    const int width = destination.width();
    const int sourceHeight = source.height();
    const int taps = columns.taps;
    const std::vector<int32_t>& offset = columns.offset;
    const std::vector<double>& weight = columns.weight;
    const std::vector<int>& wide = columns.wide;
    std::vector<uint32_t> pixel(width);
    std::vector<float> sumBlue(width), sumGreen(width), sumRed(width);
    const qsizetype stride = destination.bytesPerLine();
    for (int j = first; j < last; ++j) {
        std::fill(sumBlue.begin(), sumBlue.end(), 0.0f);
        std::fill(sumGreen.begin(), sumGreen.end(), 0.0f);
        std::fill(sumRed.begin(), sumRed.end(), 0.0f);
        for (int r = 0; r < rows.taps; ++r) {
            const float rowWeight = rows.weight[size_t(j) * rows.taps + r];
            if (rowWeight == 0.0f)
                continue; // a padding tap: every term would be +0
            const uint8_t* row =
                source.constScanLine(std::min(rows.first[j] + r, sourceHeight - 1));
            for (int k = 0; k < taps; ++k) {
                GatherTap(row, offset.data() + size_t(k) * width, pixel.data(), width, wide[k]);
                accumulateTap(rowWeight, weight.data() + size_t(k) * width, pixel.data(),
                              sumBlue.data(), sumGreen.data(), sumRed.data(), width);
            }
        }
        packRow(sumBlue.data(), sumGreen.data(), sumRed.data(), pixel.data(), width);
        StoreRow<DestinationBytes>(pixel.data(), out + j * stride, width);
    }
}

#else
// The general path, in blocks of eight destination pixels whose sums stay in
// registers over all their taps. A quick sum in single precision comes first, four pixels to
// a vector; it lies so close to the defined sum that both round to the same byte unless it
// is near a half, and a block with such a value is summed again the defined way.
//
// Bound: with N terms to a pixel, all of them non-negative, and sums below 256 (checked per
// row), the defined sum rounds each term to float once (at most 2^-17) and to double twice
// (less than 2^-44): within (N + 1) x 2^-17 of the exact sum. The quick one rounds each
// partial sum to float (at most 2^-17), and each weight and product by at most 2^-24 of
// itself, 2^-23 of the total together (below 2^-15): within (N + 4) x 2^-17 of the exact
// sum. A quick value more than (2N + 6) x 2^-17 from a half rounds as the defined one does.

constexpr int BlockPixels = 8;

// The columns per block of eight pixels and tap, with their weights; a block takes only the
// taps up to its last one with a non-zero weight, since a term of weight 0 adds +0 to a sum
// that is never -0.
struct AreaBlocks {
    int count = 0;               // blocks, the last one padded with pixels of weight 0
    int taps = 0;                // taps per block in the tables
    std::vector<int32_t> offset; // [(block * taps + tap) * 8 + pixel], bytes into a row
    std::vector<double> weight;  // the same
    std::vector<float> weightFloat;
    std::vector<int32_t> used; // taps a block takes
    std::vector<uint8_t> wide; // whether a block's pixels may all be read as 4-byte words
    double largestSum = 0;     // the largest sum of one pixel's column weights
};

AreaBlocks AreaBlocksOf(const AreaAxis& cols, const QImage& source, int width) {
    AreaBlocks blocks;
    const int taps = blocks.taps = cols.taps;
    const int bytes = source.depth() / 8;
    const int lastColumn = source.width() - 1;
    blocks.count = (width + BlockPixels - 1) / BlockPixels;
    blocks.offset.assign(size_t(blocks.count) * taps * BlockPixels, 0);
    blocks.weight.assign(blocks.offset.size(), 0.0);
    blocks.weightFloat.assign(blocks.offset.size(), 0.0f);
    blocks.used.assign(size_t(blocks.count), 0);
    blocks.wide.assign(size_t(blocks.count), 1);
    for (int i = 0; i < width; ++i) {
        const int b = i / BlockPixels;
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            const size_t at = (size_t(b) * taps + k) * BlockPixels + size_t(i % BlockPixels);
            const float w = cols.weight[size_t(i) * taps + k];
            blocks.offset[at] = std::min(cols.first[i] + k, lastColumn) * bytes;
            blocks.weight[at] = w;
            blocks.weightFloat[at] = w;
            sum += w;
            if (w != 0.0f)
                blocks.used[b] = std::max(blocks.used[b], k + 1);
            if (blocks.offset[at] + 4 > source.bytesPerLine())
                blocks.wide[b] = 0;
        }
        blocks.largestSum = std::max(blocks.largestSum, sum);
    }
    return blocks;
}

// A source pixel as a word, blue in the low byte; the fourth byte is not read where a word
// would pass the row.
template <bool Wide> inline __attribute__((always_inline)) int32_t PixelWord(const uint8_t* p) {
    if constexpr (Wide) {
        int32_t word;
        std::memcpy(&word, p, 4);
        return word;
    } else {
        return int32_t(p[0] | p[1] << 8 | p[2] << 16);
    }
}

// The quick sums of a block, [half][channel], four pixels to a vector. A channel is masked
// in place and converted: green and red come out 2^8 and 2^16 times too large, which their
// weights, scaled down as much, undo exactly.
template <bool Wide>
inline __attribute__((always_inline)) void
QuickBlockSums(const uint8_t* const* rows, const float* rowWeight, int rowCount,
               const int32_t* __restrict offset, const float* __restrict weight, int taps,
               __m128 (*sums)[3]) {
    const __m128i mask[3] = {_mm_set1_epi32(0xff), _mm_set1_epi32(0xff00),
                             _mm_set1_epi32(0xff0000)};
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 3; ++c)
            sums[h][c] = _mm_setzero_ps();
    for (int r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows[r];
        const __m128 rw = _mm_set1_ps(rowWeight[r]);
        for (int k = 0; k < taps; ++k) {
            const int32_t* o = offset + BlockPixels * k;
            for (int h = 0; h < 2; ++h) {
                const int32_t* q = o + 4 * h;
                const __m128i v = _mm_unpacklo_epi64(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(PixelWord<Wide>(row + q[0])),
                                       _mm_cvtsi32_si128(PixelWord<Wide>(row + q[1]))),
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(PixelWord<Wide>(row + q[2])),
                                       _mm_cvtsi32_si128(PixelWord<Wide>(row + q[3]))));
                const __m128 w = _mm_mul_ps(rw, _mm_loadu_ps(weight + BlockPixels * k + 4 * h));
                const __m128 scaled[3] = {w, _mm_mul_ps(w, _mm_set1_ps(1.0f / 256)),
                                          _mm_mul_ps(w, _mm_set1_ps(1.0f / 65536))};
                for (int c = 0; c < 3; ++c)
                    sums[h][c] = _mm_add_ps(
                        sums[h][c],
                        _mm_mul_ps(scaled[c], _mm_cvtepi32_ps(_mm_and_si128(v, mask[c]))));
            }
        }
    }
}

// The defined sums of four pixels of a block, [pair][channel], two pixels to a vector of
// doubles. A channel becomes a double without a conversion: the pixel word sits under an
// exponent chosen per channel so that the masked word reads as 2^52 + blue, 2^44 + green or
// 2^36 + red, and subtracting the power of two leaves the byte exactly.
template <bool Wide>
inline __attribute__((always_inline)) void
DefinedBlockSums(const uint8_t* const* rows, const double* rowWeight, int rowCount,
                 const int32_t* __restrict offset, const double* __restrict weight, int taps,
                 __m128d (*sums)[3]) {
    const __m128i exponents = _mm_set_epi32(0x43B00000, 0, 0x43B00000, 0);
    const __m128i mask[3] = {_mm_set_epi32(0x43300000, 0xff, 0x43300000, 0xff),
                             _mm_set_epi32(0x42B00000, 0xff00, 0x42B00000, 0xff00),
                             _mm_set_epi32(0x42300000, 0xff0000, 0x42300000, 0xff0000)};
    const __m128d bias[3] = {_mm_set1_pd(0x1p52), _mm_set1_pd(0x1p44), _mm_set1_pd(0x1p36)};
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 3; ++c)
            sums[p][c] = _mm_setzero_pd();
    for (int r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows[r];
        const __m128d rw = _mm_set1_pd(rowWeight[r]);
        for (int k = 0; k < taps; ++k) {
            const int32_t* o = offset + BlockPixels * k;
            for (int p = 0; p < 2; ++p) {
                const __m128i v = _mm_or_si128(
                    _mm_unpacklo_epi64(_mm_cvtsi32_si128(PixelWord<Wide>(row + o[2 * p])),
                                       _mm_cvtsi32_si128(PixelWord<Wide>(row + o[2 * p + 1]))),
                    exponents);
                // The product of two floats is exact in double.
                const __m128d w = _mm_mul_pd(rw, _mm_loadu_pd(weight + BlockPixels * k + 2 * p));
                for (int c = 0; c < 3; ++c) {
                    const __m128d a =
                        _mm_sub_pd(_mm_castsi128_pd(_mm_and_si128(v, mask[c])), bias[c]);
                    sums[p][c] =
                        _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sums[p][c], _mm_mul_pd(w, a))));
                }
            }
        }
    }
}

// Whether a lane of `sum` lies within `margin` of a half.
inline __attribute__((always_inline)) __m128 NearHalf(__m128 sum, __m128 margin) {
    const __m128 shift = _mm_set1_ps(12582912.0f);
    const __m128 t = _mm_sub_ps(sum, _mm_set1_ps(0.5f));
    const __m128 off =
        _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(t, _mm_sub_ps(_mm_add_ps(t, shift), shift)));
    return _mm_cmple_ps(off, margin);
}

// Four 0xffRRGGBB words from the sums of their colours, each rounded as RoundedByte rounds.
inline __attribute__((always_inline)) void BlockWords(const __m128* sum, uint32_t* word) {
    const __m128 shift = _mm_set1_ps(12582912.0f);
    __m128i q[3];
    for (int c = 0; c < 3; ++c)
        q[c] = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(sum[c], shift), shift));
    // Saturating packs clamp to 0 to 255; then the four bytes of each colour become pixels.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], _mm_set1_epi32(255)));
    const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_unpackhi_epi64(bytes, bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(word),
                     _mm_unpacklo_epi8(pairs, _mm_unpackhi_epi64(pairs, pairs)));
}

template <bool Wide>
void AreaBlockWords(const uint8_t* const* rows, const float* rowWeightFloat,
                    const double* rowWeight, int rowCount, const AreaBlocks& blocks, int b,
                    bool quick, uint32_t* word) {
    const size_t at = size_t(b) * blocks.taps * BlockPixels;
    const int taps = blocks.used[size_t(b)];
    if (quick) {
        __m128 sums[2][3];
        QuickBlockSums<Wide>(rows, rowWeightFloat, rowCount, blocks.offset.data() + at,
                             blocks.weightFloat.data() + at, taps, sums);
        const __m128 margin = _mm_set1_ps(float((2.0 * rowCount * taps + 6) * 0x1p-17));
        __m128 near = _mm_setzero_ps();
        for (int h = 0; h < 2; ++h)
            for (int c = 0; c < 3; ++c)
                near = _mm_or_ps(near, NearHalf(sums[h][c], margin));
        if (!_mm_movemask_ps(near)) {
            BlockWords(sums[0], word);
            BlockWords(sums[1], word + 4);
            return;
        }
    }
    for (int h = 0; h < 2; ++h) {
        __m128d sums[2][3];
        DefinedBlockSums<Wide>(rows, rowWeight, rowCount, blocks.offset.data() + at + 4 * h,
                               blocks.weight.data() + at + 4 * h, taps, sums);
        __m128 sum[3];
        for (int c = 0; c < 3; ++c)
            sum[c] = _mm_movelh_ps(_mm_cvtpd_ps(sums[0][c]), _mm_cvtpd_ps(sums[1][c]));
        BlockWords(sum, word + 4 * h);
    }
}

template <int DestinationBytes>
void AreaAverageRowsSse2(const QImage& source, QImage& destination, uchar* out,
                         const AreaBlocks& blocks, const AreaAxis& rows, int first, int last) {
    const int width = destination.width();
    const int sourceHeight = source.height();
    std::vector<uint32_t> word(size_t(blocks.count) * BlockPixels);
    std::vector<const uint8_t*> rowOf(size_t(rows.taps));
    std::vector<double> rowWeight(size_t(rows.taps));
    std::vector<float> rowWeightFloat(size_t(rows.taps));
    const qsizetype stride = destination.bytesPerLine();
    for (int j = first; j < last; ++j) {
        int rowCount = 0;
        double rowSum = 0;
        for (int r = 0; r < rows.taps; ++r) {
            const float w = rows.weight[size_t(j) * rows.taps + r];
            if (w == 0.0f)
                continue; // a padding tap: every term would be +0
            rowOf[size_t(rowCount)] =
                source.constScanLine(std::min(rows.first[j] + r, sourceHeight - 1));
            rowWeight[size_t(rowCount)] = w;
            rowWeightFloat[size_t(rowCount++)] = w;
            rowSum += double(w);
        }
        // The bound needs sums below 256; else every block is summed the defined way.
        const bool quick = 255.0 * rowSum * blocks.largestSum < 255.5;
        for (int b = 0; b < blocks.count; ++b) {
            uint32_t* w = word.data() + size_t(BlockPixels) * b;
            if (blocks.wide[size_t(b)])
                AreaBlockWords<true>(rowOf.data(), rowWeightFloat.data(), rowWeight.data(),
                                     rowCount, blocks, b, quick, w);
            else
                AreaBlockWords<false>(rowOf.data(), rowWeightFloat.data(), rowWeight.data(),
                                      rowCount, blocks, b, quick, w);
        }
        StoreRow<DestinationBytes>(word.data(), out + j * stride, width);
    }
}
#endif
} // namespace

void AreaAverageResize(const QImage& source, QImage& destination, int threads) {
    const int sw = source.width(), sh = source.height();
    const int dw = destination.width(), dh = destination.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    const QImage src =
        source.format() == Bitmap24Format ? source : ConvertedOrThrow(source, Bitmap32Format);
    if (destination.format() != Bitmap24Format)
        EnsureFormat(destination, Bitmap32Format);
    uchar* out = WritableBits(destination);
    const AreaAxis cols = AreaSpans(sw, dw);
    const AreaAxis rows = AreaSpans(sh, dh);
    const ResizeVectors level = ResizeVectorsInUse();
    if (HalfAreaAverage(src, destination, out, cols, rows, threads, level))
        return;
    const bool destination24 = destination.format() == Bitmap24Format;
    const int64_t work = int64_t(dw) * dh * cols.taps * rows.taps;
#ifdef QUVAR_X86_VECTORS
    // The block sums, written with SSE2, at every level: about twice as fast as the row sums
    // tap by tap that the compiler vectorises for AVX2 and AVX-512.
    const AreaBlocks blocks = AreaBlocksOf(cols, src, dw);
    ForEachRowBand(dh, work, threads, [&](int first, int last) {
        if (destination24)
            AreaAverageRowsSse2<3>(src, destination, out, blocks, rows, first, last);
        else
            AreaAverageRowsSse2<4>(src, destination, out, blocks, rows, first, last);
    });
#else
    const bool source24 = src.format() == Bitmap24Format;
    const AreaColumns columns = AreaColumnsOf(cols, src, dw);
    ForEachRowBand(dh, work, threads, [&](int first, int last) {
        if (source24 && destination24)
            AreaAverageRows<3, 3>(src, destination, out, columns, rows, level, first, last);
        else if (source24)
            AreaAverageRows<3, 4>(src, destination, out, columns, rows, level, first, last);
        else if (destination24)
            AreaAverageRows<4, 3>(src, destination, out, columns, rows, level, first, last);
        else
            AreaAverageRows<4, 4>(src, destination, out, columns, rows, level, first, last);
    });
#endif
}
