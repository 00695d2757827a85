// The measuring window taking over camera captures: files a DSLR's software drops into the
// watched folder, frames from the preview window, and reopening earlier captures.

#include "capture/FolderMon.h"
#include "imaging/ImageFiles.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "settings/MCSystems.h"
#include "support/ScopeAProgramFolder.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/SmallTmpfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets fresh temporary folders: program settings, a root holding the photo and camera
// folders, and a staging folder. Each test also gets its own application windows, reached through
// Main.
class CaptureHandOff : public ::testing::Test {
protected:
    // The assertion on WatchFolder shows that the camera folder written into the program folder is
    // the one the main window watches, so later failures point at the hand-off itself rather than
    // at setup.
    void SetUp() override {
        ASSERT_TRUE(
            quvartest::WriteScopeProgramFolder(program.path(), PhotoFolder(), Cam(), kWidth));
        CreateApplicationWindows({});
        ASSERT_EQ(Main->WatchFolder, Cam());
    }
    // The windows are destroyed after each test, so no monitor or image state carries over into
    // the next one.
    void TearDown() override { DestroyApplicationWindows(); }
    QString PhotoFolder() const { return root.path() + QStringLiteral("/photos"); }
    // Several tests check that this folder does not exist at all, because paths that save nothing
    // must not even create it.
    QString Unprocessed() const { return PhotoFolder() + QStringLiteral("/Unprocessed"); }
    QString Cam() const { return root.path() + QStringLiteral("/cam"); }
    // Files are built here, on a different folder, and then renamed into the camera folder, so
    // each one arrives whole.
    QString Staging(const QString& name) const { return staging.filePath(name); }

    // Setting UseDSLR alone changes nothing until UpdateDSLRMode applies it. The assertion makes
    // sure the monitor is running before any test drops a file.
    void StartDSLR() {
        Main->UseDSLR = true;
        Main->UpdateDSLRMode();
        ASSERT_TRUE(Main->FolderMonitor->IsActive());
    }
    // An image made elsewhere, as a camera's software writes it before moving it in.
    QString MakeImage(const QString& name, int width = kWidth) {
        // The height is three quarters of the width: 64 gives 48 rows. Only the width is compared
        // later, to tell which picture was loaded.
        QImage image(width, width * 3 / 4, QImage::Format_BGR888);
        image.fill(QColor(90, 140, 60));
        SaveImagePlain(image, Staging(name));
        return Staging(name);
    }
    QStringList Files(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    // Lets the monitor's reports arrive until done() holds.
    bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // The condition is never true, so this always pumps events for the full time. It is used where
    // the expected result is that nothing happens.
    void Settle(int ms = 400) {
        WaitUntil([] { return false; }, ms);
    }

    static constexpr int kWidth = 64;
    QTemporaryDir program;
    // This member is built from program.path(), so it must stay declared after program: members
    // are initialised in declaration order.
    ScopedProgramFolder programFolder{program.path()};
    QTemporaryDir root;
    QTemporaryDir staging;
    // It records each message box shown (shown, Texts()) and hands queued results to file dialogs
    // (files).
    ScriptedPrompts prompts;
};

// Group 1 holds the original file name after the fixed prefix, so a test can check both the naming
// scheme and which file was taken.
const QRegularExpression TargetName(QStringLiteral("^\\d{8}_\\d{6}-Scope A-10_0\\.25 plan-(.*)$"));

TEST_F(CaptureHandOff, DSLRModeSwitchesCaptionIndicatorAndMonitor) {
    StartDSLR();
    EXPECT_EQ(Main->Preview->text(), "Preview");
    EXPECT_EQ(Main->SDLRIndicator->palette().color(QPalette::Window), QColor(0, 128, 0));
    Main->UseDSLR = false;
    Main->UpdateDSLRMode();
    EXPECT_EQ(Main->Preview->text(), "Show\nPreview\nWindow");
    EXPECT_FALSE(Main->FolderMonitor->IsActive());
    EXPECT_NE(Main->SDLRIndicator->palette().color(QPalette::Window), QColor(0, 128, 0));
}

// The file is renamed in, so it appears complete. An empty camera folder afterwards shows the file
// was moved, not copied.
TEST_F(CaptureHandOff, AFileRenamedInIsTakenMovedAndCommented) {
    StartDSLR();
    ASSERT_TRUE(QFile::rename(MakeImage("shot.JPG"), Cam() + "/shot.JPG"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 1; }));
    EXPECT_TRUE(Files(Cam()).isEmpty());
    const QString name = Files(Unprocessed()).front();
    const auto match = TargetName.match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    EXPECT_EQ(match.captured(1), "shot.JPG");
    EXPECT_EQ(Main->LastCapturedName, name);
    EXPECT_EQ(Main->ImageState, ImageFreshCapture);
    // The image is kWidth wide, the same width written into the program folder, so the ratio must
    // come out as exactly 1.0.
    EXPECT_DOUBLE_EQ(Main->CaptureWidthRatio, 1.0);
    EXPECT_EQ(Main->OriginalImage.width(), kWidth);
    // Two comment sections are expected, and the comment read back from the saved file must match
    // them.
    ASSERT_EQ(Main->CommentLines.size(), 2);

