// Pictures written by other programs open as an independent decoder (Pillow) shows them,
// or are refused in words that say what is wrong: BMP variants, TIFF orientations, alpha
// and damage, kinds the readers do not decode.
#include "imaging/Bitmap.h"
#include "imaging/ImageFiles.h"
#include "platform/Errors.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ImageTestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <vector>

using namespace imagetest;

namespace {

// Pillow: the upright picture's size and RGB bytes (Pillow turns a TIFF by its orientation
// as it loads it; associated alpha is divided out as Pillow's conversion does).
constexpr char PillowScript[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
im = im.convert("RGBA") if im.mode == "RGBa" else im
open(sys.argv[2], "wb").write(im.convert("RGB").tobytes())
sys.stdout.write("%d %d" % im.size)
)";

QString PythonWithPillow() {
    static const QString python = [] {
        for (const QString& candidate :
             {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
            if (candidate.isEmpty())
                continue;
            QProcess process;
            process.start(candidate, {"-c", "import PIL"});
            if (process.waitForFinished(30000) && process.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return python;
}

// The picture as Pillow decodes it, as a 24-bit bitmap; null when Pillow is missing or
// refuses the file.
QImage ReadWithPillow(const QString& path) {
    const QString python = PythonWithPillow();
    if (python.isEmpty())
        return {};
    QProcess process;
    process.start(python, {"-c", PillowScript, path, path + ".rgb"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    const QStringList size = QString::fromLatin1(process.readAllStandardOutput()).split(' ');
    const QByteArray rgb = ReadAll(path + ".rgb");
    QImage image(size.value(0).toInt(), size.value(1).toInt(), QImage::Format_RGB888);
    if (image.isNull() || rgb.size() != qsizetype(image.width()) * image.height() * 3)
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), rgb.constData() + qsizetype(y) * image.width() * 3,
                    size_t(image.width()) * 3);
    return image.convertToFormat(Bitmap24Format);
}

QImage Load(const QString& path, QString* damage = nullptr) {
    QImage bitmap;
    QStringList comment;
    LoadImageWithComment(bitmap, path, comment, damage);
    return bitmap;
}

QString LoadError(const QString& path) {
    try {
        Load(path);
    } catch (const QuvarError& error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

void Put(QByteArray& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

// A BMP: file header, an info header of headerSize bytes (12: OS/2 1.x), then extra (colour
// masks, palette) and the pixel data right after.
QByteArray Bmp(uint32_t headerSize, int width, int height, int bits, uint32_t compression,
               const QByteArray& extra, const QByteArray& pixels, uint32_t coloursUsed = 0) {
    QByteArray header;
    Put(header, headerSize, 4);
    if (headerSize == 12) {
        Put(header, uint32_t(width), 2);
        Put(header, uint32_t(height), 2);
        Put(header, 1, 2);
        Put(header, uint32_t(bits), 2);
    } else {
        Put(header, uint32_t(width), 4);
        Put(header, uint32_t(height), 4);
        Put(header, 1, 2);
        Put(header, uint32_t(bits), 2);
        Put(header, compression, 4);
        Put(header, uint32_t(pixels.size()), 4);
        Put(header, 2835, 4);
        Put(header, 2835, 4);
        Put(header, coloursUsed, 4);
        Put(header, 0, 4);
        header += QByteArray(int(headerSize) - header.size(), '\0');
    }
    QByteArray out("BM");
    const uint32_t pixelsAt = 14 + uint32_t(header.size() + extra.size());
    Put(out, pixelsAt + uint32_t(pixels.size()), 4);
    Put(out, 0, 4);
    Put(out, pixelsAt, 4);
    return out + header + extra + pixels;
}

// A palette of n distinct colours (blue, green, red, and a fourth byte unless OS/2's three),
// colour 0 not black, so that pixels that fall to index 0 are seen.
QByteArray Palette(int n, int entryBytes) {
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        out += char(20 + 37 * i);
        out += char(200 - 11 * i);
        out += char(90 + 53 * i);
        if (entryBytes == 4)
            out += '\0';
    }
    return out;
}

// Rows of noise of the given bits per pixel, each padded to 4 bytes.
QByteArray NoiseRows(int width, int height, int bits, uint32_t seed, int maxIndex = 255) {
    const int rowBytes = (width * bits + 31) / 32 * 4;
    QByteArray out(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < (width * bits + 7) / 8; ++i) {
            seed = seed * 1664525u + 1013904223u;
            uchar v = uchar(seed >> 24);
            if (bits == 8)
                v = uchar(v % (maxIndex + 1));
            else if (bits == 4)
                v = uchar((v >> 4) % (maxIndex + 1) << 4 | (v & 15) % (maxIndex + 1));
            out[y * rowBytes + i] = char(v);
        }
    return out;
}

class OutsideImages : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Written, loaded by us and by Pillow: the same size and pixels.
    // Within tolerance levels per channel: 5- and 6-bit colours are widened by repeating
    // their bits (31 is 255, 16 is 132), Pillow divides and truncates (16 is 131).
    void ExpectAsPillowShows(const QString& name, const QByteArray& data, int tolerance = 0) {
        SCOPED_TRACE(name.toStdString());
        WriteAll(Path(name), data);
        QImage ours;
        try {
            ours = Load(Path(name));
        } catch (const QuvarError& error) {
            ADD_FAILURE() << error.message().toStdString();
            return;
        }
        const QImage pillow = ReadWithPillow(Path(name));
        if (PythonWithPillow().isEmpty())
            return;
        ASSERT_FALSE(pillow.isNull()) << "Pillow cannot read it";
        ASSERT_EQ(ours.size(), pillow.size());
        if (tolerance == 0) {
            EXPECT_TRUE(SamePixels(ours, pillow)) << FirstDifference(ours, pillow);
            return;
        }
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = pillow.pixel(x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)), tolerance) << x << "," << y;
                ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), tolerance) << x << "," << y;
                ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), tolerance) << x << "," << y;
            }
    }
    static std::string FirstDifference(const QImage& ours, const QImage& theirs) {
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (ours.pixel(x, y) != theirs.pixel(x, y))
                    return QStringLiteral("at %1,%2: ours %3, Pillow %4")
                        .arg(x)
                        .arg(y)
                        .arg(ours.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'))
                        .arg(theirs.pixel(x, y) & 0xFFFFFF, 6, 16, QChar('0'))
                        .toStdString();
        return {};
    }
    QTemporaryDir dir;
};

