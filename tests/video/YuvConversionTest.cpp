/*
 * Checks BgrToYuv420 and StretchBgrToYuv420 against a floating-point BT.601 reference and against
 * each other, over many sizes, both pixel layouts (3 and 4 bytes), both ranges and each vector
 * level the processor offers. Planes allocates each output plane at exactly the picture's size
 * plus 16 guard bytes, so any write past a plane shows up in GuardsIntact. The tests that change
 * the vector level first save ResizeVectorsInUse and set it back after their loops, so later tests
 * run at the processor's widest level.
 */
#include "video/YuvConversion.h"

#include "imaging/BitmapResize.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// One sample's components as doubles, so the tests compare the converter's bytes to unrounded
// values within a tolerance.
struct Yuv {
    double y, u, v;
};

// ITU-R BT.601 in floating point, the standard's own form.
Yuv Reference(double r, double g, double b, bool full) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // The divisors are 2 x (1 - 0.114) and 2 x (1 - 0.299), so b - y and r - y span at most
    // ±127.5. For pure blue (0, 0, 255), y = 29.07 and u = 225.93 / 1.772 = 127.5.
    const double u = (b - y) / 1.772, v = (r - y) / 1.402;
    // In full range the 128 offset can reach 255.5, which std::min holds at 255, the largest byte.
    if (full)
        return {y, std::min(255.0, 128 + u), std::min(255.0, 128 + v)};
    // Limited range maps luma 0..255 onto 16..235 and chroma onto 16..240: white gives y = 235,
    // and pure blue gives u = 128 + 127.5 x 224 / 255 = 240.
    return {16 + y * 219 / 255, 128 + u * 224 / 255, 128 + v * 224 / 255};
}

// Planes of exactly the picture's size, followed by guard bytes that must stay untouched.
struct Planes {
    // Chroma sizes round up, so a 5 x 3 picture has 3 x 2 chroma samples. All bytes start at 0xAA,
    // the guard value.
    Planes(int width, int height)
        : cw((width + 1) / 2), ch((height + 1) / 2), y(size_t(width * height) + 16, 0xAA),
          u(size_t(cw * ch) + 16, 0xAA), v(size_t(cw * ch) + 16, 0xAA), w(width), h(height) {}
    // Each stride equals its plane's width, so rows are packed with no padding, and the guards sit
    // right after the last row.
    TYuvPlanes View() { return {y.data(), w, u.data(), cw, v.data(), cw}; }
    // Returns false if any of the 16 bytes after the y, u or v plane no longer holds 0xAA.
    bool GuardsIntact() const {
        for (size_t i = 0; i < 16; ++i)
            if (y[size_t(w * h) + i] != 0xAA || u[size_t(cw * ch) + i] != 0xAA ||
                v[size_t(cw * ch) + i] != 0xAA)
                return false;
        return true;
    }
    // cw and ch are declared before y, u and v and so are set first; the initializers of u and v
    // read them, so this order must stay.
    int cw, ch;
    std::vector<uint8_t> y, u, v;
    int w, h;
};

// A uniform colour makes every chroma block's mean equal that colour, so each sample can be
// checked against one reference value.
TEST(BgrToYuv420, PrimariesAndGreysMatchTheStandardInBothRanges) {
    struct Colour {
        int r, g, b;
    };
    for (const bool full : {false, true})
        for (const int bytes : {3, 4})
            for (const Colour c :
                 {Colour{0, 0, 0}, Colour{255, 255, 255}, Colour{128, 128, 128}, Colour{255, 0, 0},
                  Colour{0, 255, 0}, Colour{0, 0, 255}, Colour{10, 200, 90}}) {
                SCOPED_TRACE(testing::Message() << (full ? "full " : "limited ") << bytes
                                                << " bytes " << c.r << "," << c.g << "," << c.b);
                // 34 pixels wide: the vector loops and their scalar ends both run.
                const int width = 34, height = 4, stride = width * bytes + 5;
                // The stride adds 5 bytes per row, so the converter must step by stride and not by
                // width x bytes.
                std::vector<uint8_t> bgr(size_t(stride * height), 0);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        uint8_t* p = &bgr[size_t(y * stride + x * bytes)];
                        // Only the first three bytes of each pixel are set. The fourth byte of the
                        // 4-byte layout and the row padding stay 0 and must be ignored.
                        p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
                    }
                Planes out(width, height);
                BgrToYuv420(bgr.data(), stride, bytes, width, height, out.View(), full);
                const Yuv expected = Reference(c.r, c.g, c.b, full);
                for (int i = 0; i < width * height; ++i)
                    ASSERT_NEAR(out.y[size_t(i)], expected.y, 1.0) << i;
                for (int i = 0; i < out.cw * out.ch; ++i) {
                    ASSERT_NEAR(out.u[size_t(i)], expected.u, 1.0) << i;
                    ASSERT_NEAR(out.v[size_t(i)], expected.v, 1.0) << i;
                }
                EXPECT_TRUE(out.GuardsIntact());
            }
}

