/*
 * Tests IniFile against raw bytes in a temporary folder. Each test writes a file with WriteRaw,
 * opens it through IniFile and checks the typed reads. After Save, it compares the exact bytes on
 * disk through ReadRaw. The cases cover case-insensitive lookup where the first duplicate wins,
 * falling back to the default on unreadable values, trimming and a length cap, per-line decoding
 * of mixed encodings, line-end handling, and saves that must leave the existing file untouched.
 */
#include "platform/IniFile.h"

#include "platform/Errors.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the bytes unchanged to test.ini, so each test controls the exact encoding and line ends
// that IniFile must parse; every call in a test reuses that one name.
QString WriteRaw(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath("test.ini");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Returns the whole file as bytes, so saved output is compared byte for byte, CRLF line ends
// included.
QByteArray ReadRaw(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(IniFile, SectionsAndKeysMatchWithoutCaseAndFirstDuplicateWins) {
    QTemporaryDir dir;
    // The value has a trailing space, and reading 3 shows it is trimmed before parsing; the later
    // lowercase nrofobjectives=9 in the same section is ignored because the first key wins.
    const IniFile ini(WriteRaw(dir, "[MCsystem0]\r\nNrofObjectives = 3 \r\nnrofobjectives=9\r\n"
                                    "[mcsystem0]\r\nCaptureWidth=7\r\n"));
    EXPECT_EQ(ini.ReadInteger("MCSYSTEM0", "NrOfObjectives", 0), 3);
    // A second section of the same name is not looked at, as with the profile functions.
    EXPECT_EQ(ini.ReadInteger("MCsystem0", "CaptureWidth", -1), -1);
}

TEST(IniFile, IntegersBooleansAndUnreadableValues) {
    QTemporaryDir dir;
    const IniFile ini(WriteRaw(dir,
                               "[S]\nhex=0x1F\nneg=-12\nseven=7\nzero=0\nword=abc\n"
                               "partial=12ab\nempty=\nfloat=2.5\ncomma=2,5\nhuge=99999999999\n"));
    struct Case {
        const char* key;
        int def;
        int expected;
    };
    // Each default differs from anything the key could parse to, so a match proves the fallback:
    // partial=12ab yields 4, not 12, and huge=99999999999, beyond 32 bits, yields 6.
    const Case cases[] = {{"hex", 0, 31},  {"neg", 0, -12},   {"word", 5, 5},  {"partial", 4, 4},
                          {"empty", 3, 3}, {"missing", 8, 8}, {"float", 1, 1}, {"huge", 6, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("S", c.key, c.def), c.expected) << c.key;
    EXPECT_TRUE(ini.ReadBool("S", "seven", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    // word is not a number, so ReadBool gives back its default true; the false result for zero
    // shows that a parsed 0 reads as false.
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "float", 0), 2.5);
    // Only a decimal point is accepted, so 2,5 fails and the default 0 is returned.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", 0), 0);
}

TEST(IniFile, StringsAreTrimmedAndCutAt2047Characters) {
    QTemporaryDir dir;
    const QByteArray longValue(3000, 'x');
    const IniFile ini(WriteRaw(dir, "[S]\nname =  two words  \nlong=" + longValue + "\n"));
    EXPECT_EQ(ini.ReadString("S", "name", ""), "two words");
    // The file holds 3000 characters, but the read returns only the first 2047.
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), 2047);
}

TEST(IniFile, Windows1252ByteB5ReadsAsMicroSign) {
    QTemporaryDir dir;
    const IniFile ini(WriteRaw(dir, "[MeasuringWindow]\r\nUnits=\xB5m\r\n"));
    EXPECT_EQ(ini.ReadString("MeasuringWindow", "Units", ""), QString::fromUtf8("µm"));
}

TEST(IniFile, UpdateKeepsUnknownSectionsAndWritesWindows1252WithCrlf) {
    QTemporaryDir dir;
    const QString path = WriteRaw(dir, "[Keep]\nother=1\n[S]\nk=old\n");
    IniFile ini(path);
    // Section s and key K match the existing [S] and k without regard to case. The value replaces
    // k in its place, with the key spelled K as written here, while [New] is appended after the
    // other sections.
    ini.WriteString("s", "K", QString::fromUtf8("µm"));
    ini.WriteInteger("New", "n", 5);
    ini.Save();
    // Every line ends in CRLF after the save, although the input used bare LF.
    EXPECT_EQ(ReadRaw(path), QByteArray("[Keep]\r\nother=1\r\n[S]\r\nK=\xB5m\r\n[New]\r\nn=5\r\n"));
}

// A file that holds one byte of Windows-1252 among UTF-8 lines keeps every line's text,
// and writes it back in Windows-1252 until a character needs UTF-8.
TEST(IniFile, MixedEncodingsReadPerLineAndWriteBackWhole) {
    QTemporaryDir dir;
    const QString path =
        WriteRaw(dir, "[S]\r\nplace=\xC3\xA9t\xC3\xA9\r\nUnits=\xB5m\r\ncopy=\xC2\xA9 me\r\n");
    {
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString("S", "place", ""), QString::fromUtf8("été"));
        EXPECT_EQ(ini.ReadString("S", "Units", ""), QString::fromUtf8("µm"));
        EXPECT_EQ(ini.ReadString("S", "copy", ""), QString::fromUtf8("© me"));
        // A save with no changes still rewrites the file: every character fits Windows-1252, so
        // the UTF-8 lines come out as single bytes.
        ini.Save();
    }
    EXPECT_EQ(ReadRaw(path),
              QByteArray("[S]\r\nplace=\xE9t\xE9\r\nUnits=\xB5m\r\ncopy=\xA9 me\r\n"));

    IniFile ini(path);
    // This character has no Windows-1252 byte, so the next save writes the whole file as UTF-8,
    // including the Units line that was single-byte before.
    ini.WriteString("S", "name", QString::fromUtf8("日"));
    ini.Save();
    EXPECT_EQ(ReadRaw(path), QByteArray("[S]\r\nplace=\xC3\xA9t\xC3\xA9\r\nUnits=\xC2\xB5m\r\n"
                                        "copy=\xC2\xA9 me\r\nname=\xE6\x97\xA5\r\n"));
    // A fresh reader decodes the UTF-8 file to the same text as before.
    const IniFile reread(path);
    EXPECT_EQ(reread.ReadString("S", "Units", ""), QString::fromUtf8("µm"));
    EXPECT_EQ(reread.ReadString("S", "name", ""), QString::fromUtf8("日"));
}

