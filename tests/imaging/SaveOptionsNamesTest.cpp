/*
 * Pins the name helpers behind the save-with-options dialog: the word search over a name list,
 * sorting without duplicates and ignoring case, the recent-name lists, the two file-name layouts,
 * choosing a database file, and reading and writing name databases and renamed images on disk.
 * Each test calls the helpers directly with fixed inputs and compares exact strings, bytes or
 * result codes. A change in separator, padding, case folding or line ending therefore shows up
 * here. The disk tests work in a temporary folder that is removed with the test.
 */
#include "imaging/SaveOptionsNames.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE in a void helper returns only from this helper, so a failed open skips the write
// while the calling test goes on and fails at its own checks.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened reads as empty bytes rather than failing, so callers compare against
// expected contents directly.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SaveOptionsNames, SearchFilter) {
    // The empty name checks that blank entries never pass any search, the empty search included.
    const QStringList names{"Bacillus subtilis", "Bacillus cereus", "sub bac", "", "Escherichia"};
    struct Case {
        const char* search;
        QStringList passed;
    } cases[] = {
        {"", {"Bacillus cereus", "Bacillus subtilis", "Escherichia", "sub bac"}},
        {"sub", {"Bacillus subtilis", "sub bac"}},
        {"SUB", {"Bacillus subtilis", "sub bac"}},
        {"bac sub", {"Bacillus subtilis"}},
        {"BAC CER", {"Bacillus cereus"}},
        {"sub ba", {"sub bac"}},
        {"xyz", {}},
        // An empty first word: every name starts with it.
        {" sub", {"Bacillus subtilis"}},
        {"e coli", {}},
    };
    // The expected lists show the rules: results are sorted ignoring case, a word matches only at
    // the start of a name or after a space, and words must appear in the given order, so "bac sub"
    // passes "Bacillus subtilis" but not "sub bac". "SUB" and "sub" give the same result, and "e
    // coli" fails because no " coli" follows in "Escherichia".
    for (const Case& c : cases)
        EXPECT_EQ(FilterNames(names, c.search), c.passed) << c.search;
    // A later word counts only where its leading space is found past index 1: in "a sub" the "
    // sub" sits at index 1 and fails, in "ab sub" it sits at index 2 and passes.
    EXPECT_FALSE(NamePassesSearch("a sub", "a sub")) << "' sub' at index 1";
    EXPECT_TRUE(NamePassesSearch("ab sub", "a sub"));
    // Accented capital and small letters compare unequal, so accented names must be typed in their
    // own case.
    EXPECT_FALSE(NamePassesSearch("\u00c9coli", "\u00e9coli")) << "only ASCII letters fold";
}

TEST(SaveOptionsNames, SortedWithoutDuplicates) {
    // Duplicates are found ignoring case and the first one is kept: "A" comes before "a", so "A"
    // stays and "a" goes, and the second "b" goes too.
    EXPECT_EQ(SortedNames({"b", "A", "a", "C", "b"}), QStringList({"A", "b", "C"}));
    EXPECT_EQ(AddNameSorted({"Zea", "Avena"}, "Bacillus"),
              QStringList({"Avena", "Bacillus", "Zea"}));
    // "avena" matches "Avena" ignoring case, so the list comes back unchanged.
    EXPECT_EQ(AddNameSorted({"Avena", "Zea"}, "avena"), QStringList({"Avena", "Zea"}));
    // An empty name is stored and sorts before every other name.
    EXPECT_EQ(AddNameSorted({"Zea"}, ""), QStringList({"", "Zea"})) << "the filter hides it";
    EXPECT_EQ(FilterNames(AddNameSorted({"Zea"}, ""), ""), QStringList({"Zea"}));
}

