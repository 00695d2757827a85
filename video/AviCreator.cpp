/*
 * Writes an AVI file with one video stream through a raw file descriptor, either as uncompressed
 * DIB frames or as compressed packets that the caller supplies. Open and OpenCompressed check the
 * frame size and build the strf bitmap header. Create then writes the RIFF and hdrl headers and an
 * empty "movi" list, and keeps the header blocks in memory for later rewrites. AddFrame and
 * AddPacket gather their bytes into iovec lists that WriteChunk appends as one chunk; WriteChunk
 * also records an index entry, adds a JUNK chunk now and then, and calls PatchSizes from time to
 * time so a cut-off file still reads. Close either finishes the file, with Finish appending idx1
 * and rewriting sizes and counts, or deletes it through Abort; only the first error is kept.
 */
#include "AviCreator.h"

#include "platform/NumberFormat.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The RIFF header (12), the "hdrl" LIST header (12) and the "avih" chunk (8 + 56 bytes), which
// makes 88.
constexpr uint32_t HeaderBlockSize = 88;
// The "strl" LIST header (12), the "strh" chunk (8 + 64) and the "strf" chunk header (8); the strf
// payload, the bitmap info, is written as a separate piece after it.
constexpr uint32_t StreamBlockSize = 92;
// A JUNK chunk with an 8-byte header, a payload of 1 byte and 1 pad byte, matching the junkChunk
// bytes in WriteChunk.
constexpr uint32_t JunkChunkSize = 10;
// WriteChunk adds a JUNK chunk once a chunk would end more than this many bytes after the last
// JUNK chunk.
constexpr uint32_t JunkEvery = 20000;
// One idx1 entry holds four 32-bit fields: tag, flags, offset and size.
constexpr uint32_t IndexEntrySize = 16;
// The source for row padding (at most 3 bytes) and for a chunk's odd-size pad byte.
constexpr uint8_t Zeros[16] = {};

// Stores the value little-endian, as RIFF requires; offset + 3 must lie inside the block.
void Put32(std::vector<uint8_t>& block, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[offset + size_t(i)] = uint8_t(value >> (8 * i));
}
void Put16(std::vector<uint8_t>& block, size_t offset, uint16_t value) {
    block[offset] = uint8_t(value);
    block[offset + 1] = uint8_t(value >> 8);
}
void PutTag(std::vector<uint8_t>& block, size_t offset, const char (&tag)[5]) {
    std::memcpy(block.data() + offset, tag, 4);
}

// The file format a bitmap's QImage format is written as: the formats whose memory already
// is a bottom-up-able DIB row go as they are, every other one as 24-bit.
QImage::Format FileFormatOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_BGR888:
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
        return format;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return QImage::Format_RGB32; // B, G, R, X in memory: the 32-bit DIB
    default:
        return QImage::Format_BGR888;
    }
}

// Takes a format that FileFormatOf returned; every format not listed there is 24-bit.
int BitsPerPixel(QImage::Format fileFormat) {
    switch (fileFormat) {
    case QImage::Format_Mono:
        return 1;
    case QImage::Format_Indexed8:
        return 8;
    case QImage::Format_RGB32:
        return 32;
    default:
        return 24;
    }
}