// Run-length data: "n v" runs, literal runs, 0 0 end of line, 0 1 end of picture, 0 2 dx dy
// delta. The pixels a file skips are colour 0 every time, never memory the decoder found: a
// freed block of 0xAB bytes of the bitmap's size comes first.
TEST_F(OutsideImages, RunLengthBmpsShowSkippedPixelsAsColourZero) {
    const int width = 40, height = 30;
    QByteArray rle8;
    for (int y = 0; y < height; ++y) {
        rle8 += QByteArray::fromHex("0503");         // 5 of index 3
        rle8 += QByteArray::fromHex("00040708090a"); // literal 7 8 9 10, padded
        rle8 += QByteArray::fromHex("0406");
        rle8 += QByteArray::fromHex("0000"); // the rest of the row skipped
    }
    rle8 += QByteArray::fromHex("0001");
    QByteArray rle4;
    for (int y = 0; y < height; ++y) {
        rle4 += QByteArray::fromHex("0712");     // 1 2 1 2 1 2 1
        rle4 += QByteArray::fromHex("00043450"); // literal 3 4 5 0
        rle4 += QByteArray::fromHex("03ff");
        rle4 += QByteArray::fromHex("0000");
    }
    rle4 += QByteArray::fromHex("0001");
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"rle8.bmp", Bmp(40, width, height, 8, 1, Palette(12, 4), rle8, 12)},
        {"rle4.bmp", Bmp(40, width, height, 4, 2, Palette(16, 4), rle4)},
    };
    for (const auto& [name, data] : files) {
        for (int i = 0; i < 3; ++i) {
            void* block = std::malloc(size_t(width) * height * 4);
            std::memset(block, 0xAB, size_t(width) * height * 4);
            std::free(block);
            ExpectAsPillowShows(name, data);
        }
    }
    // The skipped pixels have colour 0, the first palette entry, without Pillow too.
    const QByteArray palette = Palette(12, 4);
    const auto colour = [&palette](int i) {
        return qRgb(uchar(palette[4 * i + 2]), uchar(palette[4 * i + 1]), uchar(palette[4 * i]));
    };
    // A delta (2 right, 1 up), an end of line right after another, and an early end of
    // the picture, which Pillow 9 does not read as the format says.
    struct Case {
        const char* name;
        QByteArray data;
    };
    const std::vector<Case> byHand = {
        {"rle8-delta.bmp",
         Bmp(40, 6, 3, 8, 1, Palette(12, 4), QByteArray::fromHex("020500020201020700000000"), 12)},
        {"rle4-delta.bmp",
         Bmp(40, 6, 3, 4, 2, Palette(12, 4), QByteArray::fromHex("02550002020102770001"), 12)},
    };
    for (const Case& c : byHand) {
        SCOPED_TRACE(c.name);
        void* block = std::malloc(6 * 3 * 3);
        std::memset(block, 0xAB, 6 * 3 * 3);
        std::free(block);
        WriteAll(Path(c.name), c.data);
        const QImage image = Load(Path(c.name));
        ASSERT_EQ(image.size(), QSize(6, 3));
        // Stored bottom row first: 5 5 . . . . / . . . . 7 7 / nothing (after a second end
        // of line, or the end of the picture).
        const std::vector<int> expected = {0, 0, 0, 0, 0, 0, //
                                           0, 0, 0, 0, 7, 7, //
                                           5, 5, 0, 0, 0, 0};
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(image.pixel(i % 6, i / 6), colour(expected[size_t(i)])) << i;
    }
}

