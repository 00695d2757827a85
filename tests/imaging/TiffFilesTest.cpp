// TIFF reading and writing: strips, tags as other programs read them, the description
// reader of our own on well-formed and hostile files.
#include "imaging/TiffFiles.h"
#include "imaging/ImageFiles.h"
#include "platform/Errors.h"

#include <QTemporaryDir>
#include <QtEndian>

#include "ImageTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <tiffio.h>

using namespace imagetest;

namespace {

class TiffFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Sets the global description before writing, so each file carries the text given here and not
    // one left by an earlier test or call. It returns the path so that a test can read back what
    // it wrote.
    QString Write(const QImage& image, const QString& description, const QString& name) {
        TiffImageDescription = description;
        WriteBitmapToTiff(image, Path(name));
        return Path(name);
    }
    // A fresh temporary folder for each test, so files of one test never meet another's and names
    // such as "d.tif" can be reused.
    QTemporaryDir dir;
};

// A hand-made TIFF header and first directory of the given entries (tag, type, count,
// value) followed by extra bytes, in either byte order.
QByteArray HandMadeTiff(bool big, const std::vector<std::array<uint32_t, 4>>& entries,
                        const QByteArray& extra = {}, uint32_t directory = 8) {
    // Builds the file in order: the 8-byte header, then the directory at the given offset (8
    // unless overridden), then the extra bytes.
    QByteArray out;
    // Appends the low `bytes` bytes of v in the file's byte order. For example, put(42, 2) gives
    // 00 2A in big-endian and 2A 00 in little-endian.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char(big ? v >> (8 * (bytes - 1 - i)) : v >> (8 * i)));
    };
    // "MM" marks a big-endian file and "II" a little-endian one; the 42 that follows is read in
    // that order.
    out.append(big ? "MM" : "II");
    put(42, 2);
    put(directory, 4);
    // A two-byte entry count, then 12 bytes per entry: tag (2), type (2), count (4) and value or
    // offset (4).
    put(uint32_t(entries.size()), 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        // The value's bytes are copied as they lie in memory, so characters packed low byte first
        // land in reading order. On a little-endian host, 0x00006968 gives 'h', 'i', 0, 0.
        if (e[2] <= 4 && big) // an inline text starts at the first value byte
            out.append(QByteArray::fromRawData(reinterpret_cast<const char*>(&e[3]), 4));
        else
            put(e[3], 4);
    }
    // A next-directory offset of 0 ends the chain. The extra bytes therefore start at 8 + 2 + 12 ×
    // entries + 4, which is the textAt used below.
    put(0, 4);
    return out + extra;
}

} // namespace

// The cases fit floor(262144 / (3 × width)) rows, held between 1 and the height. For 1000 wide, a
// row is 3000 bytes and 262144 / 3000 gives 87 rows. Width 87381 makes a row of 262143 bytes, so 1
// row. Width 87382 overflows even one row but still gets 1. Width 43690 gives 2 rows, and 50 × 10
// is capped at its height of 10.
TEST(TiffRowsPerStrip, StripsHoldAtMostAQuarterMegabyteOfRows) {
    struct Case {
        int width, height, rows;
    };
    for (const Case& c : {Case{1000, 500, 87}, Case{100000, 3, 1}, Case{50, 10, 10}, Case{1, 1, 1},
                          Case{87382, 9, 1}, Case{87381, 9, 1}, Case{43690, 9, 2}})
        EXPECT_EQ(TiffRowsPerStrip(c.width, c.height), c.rows) << c.width << "x" << c.height;
}

// 1000 × 181 spans three strips of 87, 87 and 7 rows, so a short last strip is read back too.
TEST_F(TiffFiles, PixelsAndDescriptionSurviveTheRoundTrip) {
    for (auto [w, h] : {std::pair{1, 1}, {7, 13}, {1000, 181}, {3, 97}}) {
        const QImage image = NoisyBitmap(w, h, uint32_t(w * h));
        const QString path = Write(image, "Calibration = 0.5 µm\r\n", "a.tif");
        const QImage loaded = LoadTiffAsBitmap(path);
        ASSERT_EQ(loaded.size(), image.size());
        // The loader hands back ARGB32, so the expected pixel gets an opaque alpha OR'd in before
        // comparing.
        EXPECT_EQ(loaded.format(), QImage::Format_ARGB32);
        bool same = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                same = same && loaded.pixel(x, y) == (image.pixel(x, y) | 0xFF000000u);
        EXPECT_TRUE(same) << w << "x" << h;
        // The µm and the CR LF ending come back unchanged, so the description survives as UTF-8.
        EXPECT_EQ(ReadTiffImageDescription(path), "Calibration = 0.5 µm\r\n");
    }
}

