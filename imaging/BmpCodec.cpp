#include "BmpCodec.h"

#include "Bitmap.h"
#include "CodecSupport.h"
#include "ImageFileMessages.h"
#include "platform/Errors.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put16(uchar*& p, uint32_t v) {
    *p++ = uchar(v);
    *p++ = uchar(v >> 8);
}
void Put32(uchar*& p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

// The ways a BMP stores its pixels: the compression field's values.
enum BmpCompression : uint32_t {
    BmpRgb = 0,
    BmpRle8 = 1,
    BmpRle4 = 2,
    BmpBitFields = 3,
    BmpJpeg = 4,
    BmpPng = 5,
    BmpAlphaBitFields = 6,
};

// What the headers say. The decoder is our own: the toolkit's reader takes a header of any
// size it does not know for the 12-byte one, leaves the pixels that a run-length file skips
// unwritten, reads an OS/2 palette at its full size into the pixel data, and turns colour
// fields wider than 8 bits black.
struct BmpLayout {
    int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = BmpRgb;
    uint32_t masks[3] = {}; // red, green, blue of a 16- or 32-bit pixel
    int64_t paletteAt = 0;
    int paletteEntries = 0;
    int paletteEntryBytes = 4;
    int64_t pixelsAt = 0;
    int64_t compressedBytes = 0; // of run-length data; 0: up to the end of the file
};

uint32_t U32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
uint16_t U16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}

// The headers, checked against the bytes there are; throws the damaged, unsupported or
// too-large message.
BmpLayout ReadBmpLayout(QByteArrayView data, const QString& fileName) {
    const auto damaged = [&fileName] { return QuvarError(DamagedImageMessage(fileName)); };
    const auto unsupported = [&fileName](const QString& kind) {
        return QuvarError(UnsupportedImageMessage(fileName, kind));
    };
    constexpr int64_t fileHeader = 14;
    const int64_t size = data.size();
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    if (size < fileHeader + 4 || p[0] != 'B' || p[1] != 'M')
        throw damaged();
    BmpLayout b;
    b.pixelsAt = U32(p + 10);
    const int64_t headerSize = U32(p + 14);
    // The OS/2 1.x core header, and the Windows headers from version 3 to 5 (OS/2 2.x's
    // 64 bytes start as version 3 does). Any other size is no header we know.
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 &&
        headerSize != 108 && headerSize != 124)
        throw damaged();
    if (size < fileHeader + headerSize)
        throw damaged();
    const uchar* h = p + fileHeader;
    int planes = 0;
    uint32_t colorsUsed = 0;
    int64_t masksBytes = 0; // after the header
    if (core) {
        b.width = U16(h + 4);
        b.height = U16(h + 6);
        planes = U16(h + 8);
        b.bits = U16(h + 10);
        b.paletteEntryBytes = 3;
    } else {
        b.width = qFromLittleEndian<qint32>(h + 4);
        const int64_t height = qFromLittleEndian<qint32>(h + 8);
        b.topDown = height < 0;
        b.height = std::abs(height);
        planes = U16(h + 12);
        b.bits = U16(h + 14);
        b.compression = U32(h + 16);
        b.compressedBytes = U32(h + 20);
        colorsUsed = U32(h + 32);
        if (headerSize == 64 && (b.compression == 3 || b.compression == 4))
            throw unsupported(b.compression == 3 ? QStringLiteral("an OS/2 BMP of Huffman code")
                                                 : QStringLiteral("an OS/2 BMP of 24-bit runs"));
        if (b.compression == BmpBitFields || b.compression == BmpAlphaBitFields) {
            // Version 3 files keep the masks after the header, later ones inside it.
            if (headerSize == 40)
                masksBytes = b.compression == BmpBitFields ? 12 : 16;
            if (size < fileHeader + headerSize + masksBytes)
                throw damaged();
            for (int i = 0; i < 3; ++i)
                b.masks[i] = U32(h + 40 + 4 * i);
        }
    }
    if (b.compression == BmpJpeg)
        throw unsupported(QStringLiteral("a BMP holding a JPEG image"));
    if (b.compression == BmpPng)
        throw unsupported(QStringLiteral("a BMP holding a PNG image"));
    if (planes != 1 || b.width <= 0 || b.height <= 0)
        throw damaged();
    switch (b.compression) {
    case BmpRgb:
        if (b.bits == 2)
            throw unsupported(QStringLiteral("a BMP of 2 bits per pixel"));
        if (b.bits != 1 && b.bits != 4 && b.bits != 8 && b.bits != 16 && b.bits != 24 &&
            b.bits != 32)
            throw damaged();
        if (b.bits == 16) {
            b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
        } else if (b.bits == 32) {
            b.masks[0] = 0xFF0000, b.masks[1] = 0xFF00, b.masks[2] = 0xFF;
        }
        break;
    case BmpRle8:
    case BmpRle4:
        if (b.bits != (b.compression == BmpRle8 ? 8 : 4))
            throw damaged();
        break;
    case BmpBitFields:
    case BmpAlphaBitFields:
        if (b.bits != 16 && b.bits != 32)
            throw damaged();
        break;
    default:
        throw unsupported(QStringLiteral("a BMP of compression %1").arg(b.compression));
    }
    if (!BitmapSizeAllowed(b.width, b.height))
        throw QuvarError(ImageTooLargeMessage(fileName, b.width, b.height));
    // The palette ends where the pixels begin: an OS/2 file may hold fewer colours than its
    // depth allows, and says so only by where its pixels are.
    b.paletteAt = fileHeader + headerSize + masksBytes;
    if (b.bits <= 8) {
        const int64_t room = (b.pixelsAt - b.paletteAt) / b.paletteEntryBytes;
        const int64_t declared =
            colorsUsed > 0 && colorsUsed < (1u << b.bits) ? colorsUsed : (1 << b.bits);
        b.paletteEntries = int(std::clamp<int64_t>(room, 0, declared));
        if (b.paletteEntries == 0)
            throw damaged();
    }
    if (b.pixelsAt < b.paletteAt || b.pixelsAt > size)
        throw damaged();
    if (b.compression == BmpRle8 || b.compression == BmpRle4) {
        if (b.compressedBytes == 0)
            b.compressedBytes = size - b.pixelsAt;
        if (b.compressedBytes > size - b.pixelsAt)
            throw damaged(); // cut short
    } else {
        // Every row padded to 4 bytes, the last one too.
        const int64_t rowBytes = (b.width * b.bits + 31) / 32 * 4;
        if (rowBytes * b.height > size - b.pixelsAt)
            throw damaged(); // cut short
    }
    return b;
}