    QImage image;
    QStringList comment;
    LoadImageWithComment(image, Unprocessed() + "/" + name, comment);
    EXPECT_EQ(CommentText(comment), CommentText(Main->CommentLines));
    // rdjpgcom reads the JPEG comment independently of this program, so the comment is shown to
    // live in the file itself. Only the first line of each section, before its "\r\n", is looked
    // for.
    const QString rdjpgcom = QStandardPaths::findExecutable("rdjpgcom");
    if (rdjpgcom.isEmpty())
        GTEST_SKIP() << "rdjpgcom is not installed";
    QProcess process;
    process.start(rdjpgcom, {Unprocessed() + "/" + name});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    for (const QString& section : Main->CommentLines)
        EXPECT_TRUE(out.contains(section.section("\r\n", 0, 0))) << out.toStdString();
}

// Both files hold PNG data under other names. The ".jpeg" spelling and ".gif" are left in place,
// and Unprocessed is never created.
TEST_F(CaptureHandOff, OtherTypesAreIgnored) {
    StartDSLR();
    QFile::copy(MakeImage("a.png"), Staging("a.jpeg"));
    QFile::copy(MakeImage("b.png"), Staging("b.gif"));
    ASSERT_TRUE(QFile::rename(Staging("a.jpeg"), Cam() + "/a.jpeg"));
    ASSERT_TRUE(QFile::rename(Staging("b.gif"), Cam() + "/b.gif"));
    Settle();
    EXPECT_EQ(Files(Cam()), (QStringList{"a.jpeg", "b.gif"}));
    EXPECT_FALSE(QFileInfo::exists(Unprocessed()));
}

// A camera's RAW file (or any other file) beside its JPEG, arrived before it and sorting
// after it: the JPEG that was reported is taken, the other file stays untouched.
TEST_F(CaptureHandOff, TheReportedPictureIsTakenNotAnotherFileBesideIt) {
    // The other files arrive and are settled first, so their reports come before the JPEG's.
    StartDSLR();
    for (const char* other : {"IMG_0001.RAW", "IMG_0001.txt", "IMG_0001.gif"}) {
        QFile file(Staging(other));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the photo");
        file.close();
        ASSERT_TRUE(QFile::rename(Staging(other), Cam() + "/" + other));
    }
    Settle();
    ASSERT_TRUE(QFile::rename(MakeImage("IMG_0001.JPG"), Cam() + "/IMG_0001.JPG"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 1; }));
    const auto match = TargetName.match(Files(Unprocessed()).front());
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1), "IMG_0001.JPG");
    EXPECT_EQ(Main->OriginalImage.width(), kWidth);
    // The expected list is sorted the way QDir::Name sorts. "RAW" comes before "gif" and "txt"
    // because upper-case letters sort before lower-case ones.
    EXPECT_EQ(Files(Cam()), (QStringList{"IMG_0001.RAW", "IMG_0001.gif", "IMG_0001.txt"}));
}