// The writer keeps only the three colour bytes in one order. The 24-bit, ARGB32 and RGB888 inputs
// must therefore give byte-identical files whatever the channel order or fourth byte.
TEST_F(TiffFiles, TwentyFourAndThirtyTwoBitBitmapsGiveTheSameFile) {
    const QImage image = NoisyBitmap(301, 29, 5);
    const QString a = Write(image, "same", "24.tif");
    const QString b = Write(image.convertToFormat(QImage::Format_ARGB32), "same", "32.tif");
    const QString c = Write(image.convertToFormat(QImage::Format_RGB888), "same", "rgb.tif");
    EXPECT_EQ(ReadAll(a), ReadAll(b));
    EXPECT_EQ(ReadAll(a), ReadAll(c));
}

TEST_F(TiffFiles, EightBitBitmapsAndMissingFoldersAreRefusedWithoutAFile) {
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(7);
    try {
        Write(grey, "x", "grey.tif");
        ADD_FAILURE() << "no error";
    } catch (const QuvarError& error) {
        EXPECT_EQ(error.message(),
                  "WriteBitmapToTiff is designed for 24bit and 32bit bitmaps only");
    }
    // A refused write must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(Path("grey.tif")));

    // The message quotes the full path that was asked for, folders included.
    const QString nowhere = Path("no/such/folder/x.tif");
    try {
        Write(NoisyBitmap(2, 2, 1), "x", "no/such/folder/x.tif");
        ADD_FAILURE() << "no error";
    } catch (const QuvarError& error) {
        EXPECT_EQ(error.message(), "Unable to create file '" + nowhere + "'");
    }
}

TEST_F(TiffFiles, UnreadableAndEmptyImagesAreRefused) {
    WriteAll(Path("junk.tif"), "not a tiff at all");
    try {
        LoadTiffAsBitmap(Path("junk.tif"));
        ADD_FAILURE() << "no error";
    } catch (const QuvarError& error) {
        // Not "Unable to open", which reads like a permission problem.
        EXPECT_TRUE(error.message().startsWith("The file '" + Path("junk.tif") +
                                               "' is damaged or is not an image file ("))
            << error.message().toStdString();
    }
    // Width 0: patch the ImageWidth entry of a good file.
    QByteArray data = ReadAll(Write(NoisyBitmap(2, 2, 1), "x", "w0.tif"));
    // The header's bytes 4 to 7 hold the first directory's offset, read little-endian as this
    // writer's file is laid out.
    const uint32_t directory = qFromLittleEndian<quint32>(data.constData() + 4);
    // The directory opens with its two-byte entry count.
    const int count = qFromLittleEndian<quint16>(data.constData() + directory);
    for (int i = 0; i < count; ++i) {
        // Entry i lies 2 + 12 × i bytes into the directory.
        char* entry = data.data() + directory + 2 + 12 * i;
        // Tag 256 is the image width; zeroing its four value bytes gives width 0 whether it is
        // stored as SHORT or LONG.
        if (qFromLittleEndian<quint16>(entry) == 256)
            std::memset(entry + 8, 0, 4);
    }
    WriteAll(Path("w0.tif"), data);
    EXPECT_THROW(LoadTiffAsBitmap(Path("w0.tif")), QuvarError);
}

