/*
 * A frame-file recording is marked by a hidden file ".<name>.recording" in the frame folder, which
 * the running program holds under an exclusive flock. RecordingIsLive probes that lock, so marks
 * whose lock is gone are known to be left by a crash. UnfinishedRecordings lists those names, and
 * RecoverUnfinishedRecordings turns each one's frame files into an AVI and removes its mark.
 * PrepareFrameFolder runs that rescue first and empties the folder only afterwards, skipping the
 * files of live recordings.
 */
#include "UnfinishedRecordings.h"

#include "platform/Errors.h"
#include "video/FrameFileAssembly.h"
#include "video/RecordingPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString MarkSuffix = QStringLiteral(".recording");

QString MarkPath(const QString& folder, const QString& name) {
    // For example, name "clip" gives "<folder>/.clip.recording".
    return QDir(folder).filePath(u'.' + name + MarkSuffix);
}

// The common name of a frame file: its name without "-<tick>.bmp".
QString RecordingOfFrameFile(const QString& frame_file) {
    // Only the last hyphen splits: "clip-7-12.bmp" gives "clip-7". A name without any hyphen comes
    // back whole, because left with -1 keeps the entire string.
    return frame_file.left(frame_file.lastIndexOf(u'-'));
}

// The recording a file of the frame folder belongs to: its mark or one of its frame files.
QString RecordingOfFile(const QString& file) {
    if (file.startsWith(u'.') && file.endsWith(MarkSuffix))
        return file.sliced(1, file.size() - 1 - MarkSuffix.size());
    // A one-file list that FrameFilesInTickOrder keeps is taken to be a frame file.
    if (!FrameFilesInTickOrder({file}).isEmpty())
        return RecordingOfFrameFile(file);
    return {};
}

} // namespace

TRecordingMark::TRecordingMark(const QString& folder, const QString& name)
    : path_(MarkPath(folder, name)) {
    // A held lock under this name means another program is recording it, so this refuses rather
    // than taking over its mark.
    if (RecordingIsLive(folder, name))
        throw QuvarError(QStringLiteral("Another recording named %1 is running.").arg(name));
    // Locked before it carries its name: a program looking at the folder never sees the mark
    // of a running recording without its lock.
    const QString placing = path_ + QStringLiteral("~%1").arg(QCoreApplication::applicationPid());
    const QByteArray placingPath = QFile::encodeName(placing);
    fd_ =
        ::open(placingPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Saved at once, because flock and rename overwrite errno.
    const int error = errno;
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(placingPath.constData(), QFile::encodeName(path_).constData()) != 0) {
        const int reason = fd_ < 0 ? error : errno;
        // Closing drops the lock, and the half-placed file is removed so that it is not left
        // behind.
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(placingPath.constData());
        }
        throw QuvarError(QStringLiteral("Cannot mark the recording in %1: %2")
                             .arg(QDir::toNativeSeparators(folder),
                                  QString::fromLocal8Bit(std::strerror(reason))));
    }
}

// Only the lock goes. The file stays, so a later PrepareFrameFolder treats the recording as cut
// off if it still has frame files.
TRecordingMark::~TRecordingMark() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TRecordingMark::Finish() {
    if (fd_ < 0)
        return;
    // Removed while still locked: no other program takes it for a cut-off recording.
    QFile::remove(path_);
    ::close(fd_);
    // Marks the mark as gone, so a second Finish and the destructor do nothing.
    fd_ = -1;
}

QStringList FrameFilesOf(const QString& folder, const QString& name) {
    QStringList own;
    for (const QString& file : FrameFilesInFolder(folder))
        if (RecordingOfFrameFile(file) == name)
            own.append(file);
    return own;
}