// Rows are padded to whole 32-bit words. For example, width 3 at 24 bits gives (72 + 31) / 32 * 4
// = 12 bytes, and width 5 at 1 bit gives 4.
uint32_t DibStride(int width, int bitsPerPixel) {
    return uint32_t((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

// BITMAPINFOHEADER (compression BI_RGB) with its colour table for 8 bits or less.
std::vector<uint8_t> BitmapInfo(const QImage& bitmap, int bitsPerPixel, uint32_t imageSize) {
    // 2 entries for 1 bit, 256 for 8 bits and none above 8 bits. Entries missing from the image's
    // table stay zero.
    const uint32_t colours = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
    std::vector<uint8_t> info(40 + 4 * colours, 0);
    Put32(info, 0, 40);
    Put32(info, 4, uint32_t(bitmap.width()));
    Put32(info, 8, uint32_t(bitmap.height())); // positive: rows bottom-up
    Put16(info, 12, 1);
    Put16(info, 14, uint16_t(bitsPerPixel));
    Put32(info, 16, 0);
    Put32(info, 20, imageSize);
    const QList<QRgb> table = bitmap.colorTable();
    // Only blue, green and red are set; the fourth byte of each entry stays zero.
    for (uint32_t i = 0; i < colours && i < uint32_t(table.size()); ++i) {
        const QRgb c = table[qsizetype(i)];
        info[40 + 4 * i] = uint8_t(qBlue(c));
        info[41 + 4 * i] = uint8_t(qGreen(c));
        info[42 + 4 * i] = uint8_t(qRed(c));
    }
    return info;
}

// Writes every piece, in order, at the file's position; 0 or the errno of the failure.
int WriteGathered(int fd, std::vector<iovec>& pieces) {
    size_t next = 0;
    while (next < pieces.size()) {
        // A single writev call takes at most IOV_MAX pieces, so long lists go in batches.
        const int count = int(std::min<size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t written = ::writev(fd, &pieces[next], count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        // Consumes the pieces the short write covered and moves the start of a partly written
        // piece forward. For example, with pieces of 8 and 100 bytes and 50 written, the second
        // piece starts 42 bytes in with 58 bytes left. The caller's vector is changed.
        size_t left = size_t(written);
        while (left > 0 && left >= pieces[next].iov_len)
            left -= pieces[next++].iov_len;
        if (left > 0) {
            pieces[next].iov_base = static_cast<uint8_t*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
        // Skips empty pieces so the loop never passes a zero-length batch to writev.
        while (next < pieces.size() && pieces[next].iov_len == 0)
            ++next;
    }
    return 0;
}

// Writes a single buffer through the same loop as the gathered writes.
int WriteAll(int fd, const void* data, size_t size) {
    std::vector<iovec> one{{const_cast<void*>(data), size}};
    return WriteGathered(fd, one);
}

// pwrite leaves the file position alone, so header rewrites never move the append position that
// writev uses.
int WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
    auto bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes += written;
        size -= size_t(written);
        offset += uint64_t(written);
    }
    return 0;
}

// Writes one little-endian 32-bit field in place, for example a size or a count in the header.
int WriteValueAt(int fd, uint32_t value, uint64_t offset) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return WriteAt(fd, bytes, 4, offset);
}

// A header value that does not fit its 32 bits reads as the largest, not as a wrapped one.
uint32_t Clamp32(double value) {
    return value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value);
}

// The errno text in the local 8-bit encoding, used in error messages.
QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TAVICreator::TAVICreator() : TAVICreator(Limits()) {}
TAVICreator::TAVICreator(const Limits& limits) : limits_(limits) {}

// The destructor finishes a still-open file with its index; otherwise it only frees the index
// memory.
TAVICreator::~TAVICreator() {
    // An abandoned writer keeps its frames: the file is finished, not deleted.
    if (IsOpen)
        Close(false);
    else
        FreeIndex();
}

// Reserves the whole index at once. AddIndexEntry stops at the same limit, so push_back never
// reallocates during a recording, and a lack of memory shows up before the file exists.
bool TAVICreator::AllocIndex(uint32_t entries) {
    try {
        index_.clear();
        index_.reserve(entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TAVICreator::FreeIndex() {
    // Swapping with an empty vector releases the capacity, which clear would keep.
    std::vector<IndexEntry>().swap(index_);
}

// Returns false once the limit is reached; WriteChunk then closes the file.
bool TAVICreator::AddIndexEntry(uint32_t offset, uint32_t size, bool keyFrame) {
    if (index_.size() >= limits_.IndexEntries)
        return false;
    index_.push_back({offset, size, keyFrame});
    return true;
}

// Keeps only the first failure until StartNewFile clears it, so a later follow-on error does not
// hide the cause.
void TAVICreator::Fail(const QString& message, int32_t code) {
    if (lastError_.isEmpty()) {
        lastError_ = message;
        lastErrorCode_ = code;
    }
}

// Counts the frames that were not written, for the report that follows the error text.
void TAVICreator::Refuse(const QString& message) {
    ++refusedFrames_;
    Fail(message, -EINVAL);
}

// Finishes any file still open before resetting the state, so reopening never discards frames
// already written.
void TAVICreator::StartNewFile(const QString& fileName, uint32_t frameTimeMs) {
    if (IsOpen)
        Close(false);
    fileName_ = fileName;
    ChunkBytes = FrameCount = 0;
    IsOpen = false;
    FrameTimeMs = frameTimeMs;
    MoviStart = LastJunkEnd = HeaderEnd = 0;
    lastError_.clear();
    lastErrorCode_ = 0;
    refusedFrames_ = 0;
    patched_ = false;
}

bool TAVICreator::Open(const QString& fileName, uint32_t frameTimeMs, uint32_t qualityPercent,
                       const QImage& firstBitmap) {
    StartNewFile(fileName, frameTimeMs);

    if (firstBitmap.isNull() || firstBitmap.width() < 1 || firstBitmap.height() < 1 ||
        firstBitmap.width() % 2 != 0 || firstBitmap.height() % 2 != 0) {
        Fail(QString("Frames of %1 x %2 pixels cannot be recorded: both sides must be even")
                 .arg(firstBitmap.width())
                 .arg(firstBitmap.height()),
             -EINVAL);
        return false;
    }
    // The header's frame timing would stay zero, and no player opens such a file.
    if (frameTimeMs == 0) {
        Fail("A frame time of 0 ms cannot be recorded", -EINVAL);
        return false;
    }
    width_ = firstBitmap.width();
    height_ = firstBitmap.height();
    // For example, ARGB32 is written as RGB32 at 32 bits, and Grayscale8 as BGR888 at 24 bits.
    format_ = FileFormatOf(firstBitmap.format());
    bitsPerPixel_ = BitsPerPixel(format_);
    // Computed in 64 bits so large frames cannot overflow. For example, 2000 x 1000 at 24 bits is
    // 6000 bytes per row and 6,000,000 bytes per frame.
    const uint64_t imageSize = uint64_t(DibStride(width_, bitsPerPixel_)) * uint64_t(height_);
    if (imageSize > limits_.MaxFileBytes) {
        Fail(QString("Frames of %1 x %2 pixels do not fit into an AVI file")
                 .arg(width_)
                 .arg(height_),
             -EFBIG);
        return false;
    }
    imageSize_ = uint32_t(imageSize);
    // The chunk tag for uncompressed frames of stream 0; OpenCompressed uses "00dc".
    std::memcpy(chunkTag_, "00db", 4);
    // The first bitmap is converted first so an indexed file format takes its colour table from
    // the converted image.
    return Create(fileName, frameTimeMs, qualityPercent,
                  BitmapInfo(firstBitmap.convertToFormat(format_), bitsPerPixel_, imageSize_),
                  nullptr);
}

bool TAVICreator::OpenCompressed(const QString& fileName, uint32_t frameTimeMs,
                                 uint32_t qualityPercent, const CompressedFormat& format) {
    StartNewFile(fileName, frameTimeMs);
    if (format.Width < 1 || format.Height < 1) {
        Fail(QString("Frames of %1 x %2 pixels cannot be recorded")
                 .arg(format.Width)
                 .arg(format.Height),
             -EINVAL);
        return false;
    }
    if (frameTimeMs == 0) {
        Fail("A frame time of 0 ms cannot be recorded", -EINVAL);
        return false;
    }
    width_ = format.Width;
    height_ = format.Height;
    format_ = QImage::Format_Invalid;
    bitsPerPixel_ = 24;
    imageSize_ = 0;
    std::memcpy(chunkTag_, "00dc", 4);
    // BITMAPINFOHEADER of the compressed frames: the codec's FOURCC as compression, the
    // size of the decoded picture, and the codec's global header after it.
    std::vector<uint8_t> info(40 + format.ExtraData.size(), 0);
    // biSize counts the codec's extra data as well, so a reader finds that data directly after the
    // 40-byte header.
    Put32(info, 0, uint32_t(info.size()));
    Put32(info, 4, uint32_t(width_));
    Put32(info, 8, uint32_t(height_));
    Put16(info, 12, 1);
    Put16(info, 14, 24);
    std::memcpy(info.data() + 16, format.Fourcc, 4);
    // biSizeImage is set to 3 bytes per decoded pixel, clamped so a huge frame does not wrap
    // around.
    Put32(info, 20, Clamp32(double(width_) * height_ * 3));
    if (!format.ExtraData.empty())
        std::memcpy(info.data() + 40, format.ExtraData.data(), format.ExtraData.size());
    return Create(fileName, frameTimeMs, qualityPercent, info, format.Fourcc);
}

// Writes the headers and the start of the "movi" list of a new file.
bool TAVICreator::Create(const QString& fileName, uint32_t frameTimeMs, uint32_t qualityPercent,
                         const std::vector<uint8_t>& info, const char* handler) {
    if (!AllocIndex(limits_.IndexEntries)) {
        Fail("Not enough memory for the index of the AVI file", -ENOMEM);
        return false;
    }

    // An existing file is truncated, not appended to.
    fd_ = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                 0666);
    if (fd_ < 0) {
        const int error = errno;
        Fail(QString("Could not create %1: %2").arg(fileName, SystemText(error)), -error);
        FreeIndex();
        return false;
    }

    const auto I = uint32_t(info.size());

    headerBlock_.assign(HeaderBlockSize, 0);
    PutTag(headerBlock_, 0, "RIFF");
    PutTag(headerBlock_, 8, "AVI ");
    PutTag(headerBlock_, 12, "LIST");
    PutTag(headerBlock_, 20, "hdrl");
    PutTag(headerBlock_, 24, "avih");
    Put32(headerBlock_, 28, 56);
    // dwMicroSecPerFrame; for example, 40 ms gives 40000.
    Put32(headerBlock_, 32, Clamp32(double(frameTimeMs) * 1000));
    Put32(headerBlock_, 44, 0x00010010); // has index, was capture file
    // Offset 56 is dwStreams; offsets 64 and 68 hold the frame size.
    Put32(headerBlock_, 56, 1);
    Put32(headerBlock_, 64, uint32_t(width_));
    Put32(headerBlock_, 68, uint32_t(height_));

    streamBlock_.assign(StreamBlockSize, 0);
    PutTag(streamBlock_, 0, "LIST");
    // The strl LIST size covers "strl" (4), strh (8 + 64), the strf header (8) and the info bytes:
    // 84 + I.
    Put32(streamBlock_, 4, 84 + I);
    PutTag(streamBlock_, 8, "strl");
    PutTag(streamBlock_, 12, "strh");
    Put32(streamBlock_, 16, 64);
    PutTag(streamBlock_, 20, "vids");
    if (handler)
        std::memcpy(streamBlock_.data() + 24, handler, 4);
    // Scale is frameTimeMs and rate is 1000, so the frame rate is 1000 / frameTimeMs; for example,
    // 40 ms gives 25 frames per second.
    Put32(streamBlock_, 40, frameTimeMs);
    Put32(streamBlock_, 44, 1000);
    // dwQuality runs from 0 to 10000.
    Put32(streamBlock_, 60, qualityPercent * 100);
    // rcFrame right and bottom, clamped to 16 bits; for uncompressed frames the rectangle stays
    // zero.
    if (handler) { // the frame rectangle
        Put16(streamBlock_, 72, uint16_t(std::min(width_, 0xFFFF)));
        Put16(streamBlock_, 74, uint16_t(std::min(height_, 0xFFFF)));
    }
    PutTag(streamBlock_, 84, "strf");
    Put32(streamBlock_, 88, I);

    // HeaderEnd is where the "movi" LIST starts (180 + I). The hdrl LIST size counts from byte 20.
    // MoviStart is the offset of the "movi" fourcc, from which the movi size is counted.
    HeaderEnd = HeaderBlockSize + StreamBlockSize + I;
    Put32(headerBlock_, 16, HeaderEnd - 20);
    MoviStart = HeaderEnd + 8;
    std::vector<uint8_t> moviHeader(12, 0);
    PutTag(moviHeader, 0, "LIST");
    // A LIST size of 4 covers only the "movi" fourcc, so the list starts out empty.
    Put32(moviHeader, 4, 4);
    PutTag(moviHeader, 8, "movi");

    // Consistent from the start: a file cut off before its first frame opens as empty.
    std::vector<uint8_t> fileHeader = headerBlock_;
    // The RIFF size counts everything after its first 8 bytes, which here is the file as written
    // so far.
    Put32(fileHeader, 4, MoviStart + 4 - 8);
    std::vector<iovec> pieces{{fileHeader.data(), fileHeader.size()},
                              {streamBlock_.data(), streamBlock_.size()},
                              {const_cast<uint8_t*>(info.data()), info.size()},
                              {moviHeader.data(), moviHeader.size()}};
    if (const int error = WriteGathered(fd_, pieces)) {
        Fail(QString("Writing %1 failed: %2").arg(fileName, SystemText(error)), -error);
        Abort();
        return false;
    }
    // The first byte after "movi", where the first chunk goes.
    position_ = MoviStart + 4;
    IsOpen = true;
    return true;
}

bool TAVICreator::AddFrame(const QImage& bitmap) {
    if (!IsOpen || bitmap.isNull())
        return false;
    if (bitmap.width() != width_ || bitmap.height() != height_ ||
        FileFormatOf(bitmap.format()) != format_) {
        Refuse(QString("A frame of %1 x %2 pixels differs from the recording's %3 x %4 and "
                       "was not written")
                   .arg(bitmap.width())
                   .arg(bitmap.height())
                   .arg(width_)
                   .arg(height_));
        return false;
    }

    // A 32-bit bitmap of another layout, such as ARGB32, is written unchanged because its bytes
    // are blue, green, red and a fourth byte, just as in the 32-bit DIB.
    const bool asItIs =
        bitmap.format() == format_ || (format_ == QImage::Format_RGB32 && bitmap.depth() == 32);
    const QImage frame = asItIs ? bitmap : bitmap.convertToFormat(format_);
    // The bytes a scanline really holds. For example, width 10 at 1 bit gives 2 bytes, padded to a
    // stride of 4 with 2 zero bytes.
    const size_t rowBytes = (size_t(width_) * size_t(bitsPerPixel_) + 7) / 8;
    const size_t rowPad = DibStride(width_, bitsPerPixel_) - rowBytes;
    std::vector<iovec> pieces;
    pieces.reserve(size_t(height_) * (rowPad ? 2 : 1) + 3);
    // Rows go bottom-up to match the positive height in the bitmap header.
    for (int y = height_ - 1; y >= 0; --y) {
        pieces.push_back({const_cast<uchar*>(frame.constScanLine(y)), rowBytes});
        if (rowPad)
            pieces.push_back({const_cast<uint8_t*>(Zeros), rowPad});
    }
    // The pieces add up to exactly imageSize_, the stride times the height.
    return WriteChunk(pieces, imageSize_, true);
}

bool TAVICreator::AddPacket(const uint8_t* data, size_t size, bool keyFrame) {
    // Only a writer opened with OpenCompressed has no file format, so packets are refused by an
    // uncompressed recording.
    if (!IsOpen || format_ != QImage::Format_Invalid)
        return false;
    // Checked before the size is narrowed to 32 bits in the WriteChunk call below.
    if (size > limits_.MaxFileBytes) {
        Refuse(QString("The AVI file has reached the 4 GB its format allows; it was closed "
                       "with %1 frames")
                   .arg(FrameCount));
        Close(false);
        return false;
    }
    std::vector<iovec> pieces;
    if (size > 0)
        pieces.push_back({const_cast<uint8_t*>(data), size});
    return WriteChunk(pieces, uint32_t(size), keyFrame);
}

// Appends one chunk of the given payload (without its header and pad byte), indexes it,
// and keeps the file consistent: a failed write cuts the file back and closes it.
bool TAVICreator::WriteChunk(std::vector<iovec>& payload, uint32_t size, bool keyFrame) {
    // RIFF chunks end on even offsets. For example, a payload of 101 bytes gets 1 pad byte, making
    // a chunk of 8 + 101 + 1 = 110 bytes.
    const uint32_t pad = size & 1;
    const uint64_t chunkStart = position_;
    const uint64_t chunkEnd = chunkStart + 8 + uint64_t(size) + pad;
    const bool junk = chunkEnd - LastJunkEnd > JunkEvery;
    const uint64_t end = chunkEnd + (junk ? JunkChunkSize : 0);
    // The idx1 size including this chunk's entry, so the finished file with its index still stays
    // within MaxFileBytes.
    const uint64_t indexBytes = 8 + uint64_t(IndexEntrySize) * (index_.size() + 1);
    if (end + indexBytes > limits_.MaxFileBytes) {
        Refuse(QString("The AVI file has reached the 4 GB its format allows; it was closed "
                       "with %1 frames")
                   .arg(FrameCount));
        Close(false);
        return false;
    }
    // The entry stores the chunk's absolute file offset together with its unpadded size.
    if (!AddIndexEntry(uint32_t(chunkStart), size, keyFrame)) {
        Refuse(QString("The index of the AVI file is full; it was closed with %1 frames")
                   .arg(FrameCount));
        Close(false);
        return false;
    }

    uint8_t chunkHeader[8];
    std::memcpy(chunkHeader, chunkTag_, 4);
    for (int i = 0; i < 4; ++i)
        chunkHeader[4 + i] = uint8_t(size >> (8 * i));
    static const uint8_t junkChunk[JunkChunkSize] = {'J', 'U', 'N', 'K', 1, 0, 0, 0, 0, 0};
    // The chunk header goes in front and the pad and JUNK pieces go behind, all in one gathered
    // write; the caller's vector is changed.
    payload.insert(payload.begin(), iovec{chunkHeader, 8});
    if (pad)
        payload.push_back({const_cast<uint8_t*>(Zeros), pad});
    if (junk)
        payload.push_back({const_cast<uint8_t*>(junkChunk), JunkChunkSize});

    if (const int error = WriteGathered(fd_, payload)) {
        // Cut back to the last whole frame and finish the file with the frames so far.
        index_.pop_back();
        Fail(QString("Writing %1 failed: %2; it was closed with %3 frames")
                 .arg(fileName_, SystemText(error))
                 .arg(FrameCount),
             -error);
        // After a failed write the file is truncated back to the chunk's start. The write position
        // is moved back too, since the partial writev advanced it and Finish appends idx1 there.
        // Only if either step fails is the file deleted.
        if (::ftruncate(fd_, off_t(chunkStart)) == 0 &&
            ::lseek(fd_, off_t(chunkStart), SEEK_SET) >= 0)
            Close(false);
        else
            Abort();
        return false;
    }
    // ChunkBytes leaves out the JUNK chunks; Finish uses it for the bytes-per-second estimate.
    ChunkBytes += uint32_t(8 + uint64_t(size) + pad);
    FrameCount += 1;
    position_ = end;
    if (junk)
        LastJunkEnd = uint32_t(end);
    // Calls Beep after every chunk that ends at or past BeepFromBytes, not just the first one.
    if (chunkEnd >= limits_.BeepFromBytes && Beep)
        Beep();

    const auto now = std::chrono::steady_clock::now();
    // The first chunk always patches the header; after that it is patched at most once per
    // PatchIntervalMs.
    if (!patched_ || now - lastPatch_ >= std::chrono::milliseconds(limits_.PatchIntervalMs)) {
        if (!PatchSizes()) {
            Close(false);
            return false;
        }
        lastPatch_ = now;
        patched_ = true;
    }
    return true;
}

// Makes the file consistent up to its current end: a crash from here on keeps every frame.
bool TAVICreator::PatchSizes() {
    // The "movi" size goes before the counts, so a crash between the writes never leaves a
    // list shorter than the frames the header counts.
    int error = WriteValueAt(fd_, uint32_t(position_ - 8), 4);
    // This rewrites the hdrl size, which never changes after Create.
    if (!error)
        error = WriteValueAt(fd_, HeaderEnd - 20, 16);
    // The movi size counts from the "movi" fourcc to the current end, including the JUNK chunks.
    if (!error)
        error = WriteValueAt(fd_, uint32_t(position_ - MoviStart), MoviStart - 4);
    // dwTotalFrames in avih, then dwLength in strh at 88 + 52.
    if (!error)
        error = WriteValueAt(fd_, FrameCount, 48);
    if (!error)
        error = WriteValueAt(fd_, FrameCount, HeaderBlockSize + 52);
    if (error)
        Fail(QString("Writing %1 failed: %2").arg(fileName_, SystemText(error)), -error);
    return error == 0;
}

// Used when the file cannot be left consistent: it is closed and deleted, and the index is freed.
void TAVICreator::Abort() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    QFile::remove(fileName_);
    FreeIndex();
    IsOpen = false;
}

bool TAVICreator::Finish() {
    // The end of the last chunk; the movi size stops here, so the list never includes idx1.
    const uint64_t end = position_;
    bool complete = true;
    if (!index_.empty()) {
        std::vector<uint8_t> idx1(8 + IndexEntrySize * index_.size());
        PutTag(idx1, 0, "idx1");
        Put32(idx1, 4, uint32_t(IndexEntrySize * index_.size()));
        size_t at = 8;
        for (const IndexEntry& entry : index_) {
            std::memcpy(idx1.data() + at, chunkTag_, 4);
            // Only key frames get the flag; other entries have flags 0.
            Put32(idx1, at + 4, entry.KeyFrame ? 0x10 : 0); // AVIIF_KEYFRAME
            Put32(idx1, at + 8, entry.Offset);
            Put32(idx1, at + 12, entry.Size);
            at += IndexEntrySize;
        }
        if (const int error = WriteAll(fd_, idx1.data(), idx1.size())) {
            // Without its index the file still plays: players scan the "movi" list.
            Fail(QString("Writing the index of %1 failed: %2").arg(fileName_, SystemText(error)),
                 -error);
            complete = false;
            // Removes a partly written index. If that fails too, the headers are left as
            // PatchSizes last wrote them.
            if (::ftruncate(fd_, off_t(end)) != 0)
                return false;
        } else {
            position_ += idx1.size();
        }
    }
    // With no frames only the RIFF size changes, and the counts stay zero.
    if (FrameCount > 0) {
        Put32(headerBlock_, 4, uint32_t(position_ - 8));
        // dwMaxBytesPerSec is the average chunk bytes per frame times the frame rate. For example,
        // 1,000,000 bytes over 100 frames at 40 ms gives 10000 * 1000 / 40 = 250000.
        Put32(headerBlock_, 36,
              Clamp32(RoundHalfEven(double(ChunkBytes) / FrameCount * 1000.0 / FrameTimeMs)));
        Put32(headerBlock_, 48, FrameCount);
        Put32(streamBlock_, 52, FrameCount);
    } else {
        Put32(headerBlock_, 4, uint32_t(position_ - 8));
    }
    std::vector<uint8_t> movi(8, 0);
    PutTag(movi, 0, "LIST");
    Put32(movi, 4, uint32_t(end - MoviStart));
    // The info block between the stream block and "movi" is not rewritten, because nothing in it
    // changes after Create.
    int error = WriteAt(fd_, headerBlock_.data(), headerBlock_.size(), 0);
    if (!error)
        error = WriteAt(fd_, streamBlock_.data(), streamBlock_.size(), HeaderBlockSize);
    if (!error)
        error = WriteAt(fd_, movi.data(), movi.size(), MoviStart - 8);
    if (error) {
        Fail(QString("Writing %1 failed: %2").arg(fileName_, SystemText(error)), -error);
        return false;
    }
    // False when the index could not be written, even though the file plays.
    return complete;
}

// Returns false when nothing was open, or when the file was deleted.
bool TAVICreator::Close(bool abort) {
    if (!IsOpen) {
        FreeIndex();
        return false;
    }
    if (abort) {
        Abort();
        return false;
    }
    bool ok = Finish();
    // A failing close is also reported, since it can be the first sign of a failed write.
    if (::close(fd_) != 0) {
        Fail(QString("Writing %1 failed: %2").arg(fileName_, SystemText(errno)), -errno);
        ok = false;
    }
    fd_ = -1;
    FreeIndex();
    IsOpen = false;
    return ok;
}