// The reader must return the text when it is there, and an empty result, never a crash or a throw,
// for a file that merely lacks it or lies about it.
TEST_F(TiffFiles, DescriptionReaderTakesWhatIsThereAndNothingElse) {
    const QByteArray text = "Hello, TIFF";
    struct Case {
        const char* what;
        QByteArray data;
        QByteArray expected;
    };
    // 8 header bytes, a 2-byte count, two 12-byte entries and a 4-byte next offset give 38: where
    // the extra bytes, and so the text, begin.
    const uint32_t textAt = 8 + 2 + 2 * 12 + 4;
    // The count includes the closing zero, which the result drops; "abc" is stored as four inline
    // bytes. When tag 270 appears twice, the later entry wins. Offsets, counts or directories past
    // the end yield an empty description.
    const std::vector<Case> cases = {
        {"little-endian at offset",
         HandMadeTiff(false, {{256, 3, 1, 1}, {270, 2, 12, textAt}}, text + '\0'), text},
        {"big-endian at offset",
         HandMadeTiff(true, {{256, 3, 1, 1}, {270, 2, 12, textAt}}, text + '\0'), text},
        {"inline", HandMadeTiff(false, {{270, 2, 4, 0x00636261}, {256, 3, 1, 1}}), "abc"},
        {"inline big-endian", HandMadeTiff(true, {{270, 2, 3, 0x00006968}, {256, 3, 1, 1}}), "hi"},
        {"count 0", HandMadeTiff(false, {{270, 2, 0, 0}, {256, 3, 1, 1}}), ""},
        {"last of two",
         HandMadeTiff(false, {{270, 2, 3, 0x00007878}, {270, 2, 12, textAt}}, text + '\0'), text},
        {"no tag 270", HandMadeTiff(false, {{256, 3, 1, 1}, {257, 3, 1, 1}}), ""},
        {"offset beyond the file", HandMadeTiff(false, {{270, 2, 12, 0xFFFFFFF0u}, {256, 3, 1, 1}}),
         ""},
        {"count beyond the file",
         HandMadeTiff(false, {{270, 2, 0xFFFFFFFFu, textAt}, {256, 3, 1, 1}}), ""},
        {"directory beyond the file", HandMadeTiff(false, {{270, 2, 3, 0x7878}}, {}, 0x7FFFFFF0),
         ""},
        {"entries cut short", HandMadeTiff(false, {{270, 2, 3, 0x7878}, {256, 3, 1, 1}}).left(20),
         ""},
        {"not a TIFF", "PK\3\4 something else entirely", ""},
        {"too short", "II", ""},
    };
    // Each case is checked on raw bytes and again through a file, where the bytes become a QString
    // as UTF-8.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTiffImageDescriptionBytes(c.data), c.expected) << c.what;
        WriteAll(Path("d.tif"), c.data);
        EXPECT_EQ(ReadTiffImageDescription(Path("d.tif")), QString::fromUtf8(c.expected)) << c.what;
    }
    // A missing file throws, unlike unreadable contents, which give an empty description.
    EXPECT_THROW(ReadTiffImageDescription(Path("missing.tif")), QuvarError);
}

// With 1000 pixels a row is 3000 bytes, so the quarter-megabyte rule gives the 87 rows per strip
// that tiffinfo must report.
TEST_F(TiffFiles, OtherProgramsSeeLzwPredictorStripsAndTheTags) {
    const QString path = Write(NoisyBitmap(1000, 200, 9), "CamView", "info.tif");
    const auto info = RunTool("tiffinfo", {path});
    if (!info)
        GTEST_SKIP() << "tiffinfo is not installed";
    for (const char* expected :
         {"Image Width: 1000 Image Length: 200", "Bits/Sample: 8", "Samples/Pixel: 3",
          "Compression Scheme: LZW", "Photometric Interpretation: RGB color", "Rows/Strip: 87",
          "Planar Configuration: single image plane", "Predictor: horizontal differencing 2",
          "ImageDescription: CamView", "Software: QUVAR Version 3.06", "Make: Comment ?"})
        EXPECT_TRUE(info->contains(expected)) << expected << "\n" << info->toStdString();
    // "CamView" with its zero byte is 8 bytes: it lies at an offset, not inline.
    EXPECT_EQ(ReadTiffImageDescription(path), "CamView");
}