TEST(IniFile, EmptyStartForgetsTheOldKeys) {
    QTemporaryDir dir;
    const QString path = WriteRaw(dir, "[Old]\nk=1\n");
    // Start::Empty ignores what is on disk, so the save writes only the new section and [Old] is
    // dropped.
    IniFile ini(path, IniFile::Start::Empty);
    ini.WriteBool("S", "b", true);
    ini.Save();
    EXPECT_EQ(ReadRaw(path), QByteArray("[S]\r\nb=1\r\n"));
}

// A lone carriage return ends a line, as in the text codec: a value never holds one, so
// what was read can always be written back and saved.
TEST(IniFile, LoneCarriageReturnEndsALine) {
    QTemporaryDir dir;
    // Lines here end by CRLF, a lone CR, LF and LF followed by CR, and the last line has no end at
    // all; Name must read Zeiss, not Zeiss followed by the .345 after the CR.
    const QString path = WriteRaw(dir, "[S]\r\nName=Zeiss\r.345\r\nb=2\rc=3\n\r[T]\rd=4");
    IniFile ini(path);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {{"S", "Name", "Zeiss"}, {"S", "b", "2"}, {"S", "c", "3"}, {"T", "d", "4"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, "none"), c.value) << c.key;
        // Each value read is passed back to WriteString, which throws on a line break, as
        // ValueWithLineBreakIsRefused shows.
        EXPECT_NO_THROW(ini.WriteString(c.section, c.key, ini.ReadString(c.section, c.key, {})));
    }
    EXPECT_NO_THROW(ini.Save());
    // A new reader after the save still finds d under [T], so the rewritten line ends keep the
    // section boundaries.
    EXPECT_EQ(IniFile(path).ReadString("T", "d", {}), "4");
}