// A colour field of a 16- or 32-bit pixel as 8 bits: a narrower field has its bits repeated
// (31 of 5 bits is 255), a wider one keeps its top 8.
struct ColourField {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit ColourField(uint32_t m) : mask(m) {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (bits + shift < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    uchar operator()(uint32_t pixel) const {
        if (!bits)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return uchar(v >> (bits - 8));
        uint32_t out = v << (8 - bits);
        for (int filled = bits; filled < 8; filled *= 2)
            out |= out >> filled;
        return uchar(out);
    }
};

using Palette = std::vector<std::array<uchar, 3>>; // blue, green, red

Palette ReadPalette(const uchar* data, const BmpLayout& b) {
    // Indices beyond a short palette are black.
    Palette palette(size_t(1) << b.bits, {0, 0, 0});
    for (int i = 0; i < b.paletteEntries; ++i) {
        const uchar* e = data + b.paletteAt + int64_t(i) * b.paletteEntryBytes;
        palette[size_t(i)] = {e[0], e[1], e[2]};
    }
    return palette;
}

// Stored row y (0 is the first row stored) is bitmap row:
int BitmapRow(const BmpLayout& b, int64_t y) {
    return int(b.topDown ? y : b.height - 1 - y);
}

void DecodeRows(const uchar* data, const BmpLayout& b, QImage& bitmap) {
    const int64_t rowBytes = (b.width * b.bits + 31) / 32 * 4;
    const Palette palette = b.bits <= 8 ? ReadPalette(data, b) : Palette();
    const ColourField red(b.masks[0]), green(b.masks[1]), blue(b.masks[2]);
    const int width = int(b.width);
    for (int64_t y = 0; y < b.height; ++y) {
        const uchar* in = data + b.pixelsAt + y * rowBytes;
        uchar* out = bitmap.scanLine(BitmapRow(b, y));
        if (b.bits == 24) {
            std::memcpy(out, in, size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x, out += 3) {
            if (b.bits <= 8) {
                const int perByte = 8 / b.bits;
                const int index = (in[x / perByte] >> ((perByte - 1 - x % perByte) * b.bits)) &
                                  ((1 << b.bits) - 1);
                std::memcpy(out, palette[size_t(index)].data(), 3);
                continue;
            }
            const uint32_t pixel = b.bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
        }
    }
}

// Run-length data, straight into the bitmap. Pixels the file skips (with a delta, an
// early end of line or of the picture) are palette colour 0.
void DecodeRuns(const uchar* data, const BmpLayout& b, QImage& bitmap, const QString& fileName) {
    const int64_t width = b.width, height = b.height;
    const Palette palette = ReadPalette(data, b);
    for (int64_t row = 0; row < height; ++row) {
        uchar* out = bitmap.scanLine(int(row));
        for (int64_t col = 0; col < width; ++col, out += 3)
            std::memcpy(out, palette[0].data(), 3);
    }
    const uchar* in = data + b.pixelsAt;
    const uchar* const end = in + b.compressedBytes;
    const bool four = b.compression == BmpRle4;
    int64_t x = 0, y = 0;
    bool ended = false;
    const auto put = [&](int index) {
        if (x < width && y < height)
            std::memcpy(bitmap.scanLine(BitmapRow(b, y)) + 3 * x, palette[size_t(index)].data(), 3);
        ++x;
    };
    while (!ended && y < height) {
        if (end - in < 2)
            break;
        const int count = in[0], value = in[1];
        in += 2;
        if (count > 0) { // a run of one index, or of two alternating
            for (int i = 0; i < count; ++i)
                put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of picture
            ended = true;
        } else if (value == 2) { // delta: skip right and up
            if (end - in < 2)
                break;
            x += in[0];
            y += in[1];
            in += 2;
        } else { // literal indices, padded to 16 bits
            const int64_t bytes = four ? (value + 1) / 2 : value;
            const int64_t padded = (bytes + 1) / 2 * 2;
            if (end - in < bytes)
                break;
            for (int i = 0; i < value; ++i)
                put(four ? (i % 2 ? in[i / 2] & 15 : in[i / 2] >> 4) : in[i]);
            in += std::min<int64_t>(padded, end - in);
        }
    }
    // Data that ends inside the picture without saying so was cut short.
    if (!ended && y < height)
        throw QuvarError(DamagedImageMessage(fileName));
}

} // namespace

void WriteBmp(const QImage& bitmap, const QString& path, const QString& fileName) {
    QImage source = bitmap;
    const bool bits32 =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    if (!bits32 && source.format() != QImage::Format_BGR888)
        source = ToBitmap24(bitmap);
    if (source.isNull())
        throw QuvarError(FailedToWriteMessage(fileName));
    const int bytesPerPixel = bits32 ? 4 : 3;
    const uint32_t rowBytes = (uint32_t(source.width()) * uint32_t(bytesPerPixel) + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(source.height());
    constexpr uint32_t headerBytes = 14 + 40;

    uchar header[headerBytes];
    uchar* p = header;
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, headerBytes + imageBytes);
    Put32(p, 0);
    Put32(p, headerBytes);
    Put32(p, 40);
    Put32(p, uint32_t(source.width()));
    Put32(p, uint32_t(source.height())); // positive: rows bottom first
    Put16(p, 1);
    Put16(p, uint32_t(bytesPerPixel * 8));
    Put32(p, 0); // BI_RGB
    Put32(p, imageBytes);
    Put32(p, 2835); // 72 dpi
    Put32(p, 2835);
    Put32(p, 0);
    Put32(p, 0);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QuvarError(UnableToCreateFileMessage(fileName));
    bool ok = file.write(reinterpret_cast<const char*>(header), headerBytes) == headerBytes;
    std::vector<char> row(rowBytes, 0);
    const size_t pixelBytes = size_t(source.width()) * size_t(bytesPerPixel);
    for (int y = source.height() - 1; ok && y >= 0; --y) {
        std::memcpy(row.data(), source.constScanLine(y), pixelBytes);
        ok = file.write(row.data(), rowBytes) == qint64(rowBytes);
    }
    if (!ok || !file.flush())
        throw QuvarError(FailedToWriteMessage(fileName));
}

QImage DecodeBmp(QByteArrayView data, const QString& fileName) {
    const BmpLayout layout = ReadBmpLayout(data, fileName);
    QImage bitmap = NewBitmap(int(layout.width), int(layout.height));
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    if (layout.compression == BmpRle8 || layout.compression == BmpRle4)
        DecodeRuns(bytes, layout, bitmap, fileName);
    else
        DecodeRows(bytes, layout, bitmap);
    return bitmap;
}