TEST(SaveOptionsNames, RecentNames) {
    RecentNames recent;
    recent.Add("Zea");
    recent.Add("avena");
    recent.Add("Zea");
    recent.Add("Bacillus");
    // A name already present is not moved to the front: the second "Zea" leaves the order as it
    // was.
    EXPECT_EQ(recent.Newest, QStringList({"Bacillus", "avena", "Zea"}));
    // Sorted holds the same names ordered ignoring case, so "avena" comes before "Bacillus".
    EXPECT_EQ(recent.Sorted, QStringList({"avena", "Bacillus", "Zea"}));
    recent.Add("zea"); // compared exactly
    // Here duplicates are checked case-sensitively, unlike AddNameSorted, so "zea" becomes a
    // fourth entry.
    EXPECT_EQ(recent.Newest.size(), 4);
    // Clear empties both lists together, keeping them in step.
    recent.Clear();
    EXPECT_TRUE(recent.Newest.isEmpty());
    EXPECT_TRUE(recent.Sorted.isEmpty());
}

TEST(SaveOptionsNames, NameLayouts) {
    struct Case {
        NameParts parts;
        const char* fromDatabase;
        const char* fromRecent;
    } cases[] = {
        {{"Bacillus", true, QDate(2024, 5, 17), true, "40 plan", 7},
         "Bacillus_2024-05-17_40 plan_0007",
         "Bacillus_40 plan_2024-05-17_0007"},
        {{"Bacillus", false, QDate(2024, 5, 17), false, "40", 12},
         "Bacillus_0012",
         "Bacillus_0012"},
        {{"", false, {}, true, "10", 3}, "_10_0003", "_10_0003"},
        {{"a/b:c", true, QDate(), true, "40x/0.65", 10000},
         "a_b_c_1899-12-30_40x_0.65_10000",
         "a_b_c_40x_0.65_1899-12-30_10000"},
    };
    // The database layout is name, date, magnification, counter; the recent layout is name,
    // magnification, date, counter. A false flag drops that part with its underscore. The counter
    // pads to four digits (7 gives 0007) and grows past them (10000 stays five digits). "/" and
    // ":" become "_" in both name and magnification, an empty name still leaves the leading
    // underscore, and an included null date prints a fixed date string.
    for (const Case& c : cases) {
        EXPECT_EQ(NameFromDatabase(c.parts), c.fromDatabase);
        EXPECT_EQ(NameFromRecent(c.parts), c.fromRecent);
    }
}

TEST(SaveOptionsNames, ChooseDatabases) {
    const QStringList found = {"Bacteria.csv", "plants.csv"};
    // The saved database is looked up by exact file name and its index returned.
    EXPECT_EQ(ChooseDatabase(found, "plants.csv"), 1);
    // Without an exact match the first database is chosen; only an empty list gives -1.
    EXPECT_EQ(ChooseDatabase(found, "Plants.csv"), 0) << "compared exactly";
    EXPECT_EQ(ChooseDatabase({}, "plants.csv"), -1);
    // The folder is the given program folder with "Databases/" appended, keeping the trailing
    // separator.
    EXPECT_EQ(DatabaseFolder("/opt/quvar/"), "/opt/quvar/Databases/");
}

TEST(SaveOptionsNames, ReadAndWriteDatabases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("names.csv");
    // A UTF-8 line and a Windows-1252 line in one file; CR LF, LF and a last line without break.
    WriteBytes(path, "Caf\xc3\xa9\r\nGr\xfcn\nlast");
    // Encoding is decided per line: the UTF-8 line decodes as UTF-8 and the other as Windows-1252,
    // and CR LF, LF and a missing final break all end a line.
    EXPECT_EQ(ReadNameDatabase(path), QStringList({"Caf\u00e9", "Gr\u00fcn", "last"}));
    WriteBytes(path, "a\r\n\r\nb\r\n");
    // An empty middle line is kept as an empty name, while the trailing CR LF adds no empty last
    // entry.
    EXPECT_EQ(ReadNameDatabase(path), QStringList({"a", "", "b"}));
    WriteBytes(path, "");
    EXPECT_TRUE(ReadNameDatabase(path).isEmpty());
    // A missing file throws QuvarError instead of giving an empty list, so callers can tell it
    // from an empty database.
    EXPECT_THROW(ReadNameDatabase(dir.filePath("missing.csv")), QuvarError);

    WriteNameDatabase(path, {"Gr\u00fcn", "a"});
    // Names the single-byte code page holds are written in it, one byte per letter, and every
    // line, the last included, ends in CR LF.
    EXPECT_EQ(ReadBytes(path), QByteArray("Gr\xfcn\r\na\r\n"));
    WriteNameDatabase(path, {"\u4e2d"});
    // A name the single-byte code page can't hold is written as UTF-8, which the reader decodes
    // back unchanged.
    EXPECT_EQ(ReadBytes(path), QByteArray("\xe4\xb8\xad\r\n"));
    EXPECT_EQ(ReadNameDatabase(path), QStringList({"\u4e2d"}));

    // A folder that doesn't exist makes the write throw rather than be created.
    EXPECT_THROW(WriteNameDatabase(dir.filePath("missing/names.csv"), {"a"}), QuvarError);
}