// The decoder's variants as Pillow shows them: every depth, both row orders, OS/2 1.x files
// with full and short palettes (the pixels right after the colours), colour masks.
TEST_F(OutsideImages, BmpVariantsOpenAsPillowShowsThem) {
    const int w = 13, h = 7; // odd: every row is padded
    QByteArray masks565;
    Put(masks565, 0xF800, 4);
    Put(masks565, 0x07E0, 4);
    Put(masks565, 0x001F, 4);
    QByteArray masks32;
    Put(masks32, 0x00FF0000, 4);
    Put(masks32, 0x0000FF00, 4);
    Put(masks32, 0x000000FF, 4);
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"1-bit.bmp", Bmp(40, w, h, 1, 0, Palette(2, 4), NoiseRows(w, h, 1, 1))},
        {"4-bit.bmp", Bmp(40, w, h, 4, 0, Palette(16, 4), NoiseRows(w, h, 4, 2))},
        {"8-bit.bmp", Bmp(40, w, h, 8, 0, Palette(256, 4), NoiseRows(w, h, 8, 3))},
        {"8-bit-top-down.bmp", Bmp(40, w, -h, 8, 0, Palette(256, 4), NoiseRows(w, h, 8, 4))},
        {"8-bit-few-colours.bmp", Bmp(40, w, h, 8, 0, Palette(9, 4), NoiseRows(w, h, 8, 5, 8), 9)},
        {"16-bit-555.bmp", Bmp(40, w, h, 16, 0, {}, NoiseRows(w, h, 16, 6))},
        {"16-bit-565.bmp", Bmp(40, w, h, 16, 3, masks565, NoiseRows(w, h, 16, 7))},
        {"24-bit.bmp", Bmp(40, w, h, 24, 0, {}, NoiseRows(w, h, 24, 8))},
        {"32-bit.bmp", Bmp(40, w, h, 32, 0, {}, NoiseRows(w, h, 32, 9))},
        {"32-bit-masks.bmp", Bmp(40, w, h, 32, 3, masks32, NoiseRows(w, h, 32, 10))},
        {"v5-24-bit.bmp", Bmp(124, w, h, 24, 0, {}, NoiseRows(w, h, 24, 11))},
        {"os2-8-bit.bmp", Bmp(12, w, h, 8, 0, Palette(256, 3), NoiseRows(w, h, 8, 12))},
        // The toolkit's reader took 256 colours and shifted the picture by 12 pixels.
        {"os2-short-palette-8-bit.bmp",
         Bmp(12, w, h, 8, 0, Palette(4, 3), NoiseRows(w, h, 8, 13, 3))},
        {"os2-short-palette-4-bit.bmp",
         Bmp(12, w, h, 4, 0, Palette(5, 3), NoiseRows(w, h, 4, 14, 4))},
    };
    for (const auto& [name, data] : files)
        ExpectAsPillowShows(name, data, name.startsWith("16-bit") ? 1 : 0);
    // Bits repeated: 5-bit 16 is 132, 31 is 255; 6-bit 33 is 134.
    QByteArray pixels;
    Put(pixels, 16 << 11 | 33 << 5 | 31, 2);
    Put(pixels, 0, 2);
    WriteAll(Path("565.bmp"), Bmp(40, 1, 1, 16, 3, masks565, pixels));
    EXPECT_EQ(Load(Path("565.bmp")).pixel(0, 0), qRgb(132, 134, 255));
    if (PythonWithPillow().isEmpty())
        GTEST_SKIP() << "Pillow is not installed (python3-pil)";
}

