/*
 * Start-up tests of the measuring program, run against a temporary program folder, a separate
 * images folder and the prompts recorded by ScriptedPrompts, all owned by the Startup fixture.
 * Each test builds the windows with CreateApplicationWindows, drives start, show, close or exit,
 * and then checks the windows, the recorded prompts or the Quvar.ini and desktop entry written
 * into the program folder. Tests about which shared libraries are loaded run their body in a child
 * process through EXPECT_EXIT, because a library once loaded stays loaded for the rest of the
 * process. The child prints its findings on one stderr line and ends with std::_Exit, which skips
 * exit handlers and destructors, and the parent matches that line. TearDown destroys the windows
 * after each test, and tests that start several times destroy them in between themselves.
 */
#include "capture/VideoCapture.h"
#include "capture/ui/CamViewMain.h"
#include "capture/ui/OptionsDialog.h"
#include "imaging/TiffFiles.h"
#include "imaging/ui/ExposureDialog.h"
#include "measure/SpreadsheetExport.h"
#include "measure/ui/AboutDialog.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "measure/ui/MeasurementListWindow.h"
#include "measure/ui/ProgramStart.h"
#include "measure/ui/SaveWithOptionsDialog.h"
#include "measure/ui/ShellMenuEntry.h"
#include "platform/Errors.h"
#include "platform/ui/QuvarApplication.h"
#include "platform/ui/QuvarStyle.h"
#include "settings/MCSystems.h"
#include "settings/MainSettings.h"
#include "settings/ui/FontDialog.h"
#include "settings/ui/InputDialog.h"
#include "settings/ui/PreferencesDialog.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"
#include "video/AviCompressorNames.h"
#include "video/ui/AviSettingsDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpontaneKeyEvent>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// A program folder of its own for each test, and the windows torn down afterwards.
class Startup : public ::testing::Test {
protected:
    // Also runs after tests that already called DestroyApplicationWindows, so two calls in a row
    // are expected to be harmless.
    void TearDown() override { DestroyApplicationWindows(); }
    // The tests read back what the program writes through these paths, such as Quvar.ini and the
    // desktop entry.
    QString ProgramPath(const QString& name) const { return program.path() + "/" + name; }
    // The extension of name picks the format QImage::save writes; for example, first.png gives a
    // PNG of width by height pixels in one colour.
    QString MakeImage(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = images.path() + "/" + name;
        image.save(path);
        return path;
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir program;
    // Declared after program because members are initialised in declaration order, and this one
    // reads program.path().
    ScopedProgramFolder programFolder{program.path()};
    // Kept apart from the program folder, so an opened image's folder never equals the program
    // folder.
    QTemporaryDir images;
    // Tests read prompts.shown, and some clear it between steps so that only the prompts of the
    // step under test count.
    ScriptedPrompts prompts;
};

// Whether a library whose file name holds name is loaded.
bool LibraryLoaded(const char* name) {
    // Reaches the callback through its void pointer; found stays true once any loaded object
    // matches.
    struct Search {
        const char* name;
        bool found = false;
    } search{name};
    // Visits each object loaded into the process, the main program included, and hands its header
    // info to the callback.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The name may be null for some objects, hence the check. strstr matches any
            // substring, so versioned file names match too, and a folder part such as
            // "/imageformats/" matches any plugin loaded from there.
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name))
                s->found = true;
            // Returning 0 keeps the walk going over every object; a non-zero value would stop it
            // early.
            return 0;
        },
        &search);
    return search.found;
}

// Whether any of FFmpeg's libraries is loaded.
bool FfmpegLoaded() {
    // Any one of the three is enough; the || stops at the first one found.
    return LibraryLoaded("libavcodec.so") || LibraryLoaded("libavutil.so") ||
           LibraryLoaded("libswscale.so");
}

} // namespace