namespace {

// Displayed colour of pixel (x, y), top row first.
QRgb Expected(int x, int y) {
    // Each channel follows its own formula of x and y, so a flipped image, swapped channels or
    // shifted columns all change some pixels.
    return qRgb((x * 7 + y) & 0xFF, (x * 3 + y * 5) & 0xFF, (x ^ y) & 0xFF);
}

// One kind of file another program might write: sample count, depth, row order and layout.
struct ForeignTiff {
    const char* what;
    int samples; // 1 grey, 3 RGB, 4 RGBA
    int bits;    // 8 or 16
    // TOPLEFT stores the top picture row first; BOTLEFT stores the bottom one first.
    uint16_t orientation;
    bool tiled;
};

// A TIFF as another program might write it, with libtiff directly.
void WriteForeignTiff(const QString& path, const ForeignTiff& f, int width, int height) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    // One sample is written as grey with black at zero, and three or four samples as RGB.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 f.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    // The fourth sample is declared unassociated alpha and is always 255, so the displayed colour
    // stays Expected(x, y).
    if (f.samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const int bytes = f.bits / 8;
    auto fileRow = [&](int row) {
        // In a bottom-up file, file row 0 holds picture row height − 1, so the rows are written
        // reversed.
        const int y = f.orientation == ORIENTATION_BOTLEFT ? height - 1 - row : row;
        std::vector<uchar> out;
        for (int x = 0; x < width; ++x) {
            const QRgb c = Expected(x, y);
            std::vector<int> v = f.samples == 1 ? std::vector<int>{qRed(c)}
                                                : std::vector<int>{qRed(c), qGreen(c), qBlue(c)};
            if (f.samples == 4)
                v.push_back(255);
            for (int s : v)
                for (int b = 0; b < bytes; ++b)
                    out.push_back(uchar(s)); // 16-bit: the same byte twice is s * 257
        }
        return out;
    };
    // Tiles are 16 × 16. Tiles past the right or bottom edge are padded with zeros, and only the n
    // columns and rows inside the image are copied.
    if (f.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        const size_t pixel = size_t(f.samples * bytes);
        for (int ty = 0; ty < height; ty += 16)
            for (int tx = 0; tx < width; tx += 16) {
                std::vector<uchar> tile(16 * 16 * pixel, 0);
                for (int r = 0; r < 16 && ty + r < height; ++r) {
                    const std::vector<uchar> row = fileRow(ty + r);
                    const int n = std::min(16, width - tx);
                    // Row r of a tile starts r × 16 × pixel bytes into it, and column tx of the
                    // file row starts tx × pixel bytes into that row.
                    std::memcpy(tile.data() + r * 16 * pixel, row.data() + tx * pixel, n * pixel);
                }
                TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    } else {
        // Strips of 5 rows, with scanlines written top to bottom.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        for (int row = 0; row < height; ++row) {
            std::vector<uchar> r = fileRow(row);
            TIFFWriteScanline(tif, r.data(), uint32_t(row), 0);
        }
    }
    TIFFClose(tif);
}

} // namespace

TEST_F(TiffFiles, TiffsOfOtherProgramsLoadAsTheyAreShown) {
    const std::vector<ForeignTiff> kinds = {
        {"grey", 1, 8, ORIENTATION_TOPLEFT, false},
        {"16-bit RGB", 3, 16, ORIENTATION_TOPLEFT, false},
        {"RGBA", 4, 8, ORIENTATION_TOPLEFT, false},
        {"bottom-up", 3, 8, ORIENTATION_BOTLEFT, false},
        {"tiled", 3, 8, ORIENTATION_TOPLEFT, true},
        {"tiled bottom-up", 3, 8, ORIENTATION_BOTLEFT, true},
    };
    // 37 × 23 is no multiple of 16 or of 5, so the last tiles are partial (5 columns, 7 rows) and
    // the last strip holds 3 rows.
    const int width = 37, height = 23;
    for (const ForeignTiff& kind : kinds) {
        const QString path = Path("foreign.tif");
        WriteForeignTiff(path, kind, width, height);
        QImage bitmap;
        QStringList comment;
        LoadImageWithComment(bitmap, path, comment);
        ASSERT_EQ(bitmap.size(), QSize(width, height)) << kind.what;
        // Whatever the file's depth, samples or layout, this loader yields 24-bit pixels.
        ASSERT_EQ(bitmap.format(), QImage::Format_BGR888);
        const QImage viaLibrary = LoadTiffAsBitmap(path);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                QRgb want = Expected(x, y);
                // Grey files store only the red value, so the expected grey repeats it in all
                // three channels.
                if (kind.samples == 1)
                    want = qRgb(qRed(want), qRed(want), qRed(want));
                wrong += bitmap.pixel(x, y) != want;
                // The library loader's alpha is forced opaque so only the colour is compared.
                wrong += (viaLibrary.pixel(x, y) | 0xFF000000u) != want;
            }
        EXPECT_EQ(wrong, 0) << kind.what;
    }
}

namespace {

// A hand-made 8-bit grey TIFF in one strip whose data follows the directory; the strip
// holds dataBytes of the given bytes.
QByteArray OneStripGreyTiff(uint32_t width, uint32_t height, uint32_t compression,
                            uint32_t stripBytes, const QByteArray& data) {
    // Nine entries: width, height, 8 bits, compression, grey photometric, strip offset, 1 sample,
    // one strip of all rows, and the claimed strip byte count. With nine entries the data starts
    // at 8 + 2 + 108 + 4 = 122.
    const uint32_t entries = 9;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    return HandMadeTiff(false,
                        {{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, 8},
                         {259, 3, 1, compression},
                         {262, 3, 1, 1}, // black is zero
                         {273, 4, 1, dataAt},
                         {277, 3, 1, 1},
                         {278, 4, 1, height},
                         {279, 4, 1, stripBytes}},
                        data);
}

} // namespace