// Colour fields of 11, 11 and 10 bits (which Pillow does not read) show their top 8 bits;
// the toolkit's reader showed them black.
TEST_F(OutsideImages, WideColourFieldsKeepTheirTopBits) {
    QByteArray masks;
    Put(masks, 0xFFE00000, 4); // red: 11 bits
    Put(masks, 0x001FFC00, 4); // green: 11 bits
    Put(masks, 0x000003FF, 4); // blue: 10 bits
    const std::vector<uint32_t> reds = {0, 2047, 1024, 37, 1999};
    const std::vector<uint32_t> greens = {2047, 0, 512, 1500, 3};
    const std::vector<uint32_t> blues = {1023, 1, 700, 0, 256};
    QByteArray pixels;
    for (size_t i = 0; i < reds.size(); ++i)
        Put(pixels, reds[i] << 21 | greens[i] << 10 | blues[i], 4);
    WriteAll(Path("11-11-10.bmp"), Bmp(40, 5, 1, 32, 3, masks, pixels));
    const QImage image = Load(Path("11-11-10.bmp"));
    ASSERT_EQ(image.size(), QSize(5, 1));
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(image.pixel(x, 0), qRgb(int(reds[size_t(x)] >> 3), int(greens[size_t(x)] >> 3),
                                          int(blues[size_t(x)] >> 2)))
            << x;
}

// A valid file of a kind the readers do not decode says so and names the kind; it is not
// called damaged.
TEST_F(OutsideImages, KindsNotDecodedAreNamedNotCalledDamaged) {
    SaveImagePlain(NoisyBitmap(16, 8, 1), Path("source.jpg"));
    QByteArray jpeg12 = ReadAll(Path("source.jpg"));
    const qsizetype sof = jpeg12.indexOf(QByteArray::fromHex("ffc0"));
    ASSERT_GT(sof, 0);
    jpeg12[sof + 4] = 12; // the frame's sample precision
    struct Case {
        const char* name;
        QByteArray data;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"2-bit.bmp", Bmp(40, 8, 2, 2, 0, Palette(4, 4), NoiseRows(8, 2, 2, 1)),
         "a BMP of 2 bits per pixel"},
        {"holds-jpeg.bmp", Bmp(40, 8, 2, 24, 4, {}, ReadAll(Path("source.jpg"))),
         "a BMP holding a JPEG image"},
        {"holds-png.bmp", Bmp(40, 8, 2, 24, 5, {}, QByteArray("\x89PNG\r\n\x1a\n", 8)),
         "a BMP holding a PNG image"},
        {"12-bit.jpg", jpeg12, "a JPEG of 12-bit samples"},
    };
    for (const Case& c : cases) {
        WriteAll(Path(c.name), c.data);
        EXPECT_EQ(LoadError(Path(c.name)),
                  "The file '" + Path(c.name) + "' is not supported: " + c.kind + ".");
    }
}