bool RecordingIsLive(const QString& folder, const QString& name) {
    const int fd = ::open(QFile::encodeName(MarkPath(folder, name)).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    // A shared lock fails with EWOULDBLOCK only while some program holds the exclusive one. Any
    // other error, or a missing mark, counts as not live.
    const bool live = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the probe's own lock
    return live;
}

QStringList UnfinishedRecordings(const QString& folder) {
    QStringList names;
    for (const QString& file : FrameFilesInFolder(folder)) {
        const QString name = RecordingOfFrameFile(file);
        // Names come only from frame files, so a mark without any frames is never listed. contains
        // keeps one entry per recording.
        if (!names.contains(name) && QFileInfo(MarkPath(folder, name)).isFile() &&
            !RecordingIsLive(folder, name))
            names.append(name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString RecoveredVideoName(const QString& avi_folder, const QString& name) {
    const QDir dir(avi_folder);
    QString path = dir.filePath(name + QStringLiteral(".avi"));
    // isSymLink is also checked because exists follows links and is false for a dangling one. For
    // example, "clip.avi" taken gives "clip (2).avi".
    for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).avi").arg(name).arg(n));
    return path;
}

QStringList RecoverUnfinishedRecordings(TAviWriter_2& writer, const QString& folder,
                                        const QString& avi_folder, QSize avi_size,
                                        int frame_time_ms) {
    QStringList written;
    for (const QString& name : UnfinishedRecordings(folder)) {
        const QStringList own = FrameFilesOf(folder, name);
        const QString video = RecoveredVideoName(avi_folder, name);
        BuildAVIFromFrameFiles(writer, folder, own, avi_size, frame_time_ms, video);
        // The mark goes only after the build returns, so a throw leaves it and the next
        // preparation tries again.
        QFile::remove(MarkPath(folder, name));
        written.append(video);
    }
    return written;
}

QString FrameFolderOf(const QString& avi_folder) {
    return QDir(avi_folder).filePath(QStringLiteral("temp"));
}

void ClearFrameFolder(const QString& folder) {
    const QDir dir(folder);
    // Hidden is needed, or the dot-named marks would be missed.
    const QStringList files =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        const QString owner = RecordingOfFile(file);
        if (!owner.isEmpty() && RecordingIsLive(folder, owner))
            continue;                      // another program's running recording
        QFile::remove(dir.filePath(file)); // a file that will not go stays, as a subfolder does
    }
}

TFrameFolder PrepareFrameFolder(TAviWriter_2& writer, const QString& avi_folder, QSize avi_size,
                                int frame_time_ms) {
    // The frame folder is emptied: it must be a folder of its own, not a link elsewhere.
    const QString folder = FrameFolderOf(avi_folder);
    const QFileInfo existing(folder);
    // isSymLink is tested first, because a link to a folder also reports isDir.
    if (existing.isSymLink() || (existing.exists() && !existing.isDir()))
        throw QuvarError(QStringLiteral("%1 is not a folder of its own: the frames of a "
                                        "recording cannot be kept there.")
                             .arg(QDir::toNativeSeparators(folder)));
    TFrameFolder ready{folder, {}};
    if (existing.isDir()) {
        // Frames that a crash left behind become their video before the folder is emptied;
        // when that fails they stay.
        try {
            // A throw skips ClearFrameFolder, so the frames stay for the next attempt.
            ready.Recovered =
                RecoverUnfinishedRecordings(writer, folder, avi_folder, avi_size, frame_time_ms);
        } catch (const std::exception& error) {
            throw QuvarError(ErrorMessage(error) +
                             QStringLiteral("\nThe frames of the unfinished recording stay in %1.")
                                 .arg(QDir::toNativeSeparators(folder)));
        }
        ClearFrameFolder(folder);
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw QuvarError(
            QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    return ready;
}

bool RecordingNameTaken(const QString& avi_folder, const QString& video_name) {
    const QFileInfo video(QDir(avi_folder).filePath(video_name));
    if (video.exists() || video.isSymLink())
        return true;
    // The mark is named by the video name without its extension: "clip.avi" looks for
    // ".clip.recording". It counts whether its recording is live or cut off.
    return QFileInfo(MarkPath(FrameFolderOf(avi_folder), QFileInfo(video_name).completeBaseName()))
        .isFile();
}

int FreeRecordingNr(const QString& avi_folder, const QDate& date, int avi_nr) {
    int number = avi_nr;
    // At most 100000 names are tried; avi_nr is returned when all of them are taken.
    for (int tried = 0; tried <= 99999; ++tried) {
        if (!RecordingNameTaken(avi_folder, ProposedVideoName(date, number)))
            return number;
        number = NextAVINr(number);
    }
    return avi_nr;
}