// A damaged image is reported, never shown with rows left black as if whole: by every
// reader, and whatever path the reader takes (strip by strip, or the whole raster for
// bottom-up files). A caller that can say so shows what decoded (PartlyDamagedTiff...).
TEST_F(TiffFiles, DamagedImagesAreRefusedNotShownPartly) {
    // 64 bytes of 0x7F fill an 8 × 8 grey image with 127.
    const QByteArray pixels(64, '\x7F');
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The first case claims a 64-byte uncompressed strip but holds 63 bytes. The second claims 64
    // × 64 LZW pixels (4096 bytes) from a 4-byte stream.
    const std::vector<Case> cases = {
        {"strip one byte short", OneStripGreyTiff(8, 8, 1, 64, pixels.left(63))},
        {"LZW data cut short", OneStripGreyTiff(64, 64, 5, 12, QByteArray("\x80\x00\x1f\xc0", 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("damaged.tif"), c.data);
        EXPECT_THROW(LoadTiffAsBitmap(Path("damaged.tif")), QuvarError);
        // The outputs start with other contents, so a failed load can be seen to have left them
        // untouched.
        QImage bitmap = NoisyBitmap(2, 2, 3);
        const QImage before = bitmap;
        QStringList comment = {"old"};
        try {
            LoadImageWithComment(bitmap, Path("damaged.tif"), comment);
            ADD_FAILURE() << "no error";
        } catch (const QuvarError& error) {
            // With libtiff's reason.
            EXPECT_TRUE(error.message().startsWith("The file '" + Path("damaged.tif") +
                                                   "' is damaged or is not an image file ("))
                << error.message().toStdString();
        }
        EXPECT_TRUE(SamePixels(bitmap, before));
        EXPECT_EQ(comment, QStringList{"old"});
        // Decoding from bytes in memory must refuse the same damage.
        EXPECT_THROW(DecodeTiff(c.data, "damaged.tif"), QuvarError);
    }
    // The complete strip reads.
    WriteAll(Path("whole.tif"), OneStripGreyTiff(8, 8, 1, 64, pixels));
    // The intact 64-byte strip loads, so each failure above comes from the missing data alone.
    EXPECT_EQ(LoadTiffAsBitmap24(Path("whole.tif")).pixel(7, 7), qRgb(127, 127, 127));
}

// Files of a few hundred bytes that claim 16384 x 16384 pixels (at the pixel cap) in one
// compressed strip: the library's strip buffer and the RGBA raster for the whole image
// would take gigabytes before the missing data shows.
TEST_F(TiffFiles, TinyFilesClaimingHugeStripsAndRastersAreRefused) {
    // The same 4-byte LZW stream as the damaged case, far short of either claimed image.
    const QByteArray lzw("\x80\x00\x1f\xc0", 4);
    struct Case {
        const char* what;
        QByteArray data;
        bool tooLarge; // refused for its size, before any decoding
    };
    // As 8-bit grey, a 16384² strip is 256 MiB and as an RGBA raster 1 GiB; 8192² is a quarter of
    // each. The smaller file passes the size check and must then fail on its missing data instead.
    const std::vector<Case> cases = {
        {"raster beyond the limit", OneStripGreyTiff(16384, 16384, 5, 4, lzw), true},
        {"raster within the limit", OneStripGreyTiff(8192, 8192, 5, 4, lzw), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("bomb.tif"), c.data);
        // Both loaders are tried, since each may build its own buffers.
        const std::vector<std::function<QImage(const QString&)>> loads = {
            [](const QString& path) { return LoadTiffAsBitmap(path); },
            [](const QString& path) { return LoadTiffAsBitmap24(path); }};
        for (const auto& load : loads) {
            try {
                load(Path("bomb.tif"));
                ADD_FAILURE() << "no error";
            } catch (const QuvarError& error) {
                // Only the file over the limit may fail for its size; the one within it must fail
                // with another message.
                EXPECT_EQ(error.message().contains("too large to open"), c.tooLarge)
                    << error.message().toStdString();
            }
        }
        // Decoding from memory refuses both files as well.
        EXPECT_THROW(DecodeTiff(c.data, "bomb.tif"), QuvarError);
    }
}