TEST(SaveOptionsNames, AReadOnlyDatabaseIsNotReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("names.csv");
    WriteBytes(path, "a\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    // The write must fail without deleting or replacing the read-only file: both its bytes and its
    // missing owner write permission stay.
    EXPECT_THROW(WriteNameDatabase(path, {"a", "b"}), QuvarError);
    EXPECT_EQ(ReadBytes(path), QByteArray("a\r\n"));
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::WriteOwner, 0);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // With write permission restored the same call succeeds, so the earlier failure came from the
    // permission alone.
    WriteNameDatabase(path, {"a", "b"});
    EXPECT_EQ(ReadBytes(path), QByteArray("a\r\nb\r\n"));
}

TEST(SaveOptionsNames, CommentPreview) {
    TMCsystem system;
    system.Name = "Zeiss";
    system.NrOfObjectives = 1;
    system.Objectives[0].Obj = 40;
    const QStringList lines =
        SaveOptionsPreview(system, 0, 0.5, QDate(2024, 5, 17), "Pond A", "52.1N");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Pond A");
    EXPECT_EQ(lines[1], "52.1N");
    EXPECT_EQ(lines[2], "SampleDate = 2024-05-17");
    // The system line joins name, objective power and calibration with ";  " and prints the
    // calibration with six decimals, so 0.5 gives 0.500000.
    EXPECT_EQ(lines[3], "Zeiss;  Obj: 40 X;  um/pixel: 0.500000");
}

TEST(SaveOptionsNames, RenameRemovesOnlyAnotherCompleteFile) {
    QTemporaryDir dir;
    const QString old = dir.filePath("old.jpg");
    const QString fresh = dir.filePath("new.jpg");
    WriteBytes(old, "old");

    // With no new file yet the original must stay, so a failed save never loses the image.
    EXPECT_EQ(RemoveRenamedOriginal(old, fresh), RenameResult::NoNewFile);
    EXPECT_TRUE(QFile::exists(old));
    WriteBytes(fresh, "");
    // An empty new file counts as no new file, which guards against a half-written save.
    EXPECT_EQ(RemoveRenamedOriginal(old, fresh), RenameResult::NoNewFile) << "empty";
    EXPECT_TRUE(QFile::exists(old));

    // Both names point at one file, so deleting the original would delete the new image.
    EXPECT_EQ(RemoveRenamedOriginal(old, old), RenameResult::SameFile);
    QDir(dir.path()).mkdir("sub");
    // The same file reached through "sub/.." still counts as the same, so paths are compared after
    // resolving, not as text.
    EXPECT_EQ(RemoveRenamedOriginal(old, dir.path() + "/sub/../old.jpg"), RenameResult::SameFile);
    ASSERT_TRUE(QFile::link(old, dir.filePath("link.jpg")));
    // A symbolic link to the original counts as the same file in either direction.
    EXPECT_EQ(RemoveRenamedOriginal(old, dir.filePath("link.jpg")), RenameResult::SameFile);
    EXPECT_EQ(RemoveRenamedOriginal(dir.filePath("link.jpg"), old), RenameResult::SameFile);
    EXPECT_TRUE(QFile::exists(old));

    WriteBytes(fresh, "new");
    // A missing original is reported as NoOldFile, not as success.
    EXPECT_EQ(RemoveRenamedOriginal(dir.filePath("gone.jpg"), fresh), RenameResult::NoOldFile);
    // Only with an existing original and a distinct, non-empty new file is the original removed.
    EXPECT_EQ(RemoveRenamedOriginal(old, fresh), RenameResult::Removed);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
}
