/*
 * Tests loading and saving the capture settings kept in "CamView.ini" in a folder, and the
 * per-camera device file saved beside it. Each test writes or reads the ini text in the fixture's
 * temporary folder. It then calls LoadCamViewSettings, SaveCamViewSettings, ReadDeviceFile,
 * WriteDeviceFile or DeviceFilePath and checks the TCamViewFields values or the saved text. The
 * cases cover defaults, out-of-range values, section order, line breaks, long camera names and
 * failed writes.
 */
#include "capture/CamViewSettings.h"
#include "platform/IniFile.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder, so no settings file carries over from one test to the
// next.
class CamViewSettings : public ::testing::Test {
protected:
    // The settings functions are always called with the folder path followed by a slash.
    QString Folder() const { return dir.path() + "/"; }
    // Opening with WriteOnly truncates, so each call replaces the whole file. A failed ASSERT here
    // returns only from this helper.
    void WriteIni(const QByteArray& text) {
        QFile file(Folder() + "CamView.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // An unreadable or missing file gives an empty string, so the later contains() checks fail
    // instead of the test stopping.
    QString ReadIni() const {
        QFile file(Folder() + "CamView.ini");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CamViewSettings, MissingFileGivesTheDefaults) {
    TCamViewFields f;
    // Non-default values are set first, so the checks prove that loading without a file overwrites
    // each field with its default.
    f.VideoWidth = 1;
    f.Prefix = "x";
    LoadCamViewSettings(f, Folder());
    EXPECT_EQ(f.VideoWidth, 640);
    EXPECT_EQ(f.VideoHeight, 480);
    EXPECT_EQ(f.Prefix, "Snapshot");
    EXPECT_EQ(f.ImageExtention, 1);
    EXPECT_EQ(f.TCPIPPort, 2500);
    EXPECT_EQ(f.TCPIPCommand, "QUVAR_SNAP");
    EXPECT_TRUE(f.UseNormalVideo);
    EXPECT_TRUE(f.WarningOnResize);
    EXPECT_FALSE(f.FitToPreviewWindow);
}

TEST_F(CamViewSettings, CaptureMaxSizeDecidesFitting) {
    // FitToPreviewWindow under [Video] is not what decides the field: with no CaptureMaxSize it
    // reads false, and with CaptureMaxSize=1 it reads true even though [Video] says 0.
    WriteIni("[Video]\r\nFitToPreviewWindow=1\r\n");
    TCamViewFields f;
    LoadCamViewSettings(f, Folder());
    EXPECT_FALSE(f.FitToPreviewWindow);
    WriteIni("[Video]\r\nFitToPreviewWindow=0\r\n[Files]\r\nCaptureMaxSize=1\r\n");
    LoadCamViewSettings(f, Folder());
    EXPECT_TRUE(f.FitToPreviewWindow);
}

TEST_F(CamViewSettings, SaveDropsFromCameraDirAndKeepsOrder) {
    // The [Directories] key is read, but it must not appear in the saved text.
    WriteIni("[Directories]\r\nFromCameraDir=/somewhere\r\n[Files]\r\nCaptureNr=42\r\n");
    TCamViewFields f;
    LoadCamViewSettings(f, Folder());
    EXPECT_EQ(f.CaptureNr, 42);
    SaveCamViewSettings(f, Folder());
    const QString text = ReadIni();
    EXPECT_FALSE(text.contains("FromCameraDir"));
    EXPECT_FALSE(text.contains("Directories"));
    EXPECT_TRUE(text.contains("CaptureNr=42\r\n"));
    // This key was never in the input, so its presence shows that saving writes every key,
    // defaults included.
    EXPECT_TRUE(text.contains("UseDeviceDefaultSettings=0\r\n"));
    // One section for "Hardware" and "HardWare", under the name first written.
    EXPECT_EQ(text.count("[Hardware]", Qt::CaseInsensitive), 1);
    // Under the single header, the five hardware keys follow in this order, each 0 by default.
    EXPECT_TRUE(text.contains("[Hardware]\r\nUseHardwareTrigger=0\r\nPortNumber=0\r\n"
                              "PortLine=0\r\nPortHigh=0\r\nPortActive=0\r\n"));
    const QStringList order = {"[Device]", "[Video]",    "[AVI]",         "[Files]",   "[Sound]",
                               "[Misc]",   "[Hardware]", "[TCPIPServer]", "[Warnings]"};
    // Each section must start after the one before it. A missing section gives indexOf -1, which
    // fails against last, since last starts at -1.
    int last = -1;
    for (const QString& section : order) {
        const int at = text.indexOf(section);
        EXPECT_GT(at, last) << section.toStdString();
        last = at;
    }
    // Read back whole.
    TCamViewFields g;
    LoadCamViewSettings(g, Folder());
    EXPECT_EQ(g.CaptureNr, 42);
    EXPECT_EQ(g.AVIDir, f.AVIDir);
}

// The recording settings keep their keys in [AVI], read and written in this order.
TEST_F(CamViewSettings, RecordingSettingsKeepTheirKeys) {
    // This text is exactly what saving writes for [AVI], so finding it again followed by "[Files]"
    // checks both the key order and the section that comes next. AVIDir names an existing folder,
    // so it is kept as it is.
    const QByteArray avi = "[AVI]\r\nUseNormalVideo=0\r\nCompressorInUse=3\r\nVideoSize=1\r\n"
                           "NVFPS=4\r\nTLFPS=1\r\nNVTimeLimit=30\r\nTLTimeLimit=400\r\n"
                           "TimeUnits=2\r\nTLInterval=9\r\nAVIDir=" +
                           QFile::encodeName(dir.path()) + "\r\nAVINr=123\r\n";
    WriteIni(avi);
    TCamViewFields f;
    LoadCamViewSettings(f, Folder());
    EXPECT_FALSE(f.UseNormalVideo);
    EXPECT_EQ(f.CompressorInUse, 3);
    EXPECT_EQ(f.VideoSize, 1);
    EXPECT_EQ(f.NVFPS, 4);
    EXPECT_EQ(f.TLFPS, 1);
    EXPECT_EQ(f.NVTimeLimit, 30);
    EXPECT_EQ(f.TLTimeLimit, 400);
    EXPECT_EQ(f.TimeUnits, 2);
    EXPECT_EQ(f.TLInterval, 9);
    EXPECT_EQ(f.AVIDir, dir.path());
    EXPECT_EQ(f.AVINr, 123);
    SaveCamViewSettings(f, Folder());
    EXPECT_TRUE(ReadIni().contains(QString::fromUtf8(avi + "[Files]"))) << ReadIni().toStdString();
}

TEST_F(CamViewSettings, DeviceFileNameIsSanitizedAndHoldsTheName) {
    TCamViewFields f;
    // In the file name, ":" and "/" become "_", while the dot and the spaces stay, as the expected
    // path shows.
    f.CurrentDevice = "USB2.0 Camera: 1/2";
    f.VideoWidth = 1280;
    f.VideoHeight = 720;
    f.FitToPreviewWindow = true;
    f.VideoFrameRate = 7.5;
    SaveCamViewSettings(f, Folder());
    const QString path = Folder() + "USB2.0 Camera_ 1_2.dat";
    EXPECT_EQ(DeviceFilePath(Folder(), f.CurrentDevice), path);
    ASSERT_TRUE(QFile::exists(path));
    const IniFile file(path);
    EXPECT_EQ(file.ReadString("Device", "Video", ""), "USB2.0 Camera: 1/2");
    TCamViewFields g;
    ReadDeviceFile(g, Folder(), f.CurrentDevice);
    EXPECT_EQ(g.VideoWidth, 1280);
    EXPECT_EQ(g.VideoHeight, 720);
    EXPECT_TRUE(g.FitToPreviewWindow);
    EXPECT_EQ(g.VideoFrameRate, 7.5);
    // A hand-edited rate the capture control would not keep reads as none.
    for (const char* rate : {"60", "0.5", "abc"}) {
        IniFile edited(path);
        edited.WriteString("Video", "FrameRate", rate);
        edited.Save();
        ReadDeviceFile(g, Folder(), f.CurrentDevice);
        EXPECT_EQ(g.VideoFrameRate, 0) << rate;
    }
    // An empty name neither writes nor reads.
    TCamViewFields none;
    // A device with an empty name would map to ".dat". No such file appears, and reading with an
    // empty name leaves g's width at 1280.
    WriteDeviceFile(none, Folder());
    EXPECT_FALSE(QFile::exists(Folder() + ".dat"));
    ReadDeviceFile(g, Folder(), "");
    EXPECT_EQ(g.VideoWidth, 1280);
}

// A camera name longer than a file name may be: its device file's name is cut to the file
// system's limit and stays its own (names differing only beyond the cut get files of their
// own), and the settings are saved and read back.
TEST_F(CamViewSettings, ALongCameraNameGetsADeviceFileOfItsOwn) {
    // 100 dashes of 3 bytes each, plus "Cam ", make 304 bytes, which is over the 255-byte file
    // name limit checked below.
    const QString dash(100, QChar(0x2014)); // 300 bytes in UTF-8
    const QString names[] = {"Cam " + dash, "Cam " + dash + "2", "Cam " + dash + "3"};
    QStringList paths;
    for (const QString& name : names) {
        SCOPED_TRACE(name.size());
        TCamViewFields f;
        f.CurrentDevice = name;
        // The widths 800, 801 and 802 tell the three device files apart when they are read back.
        f.VideoWidth = 800 + int(paths.size());
        f.AVINr = 41;
        ASSERT_NO_THROW(SaveCamViewSettings(f, Folder()));
        const QString path = DeviceFilePath(Folder(), name);
        EXPECT_LE(QFile::encodeName(QFileInfo(path).fileName()).size(), 255);
        EXPECT_TRUE(path.endsWith(".dat"));
        EXPECT_TRUE(QFile::exists(path));
        paths << path;
        TCamViewFields read;
        LoadCamViewSettings(read, Folder());
        EXPECT_EQ(read.AVINr, 41);
        EXPECT_EQ(read.CurrentDevice, name);
        ReadDeviceFile(read, Folder(), name);
        EXPECT_EQ(read.VideoWidth, f.VideoWidth);
    }
    // Three distinct paths show that names which differ only past the cut still map to separate
    // files.
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 3);
}

// A device file that cannot be written fails the save, but "CamView.ini" is written all the
// same: the counters and the recording settings are not lost with it.
TEST_F(CamViewSettings, CamViewIniIsWrittenWhateverTheDeviceFileDoes) {
    TCamViewFields f;
    f.CurrentDevice = "Cam";
    f.CaptureNr = 12;
    f.Prefix = "Pond";
    // A directory at the device file's path makes writing that file fail.
    ASSERT_TRUE(QDir().mkpath(DeviceFilePath(Folder(), "Cam"))); // a folder in its place
    EXPECT_THROW(SaveCamViewSettings(f, Folder()), std::exception);
    TCamViewFields read;
    LoadCamViewSettings(read, Folder());
    EXPECT_EQ(read.CaptureNr, 12);
    EXPECT_EQ(read.Prefix, "Pond");
}

TEST_F(CamViewSettings, VanishedAviDirBecomesTheVideoFolderDefault) {
    // The folder "gone" does not exist, so loading replaces it with "QUVAR Videos" under the
    // user's Movies location, and that folder exists afterwards.
    WriteIni("[AVI]\r\nAVIDir=" + QFile::encodeName(Folder() + "gone") + "\r\n");
    TCamViewFields f;
    LoadCamViewSettings(f, Folder());
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    EXPECT_EQ(QDir::cleanPath(f.AVIDir), QDir::cleanPath(videos + "/QUVAR Videos"));
    EXPECT_TRUE(QDir(f.AVIDir).exists());
    // An existing folder stays.
    WriteIni("[AVI]\r\nAVIDir=" + QFile::encodeName(dir.path()) + "\r\n");
    LoadCamViewSettings(f, Folder());
    EXPECT_EQ(f.AVIDir, dir.path());
}

TEST_F(CamViewSettings, HandEditedValuesOutOfRange) {
    struct Case {
        const char* text;
        int width, height, extension;
    };
    // A width or height that is not positive gives 640x480 for both; for example, Width=800 with
    // Height=-3 still gives width 640. An extension of 7 or -1 gives 1, while 3 is kept.
    const Case cases[] = {
        {"[Video]\r\nWidth=0\r\nHeight=480\r\n", 640, 480, 1},
        {"[Video]\r\nWidth=800\r\nHeight=-3\r\n", 640, 480, 1},
        {"[Video]\r\nWidth=800\r\nHeight=600\r\n[Files]\r\nImageExtention=7\r\n", 800, 600, 1},
        {"[Files]\r\nImageExtention=-1\r\n", 640, 480, 1},
        {"[Files]\r\nImageExtention=3\r\n", 640, 480, 3},
    };
    for (const Case& c : cases) {
        WriteIni(c.text);
        TCamViewFields f;
        LoadCamViewSettings(f, Folder());
        EXPECT_EQ(f.VideoWidth, c.width) << c.text;
        EXPECT_EQ(f.VideoHeight, c.height) << c.text;
        EXPECT_EQ(f.ImageExtention, c.extension) << c.text;
    }
}

TEST_F(CamViewSettings, AFailedWriteThrowsAndKeepsTheOldFile) {
    WriteIni("[Files]\r\nCaptureNr=5\r\n");
    TCamViewFields f;
    f.CaptureNr = 6;
    {
        // While fullDisk is in scope the save must throw. Afterwards the file still holds
        // CaptureNr=5, so a failed save leaves the old content in place.
        const ScopedFileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.ok());
        EXPECT_THROW(SaveCamViewSettings(f, Folder()), std::exception);
    }
    EXPECT_TRUE(ReadIni().contains("CaptureNr=5"));
}

// A prefix or command pasted with a line break (or a folder named with one) must not make
// every later save of the settings fail: the file keeps the text on one line.
TEST_F(CamViewSettings, TextsWithLineBreaksAreSavedOnOneLine) {
    // The folder name itself holds a newline. The saved line folds it into a space, which names no
    // existing folder, so loading falls back to the default.
    const QString aviDir = dir.path() + "/Videos\nOld";
    ASSERT_TRUE(QDir().mkpath(aviDir));
    TCamViewFields f;
    // A line break, whether "\r\n", "\r" or "\n", reads back as one space, and the trailing break
    // in the command leaves nothing behind.
    f.CurrentDevice = "Cam\r\nOne";
    f.Prefix = "Pond\r\nA";
    f.TCPIPCommand = "SNAP\rNOW\n";
    f.AVIDir = aviDir;
    f.CaptureNr = 7;
    ASSERT_NO_THROW(SaveCamViewSettings(f, Folder()));

    TCamViewFields read;
    LoadCamViewSettings(read, Folder());
    EXPECT_EQ(read.CaptureNr, 7);
    EXPECT_EQ(read.CurrentDevice, "Cam One");
    EXPECT_EQ(read.Prefix, "Pond A");
    EXPECT_EQ(read.TCPIPCommand, "SNAP NOW");
    EXPECT_NE(read.AVIDir, aviDir) << "no folder of that name: the default";
    // The device file path comes from the raw name with its line break, and a file exists at that
    // path.
    EXPECT_TRUE(QFile::exists(DeviceFilePath(Folder(), "Cam\r\nOne")));
}
