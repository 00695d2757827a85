/*
 * Holds the file and folder helpers of the settings code and the guarded emptying of the camera
 * folder. Every listing except the purge goes through FolderFiles, which gives files only, in a
 * fixed order. EmptyWatchFolder asks ProtectedFolders for the user's standard folders, the photo
 * folder, its "Unprocessed" subfolder and the program folder. It hands them to
 * WatchFolderPurgeRefusal, which compares resolved paths, and deletes image files only when no
 * refusal comes back. The other routines stand alone: the float parser, the prompts, the special
 * folders and the time-stamp name.
 */
#include "SettingsUtilities.h"

#include "platform/Errors.h"
#include "platform/NumberFormat.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace {

// Files of a folder, sorted by name without regard to case (then with it, so the order is
// fixed). withSpecial adds what Linux has besides regular files and links to them: FIFOs,
// sockets, devices and dangling links; none of them is ever a directory.
QFileInfoList FolderFiles(const QString& folder, bool withSpecial) {
    // QDir with an empty path means the working directory, so an empty folder must return here
    // rather than list that.
    if (folder.isEmpty())
        return {};
    // Files leaves out every directory; Hidden lets dot-files count; System is what adds FIFOs,
    // sockets, devices and dangling links.
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot;
    if (withSpecial)
        filters |= QDir::System;
    // NoSort because the sort below sets the order.
    QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        // Case-insensitive first, then case-sensitive on a tie, so "b.jpg", "a.jpg", "A.jpg"
        // always come out as "A.jpg", "a.jpg", "b.jpg", whatever the file system returns.
        const int folded = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.fileName() < b.fileName();
    });
    return entries;
}

bool IsImageFileName(const QString& name) {
    // Only the suffix counts, in any case: "X.TIFF" matches, "x.jpeg" does not.
    const QString lower = name.toLower();
    return lower.endsWith(u".jpg") || lower.endsWith(u".bmp") || lower.endsWith(u".png") ||
           lower.endsWith(u".tif") || lower.endsWith(u".tiff");
}

QString WithSeparator(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The folder as the file system resolves it, for comparing two spellings of one folder.
QString Resolved(const QString& folder) {
    if (folder.isEmpty())
        return {};
    // canonicalFilePath is empty for a path that does not exist; the cleaned absolute path still
    // lets such a folder compare, e.g. "a/../b/" as "<working dir>/b".
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

} // namespace

uint8_t ClampByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

bool IsExistingFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, so isSymLink keeps dangling links
    // as files; isDir follows links, so a link to a folder is not a file.
    return (info.exists() || info.isSymLink()) && !info.isDir();
}

void SanitizeFileName(QString& fileName) {
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    // Control characters too: a NUL cuts the name where the system reads it.
    for (QChar& ch : fileName)
        if (forbidden.contains(ch) || ch.category() == QChar::Other_Control)
            ch = u'_';
}

bool WarnWithDontShowAgain(const QString& text) {
    return AppPrompts().WarnWithDontShowAgain(text);
}

void ListImageFiles(const QString& folder, QStringList& list) {
    // FIFOs and devices stay out: opening one as an image would block.
    for (const QFileInfo& entry : FolderFiles(folder, false))
        if (IsImageFileName(entry.fileName()))
            list << WithSeparator(folder) + entry.fileName();
}

QString GetSpecialFolder(int folderNumber, bool create) {
    QString path;
    if (folderNumber == SpecialFolderMyPictures)
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    else if (folderNumber == SpecialFolderMyVideos)
        path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Any number other than the two known ones leaves path empty and ends here.
    if (path.isEmpty())
        return {};
    // mkpath also succeeds when the folder is already there.
    if (create && !QDir().mkpath(path))
        return {};
    return path;
}

double StrToFloatAnySeparator(const QString& text) {
    QChar separator = u'.';
    // The separator is chosen by which one the text holds: "2,5" parses with ',', "25" with '.',
    // and "1.000,5" gets no separator and so throws below.
    if (text.contains(u'.') && text.contains(u','))
        separator = QChar(); // both: not a number
    else if (text.contains(u','))
        separator = u',';
    const auto value = separator.isNull() ? std::nullopt : ParseFloat(text, separator);
    if (!value)
        throw QuvarError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return *value;
}

QString BrowseForFolder(const QString& title, const QString& startFolder, bool allowNewFolder) {
    const QString chosen = AppPrompts().ChooseFolder(title, startFolder, allowNewFolder);
    // The chooser's answer is checked again, so a typed name that is not a folder counts as
    // cancelled.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return {};
    return chosen;
}

