/*
 * Turns a folder of BMP frame files into an AVI through TAviWriter_2, and reads the frame count
 * back from an AVI file's header. BuildAVIFromFrameFiles takes the file list from
 * FrameFilesInFolder and reads each file's tick from its name. It scales each image to the AVI
 * size and repeats frames so that every tick from the first file's tick onward gets one frame.
 * DeleteFolderFiles clears the files from a frame folder.
 */
#include "FrameFileAssembly.h"

#include "imaging/BitmapResize.h"
#include "platform/Errors.h"
#include "video/AviWriter.h"
#include "video/RecordingPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>

bool DeleteFolderFiles(const QString& folder) {
    const QFileInfo info(folder);
    // A symbolic link is refused even when it points at a folder, so removal never acts through
    // it.
    if (info.isSymLink() || !info.isDir())
        return false;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        QFile::remove(entry.filePath()); // a file that will not go stays, as a subfolder does
    // True means the folder was scanned, not that every file in it was removed.
    return true;
}

QImage FrameFileAtAviSize(const QImage& frame, QSize avi_size) {
    // Only the width is compared, so a frame of matching width keeps its own height.
    if (frame.width() == avi_size.width())
        return frame.convertToFormat(QImage::Format_BGR888);
    QImage sized(avi_size, QImage::Format_BGR888);
    BilinearResize(frame, sized);
    return sized;
}

namespace {

// The tick number of a frame file (the files given are frame files, in tick order).
qint64 TickOfFrameFile(const QString& frame_file) {
    const qsizetype dash = frame_file.lastIndexOf(u'-');
    // Takes the text between the last dash and a four-character extension: "cam-00042.bmp" has its
    // dash at 3, so mid(4, 5) gives "00042" and tick 42. With no dash, the text starts at index 0.
    return frame_file.mid(dash + 1, frame_file.size() - dash - 1 - 4).toLongLong();
}

int AssembleFrames(TAviWriter_2& writer, const QString& folder, const QStringList& files,
                   QSize avi_size, int frame_time_ms, const QString& file_name,
                   const std::function<void(int frames)>& progress, qint64 last_tick = -1) {
    writer.Quality = 10000;
    writer.SetWidth(avi_size.width());
    writer.SetHeight(avi_size.height());
    writer.SetPixelFormat(TPixelFormat::pf24bit);
    writer.Stretch = false;
    writer.SetWavFileName(QString());
    writer.FrameTime = frame_time_ms;
    writer.filename = file_name;
    int frames = 0;
    QImage frame;
    qint64 tick = -1; // of the frame added last
    // A tick that got no frame of its own (a camera slower than the recording) shows the
    // frame before it: the video lasts as long as the time recorded.
    const auto add_until = [&](qint64 next_tick) {
        // The do-while adds the current frame at least once, even when next_tick is not past tick.
        do {
            writer.AddFrame(frame);
            ++frames;
            ++tick;
            if (progress)
                progress(frames);
        } while (tick < next_tick);
    };
    for (const QString& name : files) {
        const QString path = QDir(folder).filePath(name);
        const QImage loaded(path);
        if (loaded.isNull()) {
            // Frames already added are written out as an AVI before the error is thrown.
            if (frames > 0) {
                writer.FinalizeVideo();
                writer.WriteAvi();
            }
            throw QuvarError(QStringLiteral("Cannot read the frame file %1")
                                 .arg(QDir::toNativeSeparators(path)));
        }
        const qint64 file_tick = TickOfFrameFile(name);
        if (last_tick >= 0 && file_tick > last_tick)
            break; // after the recording's end
        // Fills a gap: with tick 5 added and the next file at tick 8, the previous frame is added
        // again for ticks 6 and 7.
        if (frames > 0 && file_tick > tick + 1)
            add_until(file_tick - 1);
        frame = FrameFileAtAviSize(loaded, avi_size);
        if (frames == 0) {
            writer.InitVideo(frame);
            // Starts the count just before the first file's tick, so the call below adds exactly
            // one frame at that tick. A later file with a repeated or earlier tick still adds one
            // frame, at tick + 1.
            tick = file_tick - 1;
        }
        add_until(tick + 1);
    }
    // Pads with the last frame up to last_tick. With no frames, nothing is written and 0 is
    // returned.
    if (frames > 0 && last_tick > tick)
        add_until(last_tick);
    if (frames > 0) {
        writer.FinalizeVideo();
        writer.WriteAvi();
    }
    return frames;
}

} // namespace

QStringList FrameFilesInFolder(const QString& folder) {
    return FrameFilesInTickOrder(QDir(folder).entryList({QStringLiteral("*.bmp")}, QDir::Files));
}

int BuildAVIFromFrameFiles(TAviWriter_2& writer, const QString& folder, const QStringList& files,
                           QSize avi_size, int frame_time_ms, const QString& file_name,
                           const std::function<void(int frames)>& progress, qint64 last_tick) {
    return AssembleFrames(writer, folder, files, avi_size, frame_time_ms, file_name, progress,
                          last_tick);
}

int AviFileFrameCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Offset 48 holds the total-frame field of the main AVI header in the standard layout: RIFF,
    // size, "AVI ", LIST, size, "hdrl", "avih" and its size, then four header fields. So 52 bytes
    // are needed.
    const QByteArray head = file.read(52);
    if (head.size() < 52 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI ")
        return 0;
    const auto byte = [&head](int at) { return uint32_t(uint8_t(head[at])); };
    // The four bytes are read little-endian, and a count above INT32_MAX is clamped to it.
    const uint32_t frames = byte(48) | byte(49) << 8 | byte(50) << 16 | byte(51) << 24;
    return int(std::min<uint32_t>(frames, INT32_MAX));
}