// A link put into the camera folder: its picture is taken as a file of its own, and the
// file it points to stays byte for byte as it was.
TEST_F(CaptureHandOff, ALinkArrivingIsNeverWrittenThrough) {
    // The alpha value of 77 makes the PNG carry transparency. Its bytes and the JPEG's are read
    // before the monitor starts, so they are the reference for the final comparison.
    QImage rgba(kWidth, 48, QImage::Format_ARGB32);
    rgba.fill(QColor(10, 200, 30, 77));
    const QString outside = Staging("precious.png");
    ASSERT_TRUE(rgba.save(outside));
    const QString jpeg = MakeImage("outside.jpg");
    QFile a(outside), b(jpeg);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = a.readAll(), jpegBytes = b.readAll();
    StartDSLR();
    // Made elsewhere and moved in, as a camera's software brings in its files.
    ASSERT_TRUE(QFile::link(outside, Staging("linked.png")));
    ASSERT_TRUE(QFile::rename(Staging("linked.png"), Cam() + "/linked.png"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 1; }));
    ASSERT_TRUE(QFile::link(jpeg, Staging("linked.jpg")));
    ASSERT_TRUE(QFile::rename(Staging("linked.jpg"), Cam() + "/linked.jpg"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 2; }));

    for (const QString& name : Files(Unprocessed())) {
        const QFileInfo taken(Unprocessed() + "/" + name);
        // The taken file must be a regular file, not a link, so writing its comment cannot reach
        // the target.
        EXPECT_FALSE(taken.isSymLink()) << name.toStdString();
        QImage image;
        QStringList comment;
        LoadImageWithComment(image, taken.filePath(), comment);
        EXPECT_EQ(CommentText(comment), CommentText(Main->CommentLines)) << name.toStdString();
    }
    // QDir::System also lists broken links, so a link left behind in the camera folder would still
    // make this fail.
    EXPECT_TRUE(
        QDir(Cam()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    QFile c(outside), d(jpeg);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly) && d.open(QIODevice::ReadOnly));
    EXPECT_TRUE(c.readAll() == pngBytes) << "the linked PNG was rewritten";
    EXPECT_TRUE(d.readAll() == jpegBytes) << "the linked JPEG was rewritten";
}

// The photo disk is full: the photo is kept whole where no purge deletes it, nothing is
// left half-written in "Unprocessed", and the box says where the photo is.
TEST_F(CaptureHandOff, AFullPhotoDiskKeepsThePhotoOutOfThePurgesWay) {
    // The test skips when the small filesystem cannot be mounted, for example without the needed
    // rights; WhyNot gives the reason.
    quvartest::SmallTmpfs full(64);
    if (!full.Mounted())
        GTEST_SKIP() << full.WhyNot();
    Main->PhotoFolder = full.path();
    QImage big(1200, 900, QImage::Format_BGR888);
    // The pattern changes from pixel to pixel, so the JPEG compresses poorly. The assertion below
    // checks it is over 100 KiB.
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    SaveImagePlain(big, Staging("IMG_0001.JPG"));
    QFile photo(Staging("IMG_0001.JPG"));
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    const QByteArray bytes = photo.readAll();
    ASSERT_GT(bytes.size(), 100 * 1024);
    StartDSLR();
    ASSERT_TRUE(QFile::rename(Staging("IMG_0001.JPG"), Cam() + "/IMG_0001.JPG"));
    // The camera folder's "Not moved" subfolder is where the photo must end up. The wait ends as
    // soon as the photo is there.
    const QString kept = Cam() + "/Not moved/IMG_0001.JPG";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(kept); }));
    Settle(100);
    EXPECT_EQ(Main->OriginalImage.width(), 1200) << "the photo is shown";
    // QDir::Hidden also lists dot files, so a hidden temporary file left in Unprocessed would make
    // this fail.
    EXPECT_TRUE(QDir(full.filePath("Unprocessed"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().icon, MessageIcon::Error);
    EXPECT_TRUE(prompts.shown.back().text.endsWith("The file is kept as " + kept + "."))
        << prompts.Texts().join("|").toStdString();
    // An empty name means the "D" command cannot point at a capture that was never saved.
    EXPECT_TRUE(Main->LastCapturedName.isEmpty());

    // The next Preview click in DSLR mode empties the camera folder, not the kept photo.
    Main->show();
    Main->PreviewClick();
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(keptFile.readAll() == bytes);
}

TEST_F(CaptureHandOff, WithSavingOffTheFileIsRemovedAndNothingWritten) {
    // This is set before the monitor starts, so the first arrival already sees saving off.
    Main->SaveGrabbedFrames = false;
    StartDSLR();
    // The file is copied in, so it is written in place rather than arriving whole. The wait ends
    // when the camera folder is empty.
    ASSERT_TRUE(QFile::copy(MakeImage("shot.jpg"), Cam() + "/shot.jpg"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Cam()).isEmpty(); }));
    EXPECT_EQ(Main->OriginalImage.width(), kWidth);
    EXPECT_FALSE(QFileInfo::exists(Unprocessed()));
}