int CountFiles(const QString& folder) {
    // Counted with the special entries, so a FIFO or device in the folder adds to the count as
    // well.
    return int(FolderFiles(folder, true).size());
}

void ListFileNames(const QString& folder, QStringList& list) {
    for (const QFileInfo& entry : FolderFiles(folder, true))
        list << entry.fileName();
}

QString TimeStampName(const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    const QChar zero = u'0';
    // Every field is zero-padded to a fixed width, so names sort by time; 9:05:03 gives the part
    // "090503".
    return QStringLiteral("%1%2%3_%4%5%6")
        .arg(date.year(), 4, 10, zero)
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero)
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero);
}

std::vector<ProtectedFolder> ProtectedFolders(const QString& photoFolder,
                                              const QString& programFolder) {
    const std::pair<QStandardPaths::StandardLocation, const char*> standard[] = {
        {QStandardPaths::HomeLocation, "your home folder"},
        {QStandardPaths::DesktopLocation, "your Desktop folder"},
        {QStandardPaths::DocumentsLocation, "your Documents folder"},
        {QStandardPaths::DownloadLocation, "your Downloads folder"},
        {QStandardPaths::MusicLocation, "your Music folder"},
        {QStandardPaths::PicturesLocation, "your Pictures folder"},
        {QStandardPaths::MoviesLocation, "your Videos folder"},
    };
    std::vector<ProtectedFolder> folders;
    for (const auto& [location, description] : standard)
        folders.push_back(
            {QStandardPaths::writableLocation(location), QString::fromLatin1(description)});
    // The photo folder is pushed even when empty; the erase at the end drops it.
    folders.push_back({photoFolder, QStringLiteral("the photo folder")});
    // Kept captures live there; the camera folder is only their way in.
    if (!photoFolder.isEmpty())
        folders.push_back({QDir(photoFolder).filePath(QStringLiteral("Unprocessed")),
                           QStringLiteral("the folder of unprocessed captures")});
    folders.push_back({programFolder, QStringLiteral("the program folder")});
    std::erase_if(folders, [](const ProtectedFolder& f) { return f.Path.isEmpty(); });
    return folders;
}

QString WatchFolderPurgeRefusal(const QString& folder,
                                const std::vector<ProtectedFolder>& protectedFolders) {
    // An empty folder has nothing to refuse.
    const QString target = Resolved(folder);
    if (target.isEmpty())
        return {};
    // The trailing "/" keeps "/data/cam" from counting "/data/camera" as inside it; a target of
    // "/" already ends with one and so contains every protected folder.
    const QString prefix = target.endsWith(u'/') ? target : target + u'/';
    const QString start = QStringLiteral("The camera folder %1 was not emptied: ").arg(folder);
    const QString advice = QStringLiteral(
        ". Only a folder of the camera's own is emptied; choose one in Preferences.");
    for (const ProtectedFolder& f : protectedFolders) {
        const QString path = Resolved(f.Path);
        if (path.isEmpty())
            continue;
        // The first protected folder in list order that matches decides the message: "is" for the
        // same folder, "contains" for one below it.
        if (path == target)
            return start + QStringLiteral("it is ") + f.Description + advice;
        if (path.startsWith(prefix))
            return start + QStringLiteral("it contains ") + f.Description + advice;
    }
    return {};
}

WatchFolderPurge EmptyWatchFolder(const QString& folder, const QString& photoFolder,
                                  const QString& programFolder, const QStringList& keep) {
    WatchFolderPurge purge;
    // A missing folder is reported as zero deleted with no refusal, the same as an empty one.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return purge;
    purge.Refusal = WatchFolderPurgeRefusal(folder, ProtectedFolders(photoFolder, programFolder));
    if (!purge.Refusal.isEmpty())
        return purge;

    // Listing the resolved path deletes inside the very folder that the refusal check judged.
    const QDir dir(Resolved(folder));
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link is an entry of its own: removing it leaves whatever it points to. FIFOs,
        // devices and folders are no camera's pictures, whatever their names.
        if (!IsImageFileName(entry.fileName()) || !(entry.isSymLink() || entry.isFile()) ||
            keep.contains(entry.fileName()))
            continue;
        // Deletion stops at the first failure, so Deleted counts only the files removed before it
        // and later files stay.
        if (!QFile::remove(dir.filePath(entry.fileName())))
            break;
        ++purge.Deleted;
    }
    return purge;
}
