#pragma once
// A micrograph made in code, for benchmarks whose figures depend on the picture (codecs
// compress and decode detail, not noise): stained tissue as a bright-field microscope shows
// it. Pink cytoplasm of varying density with pale gaps, purple nuclei with grainy chromatin
// and soft edges, fibres, the lamp's fall-off towards the corners, and the sensor's shot
// and read noise. The same picture every time (fixed seeds).

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quvarbench {

namespace micrograph {

// A cheap generator of the same sequence on every machine.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Unit() { return double(Next() >> 8) / double(1 << 24); } // [0, 1)
    // About normal, mean 0, deviation 1 (sum of four uniforms).
    double Normal() { return (Unit() + Unit() + Unit() + Unit() - 2.0) * 1.7320508; }
};

// Smooth value noise: a grid of random values `cell` pixels apart, interpolated.
class ValueNoise {
public:
    ValueNoise(int width, int height, int cell, uint32_t seed)
        : cell_(cell), columns_(width / cell + 2), rows_(height / cell + 2) {
        Random random{seed};
        values_.resize(size_t(columns_) * size_t(rows_));
        for (float& v : values_)
            v = float(random.Unit());
    }
    float At(int x, int y) const {
        const int gx = x / cell_, gy = y / cell_;
        const float fx = Smooth(float(x % cell_) / float(cell_));
        const float fy = Smooth(float(y % cell_) / float(cell_));
        const float top = Lerp(Value(gx, gy), Value(gx + 1, gy), fx);
        const float bottom = Lerp(Value(gx, gy + 1), Value(gx + 1, gy + 1), fx);
        return Lerp(top, bottom, fy);
    }

private:
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }
    float Value(int gx, int gy) const {
        return values_[size_t(gy) * size_t(columns_) + size_t(gx)];
    }
    int cell_, columns_, rows_;
    std::vector<float> values_;
};

} // namespace micrograph

inline QImage Micrograph(int width, int height) {
    using namespace micrograph;
    const ValueNoise tissue(width, height, 480, 1), lobes(width, height, 120, 2),
        grain(width, height, 24, 3), fibres(width, height, 9, 4), chromatin(width, height, 3, 5);

    // Stain density per pixel: 0 a gap, 1 dense tissue.
    std::vector<float> eosin(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float d =
                0.55f * tissue.At(x, y) + 0.3f * lobes.At(x, y) + 0.15f * grain.At(x, y);
            const float fibre = std::abs(fibres.At(x, y) - 0.5f) < 0.04f ? 0.25f : 0.0f;
            eosin[size_t(y) * size_t(width) + size_t(x)] =
                std::clamp((d - 0.35f) * 2.2f + fibre, 0.0f, 1.0f);
        }

    // Nuclei: one in about every 28 x 28 pixels of tissue, elliptic, darker at the rim.
    std::vector<float> haematoxylin(eosin.size(), 0.0f);
    Random random{77};
    constexpr int Spacing = 28;
    for (int cy = Spacing / 2; cy < height; cy += Spacing)
        for (int cx = Spacing / 2; cx < width; cx += Spacing) {
            const int x0 = cx + int(random.Next() % 17) - 8, y0 = cy + int(random.Next() % 17) - 8;
            const double rx = 5 + 5 * random.Unit(), ry = rx * (0.6 + 0.4 * random.Unit());
            const double angle = 3.14159265 * random.Unit(), c = std::cos(angle),
                         s = std::sin(angle);
            const double strength = 0.6 + 0.4 * random.Unit();
            if (x0 < 0 || y0 < 0 || x0 >= width || y0 >= height ||
                eosin[size_t(y0) * size_t(width) + size_t(x0)] < 0.35f)
                continue;
            const int reach = int(rx) + 2;
            for (int y = std::max(0, y0 - reach); y < std::min(height, y0 + reach); ++y)
                for (int x = std::max(0, x0 - reach); x < std::min(width, x0 + reach); ++x) {
                    const double u = ((x - x0) * c + (y - y0) * s) / rx;
                    const double v = (-(x - x0) * s + (y - y0) * c) / ry;
                    const double r = std::sqrt(u * u + v * v);
                    if (r >= 1.15)
                        continue;
                    const double edge = std::clamp((1.15 - r) / 0.3, 0.0, 1.0);
                    const double rim = r > 0.8 ? 1.15 : 0.85 + 0.3 * chromatin.At(x, y);
                    float& h = haematoxylin[size_t(y) * size_t(width) + size_t(x)];
                    h = std::max(h, float(strength * edge * rim));
                }
        }

    QImage image(width, height, QImage::Format_BGR888);
    const double cx = width / 2.0, cy = height / 2.0, corner2 = cx * cx + cy * cy;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            const double e = eosin[at], h = std::min(1.0f, haematoxylin[at]);
            // Transmitted light through two stains (absorbance per channel, R G B).
            const double absorb[3] = {0.08 * e + 0.75 * h, 0.55 * e + 0.95 * h,
                                      0.22 * e + 0.35 * h};
            const double lamp =
                245.0 * (1.0 - 0.18 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner2);
            for (int channel = 0; channel < 3; ++channel) {
                const double signal = lamp * std::exp(-2.3 * absorb[channel]);
                const double noisy =
                    signal + random.Normal() * std::sqrt(0.02 * signal + 0.5); // shot + read
                // Format_BGR888 keeps blue first.
                row[3 * x + (2 - channel)] = uchar(std::clamp(std::lround(noisy), 0L, 255L));
            }
        }
    }
    return image;
}

} // namespace quvarbench