// A TIFF written by libtiff itself: 8-bit samples, contiguous, one strip per rows rows.
struct TiffSpec {
    int width = 7, height = 5;
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    int orientation = ORIENTATION_TOPLEFT;
    int extraSample = -1; // the alpha's kind, or none
    int format = SAMPLEFORMAT_UINT;
    int compression = COMPRESSION_NONE;
    int rowsPerStrip = 1;
};

void WriteTiff(const QString& path, const TiffSpec& spec, const QByteArray& samples,
               int garbledStrip = -1) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(spec.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(spec.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spec.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(spec.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(spec.format));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(spec.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(spec.orientation));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(spec.compression));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(spec.rowsPerStrip));
    if (spec.extraSample >= 0) {
        const uint16_t kind = uint16_t(spec.extraSample);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const qsizetype rowBytes = qsizetype(spec.width) * spec.samples * spec.bits / 8;
    for (int s = 0; s * spec.rowsPerStrip < spec.height; ++s) {
        const int rows = std::min(spec.rowsPerStrip, spec.height - s * spec.rowsPerStrip);
        QByteArray strip = samples.mid(s * spec.rowsPerStrip * rowBytes, rows * rowBytes);
        if (s == garbledStrip) // no deflate stream at all
            ASSERT_GT(TIFFWriteRawStrip(tif, uint32_t(s), QByteArray(40, '\xFF').data(), 40), 0);
        else
            ASSERT_GT(TIFFWriteEncodedStrip(tif, uint32_t(s), strip.data(), strip.size()), 0);
    }
    TIFFClose(tif);
}