TEST(IniFile, ValueWithLineBreakIsRefused) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath("a.ini"));
    // The refusal happens in WriteString itself, before any Save.
    EXPECT_THROW(ini.WriteString("S", "k", "one\ntwo"), QuvarError);
}

TEST(IniFile, RefusedWriteKeepsTheOldFileAndNamesIt) {
    QTemporaryDir dir;
    const QString path = WriteRaw(dir, "[S]\nk=1\n");
    IniFile ini(path, IniFile::Start::Empty);
    ini.WriteInteger("S", "k", 2);
    ini.WriteString("S", "long", QString(64, 'x'));
    {
        // Caps the size a write may reach at 8 bytes within this scope, so the save fails partway;
        // the expected message ends with the system's text for that error.
        const ScopedFileSizeLimit fullDisk(8);
        ASSERT_TRUE(fullDisk.ok());
        try {
            ini.Save();
            FAIL() << "no error";
        } catch (const QuvarError& error) {
            EXPECT_EQ(error.message(), "Unable to write to " + path + ": File too large");
        }
    }
    // The old bytes survive with their LF endings, and only test.ini is left in the folder.
    EXPECT_EQ(ReadRaw(path), QByteArray("[S]\nk=1\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.ini"})
        << "no temporary file left";
}

// What is at the path but cannot be read as a settings file (too big, not a regular file)
// reads as empty without waiting or filling the memory, and a save refuses to replace it:
// the keys it may hold would be lost.
TEST(IniFile, AFileThatCannotBeReadIsNeitherWaitedForNorReplaced) {
    QTemporaryDir dir;
    const QString big = WriteRaw(dir, "[S]\r\nk=1\r\n");
    ASSERT_TRUE(QFile::resize(big, IniFile::MaxFileBytes + 1)); // sparse: no time, no space
    const QString fifo = dir.filePath("pipe.ini");
    // A named pipe: opening it for reading would block until some writer opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));

    for (const QString& path : {big, fifo, folder}) {
        // A reader of the pipe would wait for a writer: it gets one if it does.
        std::atomic<bool> read = false;
        std::atomic<bool> waited = false;
        // Polls up to 200 times 10 ms, about 2 s, for the constructor to return; if it has not, it
        // opens the pipe for writing to release a blocked reader and records that a wait happened.
        std::thread unblock([&] {
            for (int i = 0; i < 200 && !read; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!read) {
                waited = true;
                QFile writer(fifo);
                writer.open(QIODevice::WriteOnly);
            }
        });
        IniFile ini(path);
        // Set once construction returns, so the watcher stops polling and exits.
        read = true;
        unblock.join();
        EXPECT_FALSE(waited) << path.toStdString();
        EXPECT_EQ(ini.ReadInteger("S", "k", -1), -1) << path.toStdString();
        ini.WriteInteger("S", "k", 2);
        try {
            ini.Save();
            ADD_FAILURE() << "replaced " << path.toStdString();
        } catch (const QuvarError& error) {
            // Unlike the size-limit case, no system error text follows the path.
            EXPECT_EQ(error.message(), "Unable to write to " + path);
        }
    }
    // Each object is left as it was: the big file keeps its size, the pipe its type and the folder
    // stays a folder.
    EXPECT_EQ(QFileInfo(big).size(), IniFile::MaxFileBytes + 1);
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