// Each chroma sample is the colour of its 2 x 2 block's mean; an odd last row and column
// stand alone; nothing is written beyond the planes.
TEST(BgrToYuv420, ChromaTakesTheMeanOfEachBlockAtEvenAndOddSizes) {
    // The odd sizes leave a last chroma column or row that covers one pixel across, and 1 x 1
    // leaves a single sample with n = 1.
    for (const auto& [width, height] : {std::pair{6, 4}, {5, 3}, {1, 1}, {35, 7}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const int stride = width * 3;
        std::vector<uint8_t> bgr(size_t(stride * height));
        for (size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = uint8_t(i * 37 + 11);
        Planes out(width, height);
        BgrToYuv420(bgr.data(), stride, 3, width, height, out.View(), false);
        EXPECT_TRUE(out.GuardsIntact());
        for (int cy = 0; cy < out.ch; ++cy)
            for (int cx = 0; cx < out.cw; ++cx) {
                double r = 0, g = 0, b = 0;
                int n = 0;
                // The bounds are clipped to the picture: at 5 x 3, cx = 2 covers only x = 4 and cy
                // = 1 covers only row 2, so n = 1 there.
                for (int y = 2 * cy; y < std::min(height, 2 * cy + 2); ++y)
                    for (int x = 2 * cx; x < std::min(width, 2 * cx + 2); ++x, ++n) {
                        const uint8_t* p = &bgr[size_t(y * stride + x * 3)];
                        b += p[0], g += p[1], r += p[2];
                    }
                const Yuv expected = Reference(r / n, g / n, b / n, false);
                // The tolerance is 1.5 because both the averaging and the conversion may round.
                EXPECT_NEAR(out.u[size_t(cy * out.cw + cx)], expected.u, 1.5) << cx << "," << cy;
                EXPECT_NEAR(out.v[size_t(cy * out.cw + cx)], expected.v, 1.5) << cx << "," << cy;
            }
    }
}

// Every luma and chroma sample of detailed pictures, for both pixel layouts and ranges, at
// widths below, at and around whole blocks of 32 pixels and with rows padded: the vector loop
// and the columns after it put each sample in its place.
TEST(BgrToYuv420, EverySampleOfADetailedPictureMatchesTheStandard) {
    // The widths 31, 32, 33, 64, 97 and 130 fall just below, at and just past multiples of 32, so
    // the vector loop runs zero, one or more times and the scalar loop handles the remaining
    // columns.
    for (const auto& [width, height] :
         {std::pair{31, 3}, {32, 2}, {33, 5}, {64, 4}, {97, 6}, {130, 3}})
        for (const bool full : {false, true})
            for (const int bytes : {3, 4}) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << " "
                                                << (full ? "full " : "limited ") << bytes);
                const int stride = width * bytes + 3;
                std::vector<uint8_t> bgr(size_t(stride * height));
                for (size_t i = 0; i < bgr.size(); ++i)
                    bgr[i] = uint8_t(i * i * 7 + i * 13 + 5);
                Planes out(width, height);
                BgrToYuv420(bgr.data(), stride, bytes, width, height, out.View(), full);
                EXPECT_TRUE(out.GuardsIntact());
                auto pixel = [&](int x, int y) { return &bgr[size_t(y * stride + x * bytes)]; };
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* p = pixel(x, y);
                        ASSERT_NEAR(out.y[size_t(y * width + x)],
                                    Reference(p[2], p[1], p[0], full).y, 1.0)
                            << x << "," << y;
                    }
                for (int cy = 0; cy < out.ch; ++cy)
                    for (int cx = 0; cx < out.cw; ++cx) {
                        double r = 0, g = 0, b = 0;
                        int n = 0;
                        for (int y = 2 * cy; y < std::min(height, 2 * cy + 2); ++y)
                            for (int x = 2 * cx; x < std::min(width, 2 * cx + 2); ++x, ++n)
                                b += pixel(x, y)[0], g += pixel(x, y)[1], r += pixel(x, y)[2];
                        const Yuv expected = Reference(r / n, g / n, b / n, full);
                        ASSERT_NEAR(out.u[size_t(cy * out.cw + cx)], expected.u, 1.5)
                            << cx << "," << cy;
                        ASSERT_NEAR(out.v[size_t(cy * out.cw + cx)], expected.v, 1.5)
                            << cx << "," << cy;
                    }
            }
}