TEST_F(CaptureHandOff, APngCaptureStaysAValidPngWithItsComment) {
    StartDSLR();
    ASSERT_TRUE(QFile::copy(MakeImage("shot.png"), Cam() + "/shot.png"));
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 1; }));
    const QString path = Unprocessed() + "/" + Files(Unprocessed()).front();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The file must start with the eight-byte PNG signature and decode as a PNG, so adding the
    // comment has not damaged the format.
    EXPECT_TRUE(data.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(QImage::fromData(data, "PNG").isNull());
    QImage image;
    QStringList comment;
    LoadImageWithComment(image, path, comment);
    EXPECT_EQ(CommentText(comment), CommentText(Main->CommentLines));
}

TEST_F(CaptureHandOff, ABurstOf200FilesLosesNone) {
    StartDSLR();
    const QString source = MakeImage("burst.jpg");
    // The names are zero-padded, b000 to b199, so their order by name is the order in which they
    // were copied.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(
            QFile::copy(source, Cam() + QStringLiteral("/b%1.jpg").arg(i, 3, 10, QChar('0'))));
    // The wait's result is not asserted. The count below then shows how many files arrived when it
    // fails.
    WaitUntil([&] { return Files(Unprocessed()).size() == 200; }, 60000);
    EXPECT_EQ(Files(Unprocessed()).size(), 200);
    EXPECT_TRUE(Files(Cam()).isEmpty());
}

TEST_F(CaptureHandOff, AFrameFromThePreviewGetsItsNameAndBothSections) {
    // Frames from the preview window come in with DSLR mode off, so the folder monitor plays no
    // part here.
    ASSERT_FALSE(Main->FolderMonitor->IsActive());
    QImage frame(kWidth, 48, QImage::Format_BGR888);
    frame.fill(Qt::gray);
    SaveImagePlain(frame, Cam() + "/FromCamera.jpg");
    // LoadFrame is given only a file name. The images it works on are set beforehand, as the
    // preview path would leave them.
    Main->OriginalImage = frame;
    Main->WorkImage = frame.copy();
    Main->LoadFrame("FromCamera.jpg");
    ASSERT_EQ(Files(Unprocessed()).size(), 1);
    const auto match = TargetName.match(Files(Unprocessed()).front());
    ASSERT_TRUE(match.hasMatch()) << Files(Unprocessed()).front().toStdString();
    EXPECT_EQ(match.captured(1), "FromCamera.jpg");
    QImage image;
    QStringList comment;
    LoadImageWithComment(image, Unprocessed() + "/" + Files(Unprocessed()).front(), comment);
    ASSERT_EQ(Main->CommentLines.size(), 2);
    EXPECT_EQ(CommentText(comment), CommentText(Main->CommentLines));
    // A fresh capture leaves no current file name, unlike an image opened from disk.
    EXPECT_TRUE(Main->CurrentFileName.isEmpty());

    // Reopened by "D" and by the search dialog.
    const QString last = Main->LastCapturedName;
    // Clearing the image before each command proves that the command itself loaded it again.
    Main->OriginalImage = QImage();
    Main->ShowLastImageClick();
    EXPECT_EQ(Main->OriginalImage.width(), kWidth);
    EXPECT_EQ(Main->ImageState, ImageFreshCapture);
    // The dialog result is queued before the click, and the dialog must open in Unprocessed.
    prompts.files.push_back(FileDialogResult{Unprocessed() + "/" + last, 0});
    Main->OriginalImage = QImage();
    Main->SearchUnprocessedClick();
    EXPECT_EQ(Main->OriginalImage.width(), kWidth);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().kind, "open");
    EXPECT_EQ(prompts.shown.back().request.folder, Unprocessed());
}

// Without Unprocessed, both commands report that captures are not saved. Their two texts differ by
// a single period.
TEST_F(CaptureHandOff, WithoutUnprocessedTheReopeningCommandsSaySo) {
    Main->ShowLastImageClick();
    Main->SearchUnprocessedClick();
    EXPECT_EQ(prompts.Texts(),
              (QStringList{"The captured images from the camera are not saved\n\rChange the "
                           "settings in Preferences",
                           "The captured images from the camera are not saved.\n\rChange the "
                           "settings in Preferences"}));
    // Once the folder exists, an empty LastCapturedName gives a message of its own.
    QDir().mkpath(Unprocessed());
    Main->LastCapturedName.clear();
    Main->ShowLastImageClick();
    EXPECT_EQ(prompts.Texts().back(), "Last captured image is not available");
}

