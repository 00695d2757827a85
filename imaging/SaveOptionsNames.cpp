/*
 * Implements the rules behind saving with options: name database files read and written as text
 * lines, the search filter, case-insensitive sorting without duplicates, recent names kept in two
 * orders, suggested file names built from sanitized parts, and removal of a renamed original. The
 * functions share no state; only RecentNames holds two lists, which Add keeps in step. Sorting is
 * stable and ignores case, so names equal apart from case keep their input order.
 */
#include "SaveOptionsNames.h"

#include "imaging/ImageComment.h"
#include "imaging/ImageFiles.h"
#include "platform/DateFormat.h"
#include "platform/Errors.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/TextCodec.h"
#include "settings/SettingsUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

// A database is a list of names typed by hand; anything far beyond that is no database.
constexpr qint64 MaxDatabaseBytes = 64 * 1024 * 1024;

// Only A to Z are folded, so other letters still compare by case.
QString AsciiLower(const QString& text) {
    QString lower = text;
    for (QChar& ch : lower)
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + ('a' - 'A'));
    return lower;
}

bool LessIgnoringCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

QString SanitizedPart(QString part) {
    SanitizeFileName(part);
    return part;
}

QString DatePart(const QDate& date) {
    return SanitizedPart(FormatDate(date.isValid() ? date : QDate(1899, 12, 30)));
}

// Zero-padded to a width of four: 7 gives "0007", and 12345 stays "12345".
QString NumberPart(int number) {
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

} // namespace

QString DatabaseFolder(const QString& programFolder) {
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Databases/");
}

bool NamePassesSearch(const QString& name, const QString& search) {
    if (name.isEmpty())
        return false;
    if (search.isEmpty())
        return true;
    const QString lowerName = AsciiLower(name);
    const QString lowerSearch = AsciiLower(search);
    // The blank stays in rest: for "ab cd", start is "ab" and rest is " cd". "abxx cd" passes
    // because " cd" first occurs at index 4. The index of 2 or more also holds when the blank is
    // the search's first character and start is empty.
    const qsizetype blank = lowerSearch.indexOf(u' ');
    if (blank < 0)
        return lowerName.contains(lowerSearch);
    const QString start = lowerSearch.left(blank);
    const QString rest = lowerSearch.mid(blank);
    return lowerName.startsWith(start) && lowerName.indexOf(rest) >= 2;
}

QStringList FilterNames(const QStringList& names, const QString& search) {
    QStringList passed;
    for (const QString& name : names)
        if (NamePassesSearch(name, search))
            passed.append(name);
    // A stable sort keeps names that are equal ignoring case in the order they came in.
    std::stable_sort(passed.begin(), passed.end(), LessIgnoringCase);
    return passed;
}

QStringList SortedNames(const QStringList& names) {
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), LessIgnoringCase);
    // After the sort, names equal ignoring case are adjacent, and unique keeps the first of each
    // run: ["b", "A", "a"] sorts to ["A", "a", "b"] and leaves ["A", "b"].
    const auto last =
        std::unique(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        });
    sorted.erase(last, sorted.end());
    return sorted;
}

QStringList AddNameSorted(const QStringList& names, const QString& name) {
    QStringList added = names;
    added.append(name);
    return SortedNames(added);
}

int ChooseDatabase(const QStringList& databases, const QString& lastUsed) {
    if (databases.isEmpty())
        return -1;
    // An exact, case-sensitive match; a name differing only in case selects the first database.
    const qsizetype found = databases.indexOf(lastUsed);
    return found >= 0 ? int(found) : 0;
}

QStringList ReadNameDatabase(const QString& path) {
    QFile file;
    if (!OpenRegularFile(file, path)) {
        // errno is saved straight after the failed open, before IsRegularFile can change it.
        const int error = errno;
        const QString reason = IsRegularFile(path) ? qt_error_string(error)
                                                   : QStringLiteral("It is not a regular file.");
        throw QuvarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
    }
    // The size is checked before readAll, so an oversized file is never loaded.
    if (file.size() > MaxDatabaseBytes)
        throw QuvarError(QStringLiteral("\"%1\" is too large for a name database.").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QuvarError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    QString text = DecodeText(bytes);
    // CR LF must become a single break before lone CRs are replaced, or each CR LF would yield an
    // extra empty line. Only one final break is chopped, so "a\n\n" reads as ["a", ""].
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    // An empty file gives no names rather than one empty name.
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

void WriteNameDatabase(const QString& path, const QStringList& names) {
    // The new file is renamed over the old one, which a read-only file does not prevent.
    if (FileIsReadOnly(path))
        throw QuvarError(UnableToWriteMessage(path));
    QString text;
    for (const QString& name : names)
        text += name + QStringLiteral("\r\n");
    WriteFileSafely(path, EncodeText(text));
}

void RecentNames::Add(const QString& name) {
    if (Newest.contains(name))
        return;
    Newest.prepend(name);
    // upper_bound places the name after any equal to it ignoring case, so Sorted stays ordered as
    // long as only Add inserts into it.
    const auto at = std::upper_bound(Sorted.begin(), Sorted.end(), name, LessIgnoringCase);
    Sorted.insert(at, name);
}

void RecentNames::Clear() {
    Newest.clear();
    Sorted.clear();
}

QString NameFromDatabase(const NameParts& parts) {
    QString name = SanitizedPart(parts.Base);
    if (parts.IncludeDate)
        name += u'_' + DatePart(parts.Date);
    if (parts.IncludeMag)
        name += u'_' + SanitizedPart(parts.ObjectiveLabel);
    // Base "Leaf", label "10x" and Number 3 give "Leaf_<date>_10x_0003"; NameFromRecent puts the
    // label before the date.
    return name + u'_' + NumberPart(parts.Number);
}

QString NameFromRecent(const NameParts& parts) {
    QString name = SanitizedPart(parts.Base);
    if (parts.IncludeMag)
        name += u'_' + SanitizedPart(parts.ObjectiveLabel);
    if (parts.IncludeDate)
        name += u'_' + DatePart(parts.Date);
    return name + u'_' + NumberPart(parts.Number);
}

QStringList SaveOptionsPreview(const TMCsystem& system, int objective, double micrometresPerPixel,
                               const QDate& date, const QString& location1,
                               const QString& location2) {
    // mid skips the section's first line and takes the next four, or fewer when the section is
    // shorter.
    return SystemCommentSection(system, objective, micrometresPerPixel, date, location1, location2)
        .mid(1, 4);
}

RenameResult RemoveRenamedOriginal(const QString& oldPath, const QString& newPath) {
    const QFileInfo newFile(newPath);
    if (!newFile.isFile() || newFile.size() <= 0)
        return RenameResult::NoNewFile;
    const QFileInfo oldFile(oldPath);
    if (oldPath.isEmpty() || !oldFile.exists())
        return RenameResult::NoOldFile;
    // Both files exist here, so their canonical paths are not empty and links or ".." resolve to
    // the same path.
    if (oldFile.canonicalFilePath() == newFile.canonicalFilePath())
        return RenameResult::SameFile;
    return QFile::remove(oldPath) ? RenameResult::Removed : RenameResult::NotRemoved;
}