// Each vector path (plain, AVX2, AVX-512 byte permutes, as far as the processor has them)
// gives the plain loops' bytes: at widths around the vector blocks, odd heights, both pixel
// layouts and ranges, with the guard bytes untouched.
TEST(BgrToYuv420, EveryVectorLevelGivesThePlainBytes) {
    const ResizeVectors widest = ResizeVectorsInUse();
    for (const auto& [width, height] :
         {std::pair{2, 1}, {31, 3}, {32, 2}, {33, 5}, {62, 3}, {64, 4}, {97, 6}, {130, 7}})
        for (const bool full : {false, true})
            for (const int bytes : {3, 4}) {
                const int stride = width * bytes + 5;
                std::vector<uint8_t> bgr(size_t(stride * height));
                for (size_t i = 0; i < bgr.size(); ++i)
                    bgr[i] = uint8_t(i * i * 11 + i * 29 + 3);
                // The baseline output is the reference; each wider level below must reproduce its
                // bytes exactly.
                LimitResizeVectors(ResizeVectors::Baseline);
                Planes plain(width, height);
                BgrToYuv420(bgr.data(), stride, bytes, width, height, plain.View(), full);
                for (const ResizeVectors level : {ResizeVectors::Avx2, ResizeVectors::Avx512Vbmi}) {
                    // Levels beyond what ResizeVectorsInUse reported at the start are skipped.
                    if (level > widest)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << width << " x " << height << (full ? " full " : " limited ")
                                 << bytes << " bytes, level " << int(level));
                    LimitResizeVectors(level);
                    Planes out(width, height);
                    BgrToYuv420(bgr.data(), stride, bytes, width, height, out.View(), full);
                    EXPECT_TRUE(out.GuardsIntact());
                    EXPECT_EQ(out.y, plain.y);
                    EXPECT_EQ(out.u, plain.u);
                    EXPECT_EQ(out.v, plain.v);
                }
            }
    // Sets the saved level back for the tests that follow.
    LimitResizeVectors(widest);
}

} // namespace

namespace {

// The largest difference between two planes' samples.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Reads b at each index of a, so b must be at least as long as a; here both come from Planes
    // of the same size.
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

} // namespace

// The stretch and the conversion in one pass give what the stretched picture gives converted:
// shrinking and enlarging, odd sizes, the whole frame at once or in bands of rows (as the
// recording's threads take them), at every vector level of the resize.
TEST(StretchBgrToYuv420, MatchesTheStretchedPictureConverted) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    const ResizeVectors widest = ResizeVectorsInUse();
    for (const Case c :
         {Case{1920, 1080, 1024, 768}, Case{1920, 1080, 2048, 1536}, Case{97, 51, 33, 35},
          Case{33, 17, 130, 41}, Case{5, 3, 1, 1}, Case{641, 479, 320, 240}})
        for (const ResizeVectors level : {ResizeVectors::Baseline, ResizeVectors::Sse41,
                                          ResizeVectors::Avx2, ResizeVectors::Avx512Vbmi}) {
            // As above, levels the processor lacks are skipped; Sse41 is included here because the
            // resize has that level too.
            if (level > widest)
                continue;
            LimitResizeVectors(level);
            SCOPED_TRACE(testing::Message()
                         << c.sourceWidth << " x " << c.sourceHeight << " to " << c.width << " x "
                         << c.height << ", level " << int(level));
            QImage source(c.sourceWidth, c.sourceHeight, QImage::Format_BGR888);
            for (int y = 0; y < source.height(); ++y) {
                uchar* line = source.scanLine(y);
                for (int x = 0; x < 3 * source.width(); ++x)
                    line[x] = uchar((x * 7) ^ (y * 13) ^ (x * y >> 5));
            }
            QImage stretched(c.width, c.height, QImage::Format_BGR888);
            BilinearResize(source, stretched, 1);
            for (const bool full : {false, true}) {
                Planes expected(c.width, c.height);
                BgrToYuv420(stretched.constBits(), int(stretched.bytesPerLine()), 3, c.width,
                            c.height, expected.View(), full);
                // A band of height + 1 rows covers the frame in one call; 2 and 34 are even, so
                // each band starts on a chroma row.
                for (const int band : {c.height + 1, 2, 34}) {
                    SCOPED_TRACE(testing::Message() << (full ? "full" : "limited") << ", bands of "
                                                    << band << " rows");
                    Planes out(c.width, c.height);
                    for (int top = 0; top < c.height; top += band) {
                        const TYuvPlanes whole = out.View();
                        // Offsets move each plane's start to the band's first row. With bands of
                        // 34, the second band starts at luma row 34 and chroma row 17.
                        const TYuvPlanes at{whole.Y + top * whole.YStride,     whole.YStride,
                                            whole.U + top / 2 * whole.UStride, whole.UStride,
                                            whole.V + top / 2 * whole.VStride, whole.VStride};
                        // The last band is cut to the rows left: at height 35 with bands of 34,
                        // the second call converts one row, starting at top 34.
                        StretchBgrToYuv420(source, c.width, c.height, top,
                                           std::min(band, c.height - top), at, full);
                    }
                    EXPECT_TRUE(out.GuardsIntact());
                    // A difference of up to 1 is accepted between the one-pass conversion and the
                    // separate resize followed by conversion.
                    EXPECT_LE(LargestDifference(out.y, expected.y), 1);
                    EXPECT_LE(LargestDifference(out.u, expected.u), 1);
                    EXPECT_LE(LargestDifference(out.v, expected.v), 1);
                }
            }
        }
    LimitResizeVectors(widest);
}