// FFmpeg brings dozens of codec and driver libraries: the start does without them, and the
// first list of compressors loads them.
TEST_F(Startup, FfmpegIsLoadedWhenTheCompressorsAreFirstListed) {
    // In a process of its own: another test of this binary may have listed them already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only when FFmpeg was absent after the windows were made, the list held the
    // MJPG entry, and FFmpeg was present afterwards. The printed line must also match, so a
    // failure shows which of the three went wrong.
    EXPECT_EXIT(
        {
            CreateApplicationWindows({});
            const bool atStart = FfmpegLoaded();
            const bool listed = AviCompressorNames().contains(QStringLiteral("MJPG mjpeg"));
            std::fprintf(stderr, "at start %d, listed %d, then %d\n", atStart, listed,
                         FfmpegLoaded());
            std::_Exit(!atStart && listed && FfmpegLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "at start 0, listed 1, then 1");
}

// libtiff and libxlsxwriter bring half a dozen libraries with them: each is loaded by the
// first file of its kind.
TEST_F(Startup, TheTiffAndWorkbookLibrariesAreLoadedByTheFirstFileOfTheirKind) {
    // With the threadsafe style the child is a fresh run of this test binary, so libraries loaded
    // by earlier tests of the parent do not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Worked out in the parent, in whose program folder the child then writes; the parent's
    // fixture keeps that folder in place while the child runs.
    const QString tiff = ProgramPath("a.tif"), xlsx = ProgramPath("a.xlsx");
    // The child always exits 0, so every finding rests on the printed line. "tiff 1 1" means the
    // pixel at (2, 1) read back pure red and libtiff was then loaded. "xlsx 0 1 1" means
    // libxlsxwriter was absent before the save, present after it, and the file is not empty.
    EXPECT_EXIT(
        {
            CreateApplicationWindows({});
            const bool atStart = LibraryLoaded("libtiff.so") || LibraryLoaded("libxlsxwriter.so");
            QImage image(3, 2, QImage::Format_BGR888);
            image.fill(Qt::red);
            WriteBitmapToTiff(image, tiff);
            const bool tiffRead = LoadTiffAsBitmap24(tiff).pixel(2, 1) == qRgb(255, 0, 0);
            const bool tiffLoaded = LibraryLoaded("libtiff.so");
            const bool xlsxBefore = LibraryLoaded("libxlsxwriter.so");
            StringGrid grid;
            grid.SetColCount(2);
            grid.SetRowCount(1);
            grid.SetCell(0, 0, "12.5");
            SaveGridAsXlsxFile(grid, "Sheet", xlsx);
            std::fprintf(stderr, "at start %d, tiff %d %d, xlsx %d %d %d\n", atStart, tiffRead,
                         tiffLoaded, xlsxBefore, LibraryLoaded("libxlsxwriter.so"),
                         QFileInfo(xlsx).size() > 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "at start 0, tiff 1 1, xlsx 0 1 1");
}

// GStreamer's dozen libraries are loaded, and its start reads its plugin registry, when the
// preview window first lists the cameras: the start does without them.
TEST_F(Startup, GStreamerIsLoadedAndStartedWhenThePreviewWindowIsFirstShown) {
    // In a process of its own: another test of this binary may have started it already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set only inside the child, before the windows are made, and the test then
    // looks for a device entry named Cam. If no such entry is found, the selection is skipped and
    // "previewing 0" fails the match instead of the test crashing.
    EXPECT_EXIT(
        {
            qputenv("QUVAR_TEST_CAMERAS", "Cam");
            CreateApplicationWindows({});
            const bool atStart =
                LibraryLoaded("libgstreamer-1.0.so") || LibraryLoaded("libgobject-2.0.so");
            CamViewMain->show();
            const bool loaded = LibraryLoaded("libgstreamer-1.0.so");
            // The test camera as the menu lists it, previewing with the formats read
            // through GStreamer's own value types.
            QAction* camera = nullptr;
            for (QAction* item : CamViewMain->SelectVideoDevice->actions())
                if (item->text() == "Cam")
                    camera = item;
            if (camera)
                CamViewMain->SelectDeviceClick(camera);
            std::fprintf(stderr, "at start %d, shown %d, previewing %d with formats %d\n", atStart,
                         loaded, CamViewMain->VideoCapture().Previewing(),
                         CamViewMain->VideoCapture().VideoCapabilityCount() > 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "at start 0, shown 1, previewing 1 with formats 1");
}

// Reading a picture through Qt's image readers loads all its image-format plugins. Fusion
// reads one for the extension arrow that every menu bar asks for when made, and one for
// every group box's frame: the window is made and painted without the plugins, and the
// arrow is read when it is first drawn.
TEST_F(Startup, TheWindowIsMadeAndPaintedWithoutImagePlugins) {
    // A separate process for the same reason as above: a plugin loaded by an earlier test would
    // stay loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The style is set before the windows are made so that every widget has it from creation. The
    // Fusion reference icon is made only after the plugin check, since reading it may load
    // plugins. Exit code 2, for a window that is never exposed, fails the expected exit code 0.
    EXPECT_EXIT(
        {
            qApp->setStyle(new QuvarStyle);
            CreateApplicationWindows({});
            Main->ShowAsPlaced();
            if (!QTest::qWaitForWindowExposed(Main))
                std::_Exit(2);
            QCoreApplication::processEvents(); // the first frame
            const bool atStart = LibraryLoaded("/imageformats/");
            auto* arrow = Main->menuBar()->findChild<QToolButton*>("qt_menubar_ext_button");
            std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
            const QImage expected =
                fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                    .pixmap(16)
                    .toImage();
            const QImage drawn = arrow ? arrow->icon().pixmap(16).toImage() : QImage();
            std::fprintf(stderr, "plugins at start %d, arrow %d, as Fusion's %d\n", atStart,
                         !drawn.isNull(), !expected.isNull() && drawn == expected);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "plugins at start 0, arrow 1, as Fusion's 1");
}

namespace {

// A window's global object, as the table of windows made on first use reaches it.
struct Window {
    // Used only in failure messages and matched against the end of the dynamic type's name.
    const char* className;
    // ifMade returns the window only if it already exists (IfMade); use creates it on the first
    // call and returns the same one afterwards (Get).
    std::function<QWidget*()> ifMade, use;
    // Compared exactly with the window title, leading and trailing spaces included.
    const char* caption;
};
// The lambdas hold a reference to global, so the returned Window is valid only while global is
// alive.
template <class T>
Window WindowOf(TWindowOnFirstUse<T>& global, const char* className, const char* caption) {
    return {className, [&global]() -> QWidget* { return global.IfMade(); },
            [&global]() -> QWidget* { return global.Get(); }, caption};
}

} // namespace

// Only the measuring window exists after start. Each listed dialog is created by its first use,
// exactly once, and goes when DestroyApplicationWindows runs.
TEST_F(Startup, TheMeasuringWindowAtStartTheOthersOnFirstUse) {
    const auto windows = CreateApplicationWindows({});
    // The returned list holds the windows made at start, here only Main.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], Main);
    // 1146 x 768 with the frame, which a window never shown has not; within the screen.
    const QSize available = Main->screen()->availableGeometry().size();
    // The minimum is clamped to the available area. On a 1920 x 1040 area it is 1146 x 768; on a
    // 1024 x 740 area it is 1024 x 740.
    EXPECT_EQ(Main->minimumSize(),
              QSize(std::min(1146, available.width()), std::min(768, available.height())));
    // The measuring tool is the active tool at start.
    EXPECT_EQ(Main->ActiveTool, ToolMeasure);
    EXPECT_EQ(Main->VersionText, "QUVAR version 3.0.6");
    // The default text, expected because the fresh program folder has no settings file to read.
    EXPECT_EQ(Main->CopyrightText, QString::fromUtf8("© Name of the photographer"))
        << "no settings file yet";

    // Each entry is checked on its own, in list order; the input dialog's caption is empty.
    const Window dialogs[] = {
        WindowOf(CamViewMain, "TCamViewMain", "  Preview Window"),
        WindowOf(OptionsDlg, "TOptionsDlg", "Settings"),
        WindowOf(SaveWithOptions, "TSaveWithOptions", "QUVAR Save With Options"),
        WindowOf(AboutDlg, "TAboutDlg", "About"),
        WindowOf(LBForm, "TLBForm", "Measurements"),
        WindowOf(SimpleFontDialog, "TSimpleFontDialog", "QUVAR Select Font"),
        WindowOf(InputDialog, "TInputDialog", ""),
        WindowOf(PrefDlg, "TPrefDlg", "Preferences"),
        WindowOf(BCSForm, "TBCSForm", "QUVAR Exposure Correction"),
        WindowOf(AVIDialog, "TAVIDialog", "AVI -Capture Settings "),
    };
    // A QPointer turns null when its widget is deleted, which shows afterwards which windows
    // DestroyApplicationWindows removed.
    std::vector<QPointer<QWidget>> made;
    for (const Window& d : dialogs) {
        // No dialog may exist before its first use, including one that an earlier dialog's
        // creation might have made.
        EXPECT_EQ(d.ifMade(), nullptr) << d.className << " is made before it is used";
        QWidget* window = d.use();
        ASSERT_NE(window, nullptr) << d.className;
        // typeid of the dereferenced pointer gives the dynamic type. Its name ends with the class
        // name (for example "11TOptionsDlg"), so endsWith lets the length prefix pass.
        EXPECT_TRUE(QString(typeid(*window).name()).endsWith(d.className)) << d.className;
        EXPECT_EQ(window->windowTitle(), d.caption) << d.className;
        // A second use must return the same window, not a new one.
        EXPECT_EQ(d.use(), window) << d.className << " is made once";
        // Only the preview window has a capture taker to check.
        if (window == CamViewMain.IfMade()) {
            EXPECT_EQ(CamViewMain->CaptureTaker(), Main) << "the preview hands its pictures over";
        }
        made.emplace_back(window);
    }
    // Destroys every window, including the dialogs made above through first use.
    DestroyApplicationWindows();
    for (const QPointer<QWidget>& window : made)
        EXPECT_TRUE(window.isNull()) << "every dialog made is destroyed with the windows";
    // After destruction, use() must return null: Get makes no new window once the windows are
    // gone.
    for (const Window& d : dialogs)
        EXPECT_EQ(d.use(), nullptr) << d.className << " is made again after the windows are gone";
}

// The first style sheet brings Qt's whole style sheet engine into the window, and into
// every widget it styles, at each start: the measuring window starts without one.
TEST_F(Startup, TheMeasuringWindowStartsWithoutAStyleSheet) {
    // Made, placed and shown as at a normal start, before the styles are inspected.
    CreateApplicationWindows({});
    Main->ShowAsPlaced();
    // Handles the events pending after show before the widgets' styles are read.
    QCoreApplication::processEvents();
    QStringList styled;
    for (QWidget* widget : Main->findChildren<QWidget*>())
        if (std::strcmp(widget->style()->metaObject()->className(), "QStyleSheetStyle") == 0)
            styled << widget->objectName();
    // On failure, lists the object names of the styled widgets.
    EXPECT_TRUE(styled.isEmpty()) << styled.join(", ").toStdString();
}

namespace {

// The box around every pixel of image with ink, within area.
QRect InkedBox(const QImage& image, const QRect& area) {
    // A null QRect united with a 1 x 1 rect gives that rect, so the box grows from nothing; it
    // stays empty when no pixel passes.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The arrow tool's glyph carries its unit beneath the arrow's head, as large as "px" in a
// 9 pixel font drawn there.
TEST_F(Startup, TheArrowGlyphCarriesItsUnitInNinePixelLetters) {
    CreateApplicationWindows({});
    // The requested size is checked below, so an icon that gives a different size stops the test
    // before any pixel is read.
    const QImage glyph = Main->ArrowButton->icon().pixmap(32, 24).toImage();
    ASSERT_EQ(glyph.size(), QSize(32, 24));
    // The reference: "px" in the default font at 9 pixels, centred in the lower-right quarter from
    // (16, 12) to (31, 23).
    QImage expected(32, 24, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        QFont font = painter.font();
        font.setPixelSize(9);
        painter.setFont(font);
        painter.drawText(QRect(16, 12, 16, 12), Qt::AlignCenter, QStringLiteral("px"));
    }
    // Right of and below everything the arrow itself draws.
    const QRect unitArea(17, 13, 15, 11);
    // Only the extents and centres of the two inked boxes are compared, each within one pixel, so
    // small font or rendering differences pass.
    const QRect drawn = InkedBox(glyph, unitArea), wanted = InkedBox(expected, unitArea);
    // Without ink in the reference, every comparison below would mean nothing.
    ASSERT_FALSE(wanted.isEmpty());
    EXPECT_NEAR(drawn.width(), wanted.width(), 1);
    EXPECT_NEAR(drawn.height(), wanted.height(), 1);
    EXPECT_NEAR(drawn.center().x(), wanted.center().x(), 1);
    EXPECT_NEAR(drawn.center().y(), wanted.center().y(), 1);
}

// The fresh program folder has no calibration, so the first FormShow gives exactly one warning.
TEST_F(Startup, NoSystemsGivesTheWarningOnShow) {
    CreateApplicationWindows({});
    Main->FormShow();
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The text holds \n\r in that order and is compared exactly.
    EXPECT_EQ(prompts.shown[0].text,
              "You have to create at least ONE MC-system in preferences\n\rand calibrate it "
              "first for proper operation of the program!");
}

// A calibration file saved before start is read at start, and the warning is then left out.
TEST_F(Startup, CalibrationFileIsLoadedAndNoWarningIsShown) {
    MCSystemTable table;
    table[0].Name = "Leica";
    table[0].NrOfObjectives = 2;
    table[0].DefaultObjective = 1;
    // Objective 1 is the default objective, so its name is the one the label must show.
    table[0].Objectives[1] = {10, "10x", 0.5};
    // Saves 1 system from the table into the program folder; the folder argument carries its
    // trailing slash.
    SaveCalibration(table, 1, program.path() + "/");
    // Made after the file exists, so the start reads it.
    CreateApplicationWindows({});
    Main->FormShow();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(Main->NrOfMCSystems, 1);
    EXPECT_EQ(Main->MCLabel->text(), "Leica");
    // The objective label shows the default objective's name.
    EXPECT_EQ(Main->MCSobjectivelabel->text(), "10x");
}

// With two arguments only the first is opened, and its folder becomes the selected folder.
TEST_F(Startup, OnlyTheFirstArgumentIsOpened) {
    const QString first = MakeImage("first.png", 7, 5);
    const QString second = MakeImage("second.png", 3, 3);
    CreateApplicationWindows({first, second});
    EXPECT_EQ(Main->CurrentFileName, first);
    // The 7 x 5 size tells the first image apart from the 3 x 3 second one.
    EXPECT_EQ(Main->OriginalImage.size(), QSize(7, 5));
    EXPECT_EQ(Main->SelectedFolder, images.path());
}

// A file handed over while a dialog is open (a save dialog, say) must not change the image
// under it: the dialog's command would save the new image under the name chosen for the
// old one. It is accepted and opened once the dialog is closed.
TEST_F(Startup, AFileHandedOverWhileADialogIsOpenIsOpenedAfterIt) {
    // Both images are in the images folder, so the folders stay the same and only the file name
    // tells them apart.
    const QString first = MakeImage("first.png", 7, 5);
    const QString second = MakeImage("second.png", 3, 3);
    CreateApplicationWindows({first});
    bool accepted = false;
    QString during;
    QDialog dialog(Main);
    // A zero-delay timer on the dialog runs inside exec's event loop, once the dialog is open.
    QTimer::singleShot(0, &dialog, [&] {
        // The file is accepted at once, even though opening it waits.
        accepted = OpenHandedOverFile(second);
        // Runs the event loop for 300 ms, so a file opened at once would already show in
        // CurrentFileName.
        QTest::qWait(300);
        during = Main->CurrentFileName;
        dialog.accept();
    });
    // Blocks until the timer's accept ends the dialog.
    dialog.exec();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(during, first) << "the image under the dialog stays";
    // Once the dialog is closed, the waiting file is opened from the event loop; the wait gives up
    // after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Main->CurrentFileName == second; }, 5000));

    // With no dialog open, the file is opened before the call returns.
    EXPECT_TRUE(OpenHandedOverFile(first));
    EXPECT_EQ(Main->CurrentFileName, first) << "without a dialog at once";
    // Counts the prompts before the failing call, so the wait below looks for a new one.
    const size_t shown = prompts.shown.size();
    // A missing file is refused, with false returned to the caller.
    EXPECT_FALSE(OpenHandedOverFile(images.path() + "/missing.png"));
    // The error box comes from the event loop, once the sender has its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.shown.size() > shown; }, 5000));
    EXPECT_TRUE(prompts.shown.back().text.contains("missing.png"));
}

// An argument that cannot be read still leaves a window, with no image and one error prompt naming
// the file.
TEST_F(Startup, UnreadableArgumentShowsTheErrorBoxAndTheWindowOpensEmpty) {
    CreateApplicationWindows({images.path() + "/missing.jpg"});
    ASSERT_NE(Main, nullptr);
    EXPECT_TRUE(Main->OriginalImage.isNull());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, MessageIcon::Error);
    // The error prompt's caption here is measure_tests.
    EXPECT_EQ(prompts.shown[0].caption, "measure_tests");
    EXPECT_TRUE(prompts.shown[0].text.contains("missing.jpg"));
}

// The start writes the entry into the program folder under ShellMenuEntryFileName.
TEST_F(Startup, DesktopEntryIsWrittenAndAReadOnlyFolderIsNoError) {
    CreateApplicationWindows({});
    // Read back through the fixture's program folder, which this start wrote into.
    QFile entry(ProgramPath(ShellMenuEntryFileName()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("Name=Edit with QUVAR\n"));
    EXPECT_TRUE(text.contains("MimeType=image/jpeg;"));
    EXPECT_TRUE(text.contains("%f"));
    // As the desktop-entry format reads them: string escapes over the quoting escapes.
    const std::pair<const char*, const char*> execs[] = {
        {"/opt/my $app/quvar", R"(Exec="/opt/my \\$app/quvar" %f)"},
        {"/opt/a\\b/quvar", R"(Exec="/opt/a\\\\b/quvar" %f)"},
        {"/opt/\"q\" `x`/quvar", R"(Exec="/opt/\\"q\\" \\`x\\`/quvar" %f)"},
        {"/opt/100%/quvar", R"(Exec="/opt/100%%/quvar" %f)"},
        {"/opt/line\nbreak/quvar", R"(Exec="/opt/line\nbreak/quvar" %f)"}};
    // For example, $ is first escaped to \$ for the quoting, and that backslash is then doubled as
    // a string escape, giving \\$. A % is doubled to %%, since % begins field codes such as %f. A
    // line break becomes the two characters \n.
    for (auto [path, exec] : execs)
        EXPECT_EQ(ShellMenuEntryText(path).section('\n', 3, 3), exec) << path;
    // A folder that does not exist gives false; an exception would fail this check too.
    EXPECT_FALSE(WriteShellMenuEntry("/nonexistent-folder/", "/bin/quvar"));
}

TEST_F(Startup, TheDesktopEntryIsRewrittenOnlyWhenItDiffers) {
    const QString folder = program.path() + "/";
    const QString path = ProgramPath(ShellMenuEntryFileName());
    // Gives 0 when lstat fails, so a missing entry never matches a real inode number.
    const auto inode = [&] {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(WriteShellMenuEntry(folder, "/opt/quvar"));
    // A second name holds the first file, so its inode number is not given to a new one.
    const QString kept = ProgramPath("kept");
    // The hard link keeps the first file's inode in use, so a replacement file cannot reuse the
    // same number and pass by chance.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    const auto first = inode();
    // Same program path, same text: an unchanged inode shows the file was not replaced.
    ASSERT_TRUE(WriteShellMenuEntry(folder, "/opt/quvar"));
    EXPECT_EQ(inode(), first) << "the same entry is left as it is";

    // A new path changes the text, and a new inode shows that the file was replaced.
    ASSERT_TRUE(WriteShellMenuEntry(folder, "/usr/bin/quvar"));
    EXPECT_NE(inode(), first);
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The file holds exactly the text ShellMenuEntryText gives for the new path.
    EXPECT_EQ(entry.readAll(), ShellMenuEntryText("/usr/bin/quvar").toUtf8());
}

// The panel is hidden at start, each click toggles it, and the close button hides it.
TEST_F(Startup, CommentPanelToggles) {
    CreateApplicationWindows({});
    Main->show();
    EXPECT_FALSE(Main->CommentPanel->isVisible());
    Main->ShowSystemCommentClick();
    EXPECT_TRUE(Main->CommentPanel->isVisible());
    // The panel's right edge is Panel1's last pixel column; for a width of 300, right() is 299.
    EXPECT_EQ(Main->CommentPanel->geometry().right(), Main->Panel1->width() - 1);
    Main->ShowSystemCommentClick();
    EXPECT_FALSE(Main->CommentPanel->isVisible());
    Main->ShowSystemCommentClick();
    // Opened by the click just before, then closed by its own button.
    Main->CommentPanelCloseClick();
    EXPECT_FALSE(Main->CommentPanel->isVisible());
}

// No fixture here: a local ScriptedPrompts records the one prompt.
TEST(ErrorBox, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
    ScriptedPrompts prompts;
    // A QuvarError thrown by the handler is caught, shown as an error prompt with its message, and
    // turned into false.
    EXPECT_FALSE(QuvarApplication::RunGuarded([]() -> bool { throw QuvarError("Bad thing"); }));
    // A handler that returns normally passes its result through and shows nothing.
    EXPECT_TRUE(QuvarApplication::RunGuarded([] { return true; }));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "measure_tests");
    EXPECT_EQ(prompts.shown[0].text, "Bad thing");
    EXPECT_EQ(prompts.shown[0].icon, MessageIcon::Error);
}

namespace {

// Gives an empty string for a file that cannot be opened, so contains checks fail instead of
// throwing.
QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The window manager's close (the title-bar button, Alt+F4): a spontaneous close event on
// the shown window, delivered as the toolkit delivers one from the window system.
void CloseFromTitleBar(QWidget* window) {
    // windowHandle is created only once the window is shown, so show must come first.
    window->show();
    QCloseEvent event;
    // Marks the event as spontaneous, as one that comes from the window system.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Sent to the window's QWindow, not to the widget, as the window system's events go.
    QApplication::instance()->notify(window->windowHandle(), &event);
}

} // namespace

// A close by the program writes nothing; Exit1Click and a close from the title bar both write the
// settings.
TEST_F(Startup, ExitAndTheSystemCloseWriteTheSettingsAndOtherClosesDoNot) {
    const QString ini = ProgramPath("Quvar.ini");
    CreateApplicationWindows({});
    Main->close();
    EXPECT_FALSE(QFile::exists(ini)) << "a close by the program writes nothing";
    // Each of the three starts begins from fresh windows.
    DestroyApplicationWindows();

    CreateApplicationWindows({});
    Main->Exit1Click();
    // The settings file is written with CR LF line ends.
    EXPECT_TRUE(ReadText(ini).contains("[Window]\r\n"));
    // Removed so that the third case proves its own write.
    QFile::remove(ini);
    DestroyApplicationWindows();

    CreateApplicationWindows({});
    Main->SampleName = "Pond";
    CloseFromTitleBar(Main);
    // The title-bar close hides the window as well as writing the settings.
    EXPECT_TRUE(Main->isHidden());
    // The sample name set just before is saved as CaptureFileName.
    EXPECT_TRUE(ReadText(ini).contains("CaptureFileName=Pond\r\n"));
}

TEST_F(Startup, ClosingTheMeasuringWindowEndsTheProgramWhateverElseIsOpen) {
    CreateApplicationWindows({});
    Main->show();
    LBForm->show();
    // Runs once exec's event loop is running.
    QTimer::singleShot(0, [] { CloseFromTitleBar(Main); });
    // Should the loop go on, the test fails instead of hanging.
    bool timedOut = false;
    // A five-second bound that ends the loop with code 1 and marks the test as timed out.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    bound.start(5000);
    // Returns the code passed to exit; 0 means the program ended through the measuring window's
    // close.
    const int result = QApplication::exec();
    EXPECT_FALSE(timedOut) << "the measurement list kept the program running";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFile::exists(ProgramPath("Quvar.ini"))) << "the settings were saved first";
    // The list is still visible after the loop ends, so the program ended by leaving its loop, not
    // by hiding each window first.
    EXPECT_TRUE(LBForm->isVisible()) << "the other windows go with the program, not before";
}

// Values saved by Exit1Click are read back by the next CreateApplicationWindows.
TEST_F(Startup, SettingsWrittenAtExitAreReadAtTheNextStart) {
    CreateApplicationWindows({});
    Main->LengthUnit = "mm";
    // setGeometry sets the client area; its size, 1200 x 800, is what the next start must restore.
    Main->setGeometry(40, 50, 1200, 800);
    Main->Exit1Click();
    DestroyApplicationWindows();

    CreateApplicationWindows({});
    EXPECT_EQ(Main->LengthUnit, "mm");
    // The calibration caption follows the restored unit.
    EXPECT_EQ(Main->CalLabel->text(), "mm / pixel");
    EXPECT_EQ(Main->geometry().size(), QSize(1200, 800));
    // The photo folder exists after the second start.
    EXPECT_TRUE(QFileInfo(Main->PhotoFolder).isDir()) << "the photo folder is created";
}

// No settings value can hold a line break: a folder named with one is not remembered,
// and everything else is still saved. Normal folders are written as they are.
TEST_F(Startup, AFolderWithALineBreakIsNotRememberedAndTheSettingsStillSave) {
    // Folders with a line break or a carriage return are stored as empty values; the normal folder
    // is stored as it is.
    const QString ini = ProgramPath("Quvar.ini");
    const QString normal = images.path() + "/Pond North";
    struct Case {
        QString folder;
        QString stored;
    };
    const Case cases[] = {
        {images.path() + "/Pond\nNorth", ""},
        {images.path() + "/Pond\rNorth", ""},
        {normal, normal},
    };
    // Each case starts, opens shot.png from its folder, exits and removes the ini file, so the
    // cases do not see each other's settings.
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir().mkpath(c.folder));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(c.folder + "/shot.png"));
        // Opening a file in the folder makes that folder the selected folder.
        CreateApplicationWindows({c.folder + "/shot.png"});
        // The folder is kept in memory even when it will not be saved.
        EXPECT_EQ(Main->SelectedFolder, c.folder) << "kept for this run";
        Main->AlternativeFolder = c.folder;
        Main->SampleName = "Pond";
        // Exit must not throw, even for a folder it refuses to save.
        EXPECT_NO_THROW(Main->Exit1Click());
        EXPECT_TRUE(Main->isHidden());
        const QString text = ReadText(ini);
        // For the line-break cases c.stored is empty, so the line must read "CTRLFileDir="
        // followed directly by CR LF.
        EXPECT_TRUE(text.contains("CTRLFileDir=" + c.stored + "\r\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("ALTFileDir=" + c.stored + "\r\n"));
        EXPECT_TRUE(text.contains("CaptureFileName=Pond\r\n"));
        QFile::remove(ini);
        DestroyApplicationWindows();
    }
}

// A program folder that cannot be written: Exit reports it and still ends, and the
// Preferences command finishes its steps before it reports.
TEST_F(Startup, UnwritableSettingsAreReportedAndTheCommandsStillFinish) {
    CreateApplicationWindows({});
    // Points the program at a folder that does not exist, so writing the settings fails.
    Main->ProgramFolder = "/nonexistent-folder/";
    Main->LengthUnit = "mm";
    Main->MCSystems[0].Name = "Leica";
    Main->NrOfMCSystems = 1;
    // Only the prompts of the two commands below count.
    prompts.shown.clear();
    // Rejects the Preferences dialog from inside its own loop, so the command goes straight on to
    // its later steps.
    QTimer::singleShot(0, PrefDlg, [] { PrefDlg->reject(); });
    // The command throws for the failed write, but only after the steps checked below are done.
    EXPECT_THROW(Main->PreferencesClick(0), QuvarError);
    EXPECT_TRUE(Main->CalLabel->text().startsWith("mm")) << "the unit captions follow";
    QStringList systems;
    for (const QAction* item : Main->MCSystemMenu->actions())
        systems << item->text();
    // "Unknown" comes first, then the one system set above.
    EXPECT_EQ(systems, QStringList({"Unknown", "Leica"}));

    Main->show();
    // Exit reports the failed write and still hides the window.
    Main->Exit1Click();
    EXPECT_TRUE(Main->isHidden()) << "the program ends";
    // Exactly one error prompt in all, naming the folder; on failure every text is listed.
    ASSERT_EQ(prompts.shown.size(), 1u) << prompts.Texts().join('\n').toStdString();
    EXPECT_EQ(prompts.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains("/nonexistent-folder/")) << "names the file";
}

namespace {

// The ASSERT returns early from this void helper when the file cannot be opened.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Top and Left are the frame's position, title bar included, both when read from the file and when
// written to it.
TEST_F(Startup, TopAndLeftAreTheFramePositionWhenReadAndWhenWritten) {
    // First start: no settings file, Top and Left 0.
    CreateApplicationWindows({});
    Main->ShowAsPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    const QRect screen = Main->screen()->availableGeometry();
    // Client top below the frame top means the platform draws a title bar; without one both
    // positions are equal and the test proves nothing.
    ASSERT_GT(Main->geometry().top(), Main->frameGeometry().top())
        << "the platform must draw a frame for this test to mean anything";
    // With Top and Left 0, the frame's top-left lands on the available area's top-left.
    EXPECT_EQ(Main->frameGeometry().topLeft(), screen.topLeft()) << "the title bar is on screen";
    DestroyApplicationWindows();

    // Top is the frame's y and Left its x, so the frame is expected at (40, 50).
    WriteText(ProgramPath("Quvar.ini"), "[Window]\r\nTop=50\r\nLeft=40\r\n");
    CreateApplicationWindows({});
    Main->ShowAsPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    EXPECT_EQ(Main->frameGeometry().topLeft(), QPoint(40, 50));

    Main->move(60, 70);
    ASSERT_EQ(Main->frameGeometry().topLeft(), QPoint(60, 70));
    Main->Exit1Click();
    const QString ini = ReadText(ProgramPath("Quvar.ini"));
    // The frame moved to (60, 70) is written as Top=70 and Left=60, in this order and right after
    // the section line.
    EXPECT_TRUE(ini.contains("[Window]\r\nTop=70\r\nLeft=60\r\n")) << ini.toStdString();
}

// A window started maximised has never shown its normal rectangle: each close writes the
// one read at start, not one moved by the maximised frame's offset. Shown normal once, the
// window's own rectangle counts again.
TEST_F(Startup, AMaximisedStartKeepsTheStoredRectangle) {
    // State=1 is the maximised start.
    const QByteArray stored = "Top=100\r\nLeft=100\r\nWidth=1200\r\nHeight=800\r\nState=1\r\n";
    WriteText(ProgramPath("Quvar.ini"), "[Window]\r\n" + stored);
    // Three starts in a row: any offset added at a close would grow with each start and change the
    // written bytes.
    for (int start = 1; start <= 3; ++start) {
        CreateApplicationWindows({});
        Main->ShowAsPlaced();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
        EXPECT_TRUE(Main->isMaximized());
        Main->Exit1Click();
        DestroyApplicationWindows();
        const QString ini = ReadText(ProgramPath("Quvar.ini"));
        // Each close writes back exactly the stored bytes.
        EXPECT_TRUE(ini.contains(QString::fromLatin1(stored))) << start << ini.toStdString();
    }

    CreateApplicationWindows({});
    Main->ShowAsPlaced();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    // Shown normal once, the window's own rectangle counts again and State is written as 0.
    Main->showNormal();
    Main->move(60, 70);
    ASSERT_EQ(Main->frameGeometry().topLeft(), QPoint(60, 70));
    Main->Exit1Click();
    const QString ini = ReadText(ProgramPath("Quvar.ini"));
    EXPECT_TRUE(ini.contains("[Window]\r\nTop=70\r\nLeft=60\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("State=0\r\n")) << ini.toStdString();
}

TEST_F(Startup, ExtremePlacementValuesOpenTheWindowOnTheScreen) {
    // Values at the int limits, where Left plus Width does not fit in an int, and positions far
    // off any screen.
    const QByteArray placements[] = {
        "Top=0\r\nLeft=2147483647\r\nWidth=2147483647\r\nHeight=2147483647\r\n",
        "Top=-2147483648\r\nLeft=-2147483648\r\nWidth=-2147483648\r\nHeight=-5\r\n",
        "Top=2147483647\r\nLeft=-2147483647\r\nWidth=1200\r\nHeight=800\r\n",
        "Top=5000\r\nLeft=9000\r\nWidth=1200\r\nHeight=800\r\n",
    };
    for (const QByteArray& placement : placements) {
        WriteText(ProgramPath("Quvar.ini"), "[Window]\r\n" + placement);
        CreateApplicationWindows({});
        Main->ShowAsPlaced();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
        const QRect screen = Main->screen()->availableGeometry();
        const QRect frame = Main->frameGeometry();
        // The frame's top-left must lie in the available area.
        EXPECT_TRUE(screen.contains(frame.topLeft())) << placement.toStdString();
        // The size may go over the screen only as far as the minimum size demands.
        EXPECT_LE(Main->width(), std::max(screen.width(), Main->minimumWidth()))
            << placement.toStdString();
        EXPECT_LE(Main->height(), std::max(screen.height(), Main->minimumHeight()))
            << placement.toStdString();
        DestroyApplicationWindows();
    }
}

// State=2 opens minimised, and a minimised window is saved with State=0.
TEST_F(Startup, AStoredStateTwoOpensMinimised) {
    WriteText(ProgramPath("Quvar.ini"), "[Window]\r\nState=2\r\n");
    CreateApplicationWindows({});
    Main->ShowAsPlaced();
    EXPECT_TRUE(Main->isMinimized());
    Main->Exit1Click();
    EXPECT_TRUE(ReadText(ProgramPath("Quvar.ini")).contains("State=0\r\n"))
        << "a minimised window is written as a normal one";
}

// Wording of the size labels and items at start, and after Preferences when the height is used
// instead of the width.
TEST_F(Startup, SizeWordingAtStartAndAfterPreferences) {
    CreateApplicationWindows({});
    EXPECT_EQ(Main->ImgWidthLabel->text(), "Set Image Width in pixels:");
    EXPECT_EQ(Main->FotoSize->itemText(1), "Fit to Window (F)");
    // Item 10 is the 640-pixel entry.
    EXPECT_EQ(Main->FotoSize->itemText(10), "Width in pixels = 640");
    EXPECT_EQ(Main->CaptureWidthLabel->text(), "Capture: Original Size (G)");

    // What "Set Height, then Calculate Width" and a capture size leave after Preferences.
    Main->UseWidth = false;
    // Index 10 picks the 640-pixel entry, whose text now speaks of height.
    Main->CaptureImageSize = 10;
    QTimer::singleShot(0, PrefDlg, [] { PrefDlg->reject(); });
    // The dialog is rejected at once, so only the refresh that follows it changes the wording.
    Main->PreferencesClick(0);
    EXPECT_EQ(Main->ImgWidthLabel->text(), "Set Image Height in pixels:");
    EXPECT_EQ(Main->FotoSize->itemText(10), "Height in pixels = 640");
    EXPECT_EQ(Main->FotoSize->currentIndex(), 10);
    EXPECT_EQ(Main->CaptureWidthLabel->text(), "Capture: Height in pixels = 640");
    // The capture width command names height as well.
    EXPECT_EQ(Main->CaptureWidth->text(), "Set Current Image Height as Capture Display Height");
}

TEST_F(Startup, ReopenIsHiddenAndAltOStillOpens) {
    CreateApplicationWindows({});
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    // Makes Main the active window so the key click reaches its shortcuts.
    QApplication::setActiveWindow(Main);
    // The Reopen action exists, found by object name, even though no menu shows it.
    ASSERT_NE(Main->findChild<QAction*>("Reopen"), nullptr);
    // Walks only the menu bar's items that have a submenu, one level down.
    for (const QAction* menu : Main->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (const QAction* item : menu->menu()->actions()) {
            EXPECT_NE(item->text(), "Reopen") << "shown in " << menu->text().toStdString();
        }
    }

    Main->AlternativeFolder = images.path();
    // Handles the no-systems warning queued by the first show, so clearing the prompts removes it.
    QApplication::processEvents(); // the no-systems warning of the first show
    prompts.shown.clear();
    // Alt+O gives one "open" prompt in the alternative folder.
    QTest::keyClick(Main, Qt::Key_O, Qt::AltModifier);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "open");
    EXPECT_EQ(prompts.shown[0].request.folder, images.path());
}

// Start-up empties the camera folder of its pictures only, and never a folder of the
// user's: a stale "FromCameraDir" naming Documents deletes nothing, and the user is told
// once why.
TEST_F(Startup, StartUpEmptiesOnlyACameraFolderOfItsOwnAndOnlyItsPictures) {
    // Uses the real Documents folder in the home folder and removes it at the end.
    const QString documents = QDir::homePath() + "/Documents";
    const QString camera = images.path() + "/camera";
    // Both folders hold one picture and one text file.
    for (const QString& folder : {documents, camera}) {
        QDir().mkpath(folder);
        for (const char* name : {"/letter.jpg", "/notes.txt"}) {
            QFile file(folder + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
    }
    // Each start writes only the camera folder setting, then starts and destroys the windows; the
    // ini file is overwritten on each call.
    const auto start = [&](const QString& watch) {
        QFile ini(ProgramPath("Quvar.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DSLR-CAM]\r\nFromCameraDir=" + QFile::encodeName(watch) + "\r\n");
        ini.close();
        prompts.shown.clear();
        CreateApplicationWindows({});
        DestroyApplicationWindows();
    };

    // The Documents folder keeps both files and gives exactly one message saying why.
    start(documents);
    EXPECT_TRUE(QFile::exists(documents + "/letter.jpg"));
    EXPECT_TRUE(QFile::exists(documents + "/notes.txt"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "message");
    EXPECT_EQ(prompts.shown[0].text, "The camera folder " + documents +
                                         " was not emptied: it is your Documents folder. Only a "
                                         "folder of the camera's own is emptied; choose one in "
                                         "Preferences.");

    start(camera);
    // In a folder of the camera's own, the picture is deleted and the text file is kept.
    EXPECT_FALSE(QFile::exists(camera + "/letter.jpg"));
    EXPECT_TRUE(QFile::exists(camera + "/notes.txt"));
    // Nothing is shown when the folder is emptied.
    EXPECT_TRUE(prompts.shown.empty());
    QDir(documents).removeRecursively();
}

// The tooltips list the plain, Ctrl and Alt keys of the open and save buttons.
TEST_F(Startup, HintsOfTheOpenAndSaveButtons) {
    CreateApplicationWindows({});
    EXPECT_EQ(Main->OpenImage->toolTip(),
              "(O): Open file in Photo Folder\n(CTRL + O): Open file in Selected Folder");
    EXPECT_EQ(Main->SaveImageAs->toolTip(),
              "(S): Save photo in Photo Folder\n(CTRL + S): Save photo in Selected "
              "Folder\n(ALT + S): Save in Alternative Folder");
}