QByteArray NoiseSamples(qsizetype count, uint32_t seed) {
    QByteArray out(count, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

// Every orientation opens as its upright twin: 2-4 flipped, 5-8 transposed as well.
TEST_F(OutsideImages, EveryTiffOrientationOpensUpright) {
    TiffSpec spec;
    const QByteArray samples = NoiseSamples(spec.width * spec.height * 3, 1);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        spec.orientation = orientation;
        const QString name = QStringLiteral("orientation-%1.tif").arg(orientation);
        WriteTiff(Path(name), spec, samples);
        ExpectAsPillowShows(name, ReadAll(Path(name)));
        const QSize upright = orientation >= 5 ? QSize(5, 7) : QSize(7, 5);
        EXPECT_EQ(Load(Path(name)).size(), upright) << orientation;
    }
    if (PythonWithPillow().isEmpty())
        GTEST_SKIP() << "Pillow is not installed (python3-pil)";
}

// Associated alpha's colours are divided by it, as Pillow and our PNG reader show the same
// picture; unassociated alpha's colours are shown as stored, not darkened.
TEST_F(OutsideImages, TiffAlphaShowsTheColourAsPngDoes) {
    TiffSpec spec;
    spec.samples = 4;
    QByteArray straight = NoiseSamples(spec.width * spec.height * 4, 2);
    straight[3] = 0; // transparent
    straight[7] = char(255);
    QByteArray premultiplied = straight;
    for (qsizetype i = 0; i < straight.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            premultiplied[i + c] =
                char((uchar(straight[i + c]) * uchar(straight[i + 3]) + 127) / 255);
    spec.extraSample = EXTRASAMPLE_ASSOCALPHA;
    WriteTiff(Path("associated.tif"), spec, premultiplied);
    ExpectAsPillowShows("associated.tif", ReadAll(Path("associated.tif")));
    spec.extraSample = EXTRASAMPLE_UNASSALPHA;
    WriteTiff(Path("unassociated.tif"), spec, straight);
    ExpectAsPillowShows("unassociated.tif", ReadAll(Path("unassociated.tif")));
    // The straight colours, exactly, as a PNG of them shows.
    const QImage unassociated = Load(Path("unassociated.tif"));
    for (int i = 0; i < spec.width * spec.height; ++i)
        EXPECT_EQ(
            unassociated.pixel(i % spec.width, i / spec.width),
            qRgb(uchar(straight[4 * i]), uchar(straight[4 * i + 1]), uchar(straight[4 * i + 2])))
            << i;
    // Within rounding of the straight colours where alpha leaves enough bits.
    const QImage associated = Load(Path("associated.tif"));
    for (int i = 0; i < spec.width * spec.height; ++i) {
        const int alpha = uchar(straight[4 * i + 3]);
        if (alpha < 128)
            continue;
        EXPECT_NEAR(qRed(associated.pixel(i % spec.width, i / spec.width)), uchar(straight[4 * i]),
                    2)
            << i;
    }
    if (PythonWithPillow().isEmpty())
        GTEST_SKIP() << "Pillow is not installed (python3-pil)";
}

// One damaged strip: the rest is shown and the file is said to be damaged, with libtiff's
// reason; a caller that cannot show the message refuses the file whole.
TEST_F(OutsideImages, PartlyDamagedTiffShowsWhatDecodesAndSaysItIsDamaged) {
    TiffSpec spec;
    spec.width = 16;
    spec.height = 12;
    spec.rowsPerStrip = 3;
    spec.compression = COMPRESSION_ADOBE_DEFLATE;
    const QByteArray samples = NoiseSamples(16 * 12 * 3, 3);
    for (int orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT}) {
        SCOPED_TRACE(orientation);
        spec.orientation = orientation;
        WriteTiff(Path("damaged.tif"), spec, samples, 1);
        QString damage;
        const QImage image = Load(Path("damaged.tif"), &damage);
        EXPECT_TRUE(damage.startsWith("The file '" + Path("damaged.tif") +
                                      "' is damaged: only what could be decoded is shown ("))
            << damage.toStdString();
        ASSERT_EQ(image.size(), QSize(16, 12));
        for (int stored = 0; stored < 12; ++stored) {
            const int y = orientation == ORIENTATION_TOPLEFT ? stored : 11 - stored;
            const bool lost = stored / 3 == 1;
            for (int x = 0; x < 16; ++x) {
                const char* s = samples.constData() + (stored * 16 + x) * 3;
                const QRgb expected =
                    lost ? qRgb(0, 0, 0) : qRgb(uchar(s[0]), uchar(s[1]), uchar(s[2]));
                ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
            }
        }
        EXPECT_TRUE(LoadError(Path("damaged.tif"))
                        .startsWith("The file '" + Path("damaged.tif") +
                                    "' is damaged or is not an image file ("));
    }
    // A whole file says nothing.
    WriteTiff(Path("whole.tif"), spec, samples);
    QString damage;
    Load(Path("whole.tif"), &damage);
    EXPECT_TRUE(damage.isEmpty());
}

// What libtiff cannot convert is named with libtiff's reason, not "Unable to open file".
TEST_F(OutsideImages, TiffKindsLibtiffCannotConvertSayWhy) {
    struct Case {
        const char* name;
        TiffSpec spec;
        const char* reason;
    };
    TiffSpec twelve;
    twelve.bits = 12;
    twelve.width = 8;
    TiffSpec floats;
    floats.bits = 32;
    floats.format = SAMPLEFORMAT_IEEEFP;
    TiffSpec cmyk16;
    cmyk16.samples = 4;
    cmyk16.bits = 16;
    cmyk16.photometric = PHOTOMETRIC_SEPARATED;
    const std::vector<Case> cases = {
        {"12-bit.tif", twelve, "can not handle images with 12-bit samples"},
        {"float.tif", floats, "can not handle"},
        {"cmyk-16.tif", cmyk16, "can not handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTiff(Path(c.name), c.spec,
                  QByteArray(c.spec.width * c.spec.height * c.spec.samples * c.spec.bits / 8, 'x'));
        const QString message = LoadError(Path(c.name));
        EXPECT_TRUE(message.startsWith("The file '" + Path(c.name) +
                                       "' is not supported: a TIFF image (Sorry, "))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
    }
}

} // namespace