// A capture that is gone or unreadable leaves the image on display, with its unsaved work,
// where it was: it can still be saved.
TEST_F(CaptureHandOff, ACaptureThatCannotBeReadKeepsTheImageOnDisplay) {
    // A picture is open first, so the test can check that it survives each failed load.
    Main->OpenPassedFile(MakeImage("shown.png"));
    const QImage shown = Main->OriginalImage;
    ASSERT_FALSE(shown.isNull());
    QDir().mkpath(Unprocessed());
    QFile broken(Unprocessed() + "/broken.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // A name that does not exist gives "Image not found". An unreadable file gives an error box.
    // In both cases the shown image stays.
    Main->LastCapturedName = "gone.jpg";
    Main->ShowLastImageClick();
    EXPECT_EQ(prompts.Texts().back(), "Image not found");
    EXPECT_EQ(Main->OriginalImage, shown);
    Main->LastCapturedName = "broken.jpg";
    Main->ShowLastImageClick();
    EXPECT_EQ(prompts.shown.back().icon, MessageIcon::Error);
    EXPECT_EQ(Main->OriginalImage, shown);

    // The same unreadable bytes arriving through the camera folder must not replace the shown
    // image either.
    StartDSLR();
    ASSERT_TRUE(QFile::copy(broken.fileName(), Staging("arrived.jpg")));
    ASSERT_TRUE(QFile::rename(Staging("arrived.jpg"), Cam() + "/arrived.jpg"));
    Settle();
    EXPECT_EQ(Main->OriginalImage, shown);
    EXPECT_FALSE(Main->WorkImage.isNull());
}

// Camera software that creates the picture empty, closes it, then reopens it and writes it
// over a while: the picture is taken at its first close with content, with its comment, and a
// Preview click meanwhile does not delete it.
TEST_F(CaptureHandOff, APictureCreatedEmptyThenWrittenIsTaken) {
    StartDSLR();
    QFile source(MakeImage("late.jpg"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The file is created empty and closed, then settled, so its first report has no content.
    QFile file(Cam() + "/late.jpg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Settle();
    Main->show();
    // A Preview click here must keep the empty file, because its arrival was already reported.
    Main->PreviewClick();
    EXPECT_EQ(Files(Cam()), QStringList{"late.jpg"}) << "reported and not taken: kept";
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The chunk is a quarter plus one byte, so the file is written in at most four pieces. For
    // example, 1000 bytes give chunks of 251 at offsets 0, 251, 502 and 753, and the last one
    // holds 247. Each piece is flushed and given half a second, so the monitor sees the file grow.
    const int chunk = int(bytes.size() / 4 + 1);
    for (int at = 0; at < bytes.size(); at += chunk) {
        file.write(bytes.mid(at, chunk));
        file.flush();
        Settle(500);
    }
    file.close();
    ASSERT_TRUE(WaitUntil([&] { return Files(Unprocessed()).size() == 1; }))
        << Files(Cam()).join(",").toStdString();
    EXPECT_TRUE(Files(Cam()).isEmpty());
    const QString name = Files(Unprocessed()).front();
    EXPECT_TRUE(TargetName.match(name).hasMatch()) << name.toStdString();
    QImage image;
    QStringList comment;
    LoadImageWithComment(image, Unprocessed() + "/" + name, comment);
    EXPECT_EQ(image.width(), kWidth);
    ASSERT_EQ(Main->CommentLines.size(), 2);
    EXPECT_EQ(CommentText(comment), CommentText(Main->CommentLines));
}

TEST_F(CaptureHandOff, PreviewInDSLRModeEmptiesTheFolderAndMinimises) {
    // Left from before this run: nothing was reported of it, and it goes.
    QFile empty(Cam() + "/empty.jpg");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    StartDSLR();
    // This is set only after StartDSLR and takes effect for the Preview click.
    Main->SaveGrabbedFrames = false;
    // The window is shown first, so minimising it can be checked afterwards through windowState.
    Main->show();
    Main->PreviewClick();
    EXPECT_TRUE(Files(Cam()).isEmpty());
    EXPECT_TRUE(Main->windowState() & Qt::WindowMinimized);
}

} // namespace
