/*
 * Tests for the camera preview window, its camera format and source dialogs, and the settings
 * dialog. Most tests use the PreviewWindow fixture, which provides the window, fake cameras
 * started by StartCamera, temporary photo and program folders, and ScriptedPrompts.
 * ScriptedPrompts records every message box in prompts.shown and answers them from
 * prompts.answers. Modal dialogs block inside their own event loop, so tests queue a zero-delay
 * timer that runs inside that loop, works the open dialog and closes it. SetFakeCameraFault
 * injects camera failures. WaitFor polls until a condition holds, because preview state changes
 * arrive through the event loop.
 */
#include "PreviewWindowFixture.h"

#include "capture/CamViewSettings.h"
#include "capture/Snapshots.h"
#include "capture/VideoCapture.h"
#include "capture/ui/CamViewMain.h"
#include "capture/ui/DeviceDialogs.h"
#include "capture/ui/OptionsDialog.h"
#include "capture/ui/VideoCaptureView.h"
#include "imaging/ImageFiles.h"
#include "platform/IniFile.h"
#include "support/FakeSerialPort.h"
#include "support/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSpontaneKeyEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using previewtest::Colour;
using previewtest::Near;
using previewtest::PreviewWindow;
using previewtest::WaitFor;

} // namespace

// The camera menu is checked before any camera is picked, so the window shows only the device list
// and a disabled capture command.
TEST_F(PreviewWindow, CameraMenuListsTheDevicesAndDisconnect) {
    window->FormShow();
    QStringList captions;
    for (QAction* item : window->SelectVideoDevice->actions())
        captions << item->text();
    // The fixture's two fake cameras come first, in order, and the Disconnect entry comes last.
    EXPECT_EQ(captions, QStringList({"Cam", "Other", "Disconnect Camera"}));
    EXPECT_EQ(window->windowTitle(), "  Preview Window");
    EXPECT_FALSE(window->FrameCapture->isEnabled());
}

// Picking a camera starts the preview, checks its menu item, records it as CurrentDevice and fills
// the options menu. Disconnecting reverses all of this.
TEST_F(PreviewWindow, SelectingACameraStartsThePreviewAndOffersItsDialogs) {
    StartCamera();
    EXPECT_TRUE(window->FrameCapture->isEnabled());
    EXPECT_TRUE(CameraItem("Cam")->isChecked());
    EXPECT_EQ(window->CurrentDevice, "Cam");
    QStringList dialogs;
    for (QAction* item : window->DeviceOptions->actions())
        dialogs << item->text();
    // A fake camera has no device node: only its formats.
    EXPECT_TRUE(dialogs.contains("Video Format Settings")) << dialogs.join(",").toStdString();
    // Disconnect must clear CurrentDevice and disable capture again, or later commands would act
    // on a camera that is no longer open.
    window->DisconnectDeviceClick();
    EXPECT_TRUE(window->CurrentDevice.isEmpty());
    EXPECT_FALSE(window->FrameCapture->isEnabled());
}

// The view paints pure blue while it has no frame. It paints the fake camera's colour once frames
// arrive, and pure blue again after the preview stops.
TEST_F(PreviewWindow, ControlPaintsBlueUntilAFrameThenTheFrame) {
    TVideoCaptureView* view = window->VideoCaptureView();
    view->resize(64, 48);
    // The pixel is read through grab(), so the test checks what the widget paints and not only its
    // state.
    EXPECT_EQ(view->grab().toImage().pixel(10, 10), qRgb(0, 0, 255));
    StartCamera();
    view = window->VideoCaptureView();
    const QImage painted = view->grab().toImage();
    ASSERT_FALSE(painted.isNull());
    EXPECT_TRUE(Near(painted.pixel(painted.width() / 2, painted.height() / 2), Colour));
    // The preview is stopped on the capture object directly and not through Disconnect, so only
    // the paint fallback is under test.
    window->VideoCapture().StopPreview();
    EXPECT_EQ(view->grab().toImage().pixel(5, 5), qRgb(0, 0, 255));
}

// F1 is handled on key release. The snapshot file name is built from the prefix and the counter
// padded to five digits: CaptureNr 7 gives Snapshot_00007.png in the photo folder.
TEST_F(PreviewWindow, F1WritesTheFrameAndTheCounterAdvancesAfterNo) {
    StartCamera();
    window->CaptureNr = 7;
    window->NameBoxIndex = 1;
    window->ImageExtention = 2; // png: the pixels stay exact
    // The release goes to the main window itself, as the keyboard would deliver it.
    QTest::keyRelease(window.get(), Qt::Key_F1);
    const QString first = photos.path() + "/Snapshot_00007.png";
    ASSERT_TRUE(QFile::exists(first)) << window->StatusPanel1->text().toStdString() << " "
                                      << prompts.Texts().join("|").toStdString();
    EXPECT_EQ(window->StatusPanel1->text(), first) << "the bare path, without a blank";
    EXPECT_EQ(window->CaptureNr, 8);
    QImage read;
    QStringList comment;
    LoadImageWithComment(read, first, comment);
    EXPECT_EQ(read.size(), QSize(640, 480));
    EXPECT_TRUE(Near(read.pixel(320, 240), Colour));
    EXPECT_TRUE(comment.isEmpty());

    // The same name again: "No" keeps the old file, and the counter still moves on.
    window->CaptureNr = 7;
    const qint64 size = QFileInfo(first).size();
    // The queued No answers the overwrite question that SnapshotClick asks because
    // Snapshot_00007.png already exists.
    prompts.answers.push_back(Answer::No);
    window->SnapshotClick();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text,
              "The file " + first + " exists.\r\nDo you want to overwrite this file?");
    EXPECT_EQ(window->CaptureNr, 8);
    EXPECT_EQ(QFileInfo(first).size(), size);

    // An auto-repeated release takes no picture.
    window->CaptureNr = 20;
    // The last constructor argument marks the release as auto-repeated, as a held key produces it.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(window.get(), &repeat);
    EXPECT_EQ(window->CaptureNr, 20);
}

TEST_F(PreviewWindow, CommandsWithoutAPreviewAreRefusedAtOnce) {
    // The counter is set to a known value so the test can check that no refused command moves it.
    window->CaptureNr = 3;
    // Each command says why at once; one that waited for a frame first would end with the
    // wait's own text ("No frame came from the camera ...") after its bound.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"F1", [&] { QTest::keyRelease(window.get(), Qt::Key_F1); }},
        {"to clipboard", [&] { window->ToClipboardClick(); }},
        {"to measurement", [&] { window->ToMeasurementClick(); }}};
    // The status text is cleared before each command, so a message left by the previous command
    // cannot satisfy the check.
    for (const auto& [name, command] : commands) {
        window->StatusPanel1->clear();
        command();
        EXPECT_TRUE(window->StatusPanel1->text().contains("choose a camera")) << name;
    }
    // No command moved the counter and no file reached the photo folder.
    EXPECT_EQ(window->CaptureNr, 3);
    EXPECT_TRUE(QDir(photos.path()).isEmpty());
}

// With the folder cleared, SnapshotClick must stop at a prompt before it writes a file or advances
// the counter from 0.
TEST_F(PreviewWindow, EmptyPhotoFolderIsRefused) {
    StartCamera();
    window->SnapshotFolder.clear();
    window->SnapshotClick();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_TRUE(prompts.shown.back().text.contains("No photo folder"));
    EXPECT_EQ(window->CaptureNr, 0);
}

// The requested size of 800 x 600 is larger than the camera's 640 x 480 frames. The average
// therefore fills the top-left 640 x 480 and leaves the rest black. The counter counts down as
// each frame is taken.
TEST_F(PreviewWindow, NoiseReductionAveragesIntoTheRequestedSizeWithCountdown) {
    StartCamera();
    window->VideoWidth = 800; // the camera delivers 640 x 480
    window->VideoHeight = 600;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(window->NrBox->isVisible());
    window->CBNoiseReduction->setChecked(true);
    EXPECT_TRUE(window->NrBox->isVisible());
    window->NrBox->setCurrentText("4");
    QStringList countdown;
    // The handler is wrapped, not replaced: Counter's text is read before each frame, then the
    // frame is passed on so stacking still receives it.
    auto original = window->VideoCapture().OnBitmapGrabbed;
    window->VideoCapture().OnBitmapGrabbed = [&](const TCapturedBitmap& bitmap) {
        countdown << window->Counter->text();
        original(bitmap);
    };
    QImage stacked;
    ASSERT_TRUE(window->StackIt(stacked));
    // With four frames the counter shows 3, 2, 1 and 0 as the frames arrive, one value per grabbed
    // frame.
    EXPECT_EQ(countdown, QStringList({"3", "2", "1", "0"}));
    EXPECT_EQ(stacked.size(), QSize(800, 600));
    EXPECT_TRUE(Near(stacked.pixel(0, 0), Colour));
    EXPECT_TRUE(Near(stacked.pixel(639, 479), Colour));
    // The points (700, 100) and (100, 550) lie beyond the frame's width and height, so they stay
    // black.
    EXPECT_EQ(stacked.pixel(700, 100), qRgb(0, 0, 0));
    EXPECT_EQ(stacked.pixel(100, 550), qRgb(0, 0, 0));
    window->CBNoiseReduction->setChecked(false);
    EXPECT_TRUE(window->NrBox->isHidden());
}

// Each typed count is committed by emitting editingFinished, as leaving the box does. The "8" row
// sets the count that the invalid rows after it must keep.
TEST_F(PreviewWindow, FrameCountTakesAnyPositiveWholeNumber) {
    window->CBNoiseReduction->setChecked(true);
    const struct {
        const char* typed;
        int kept;
        const char* message;
    } cases[] = {
        {"1", 1, nullptr},
        {"65", 65, nullptr},
        {" 1000 ", 1000, nullptr},
        {"8", 8, nullptr},
        {"0", 8, "\"0\" is not a positive whole number of frames."},
        {"-3", 8, "\"-3\" is not a positive whole number of frames."},
        {"4.5", 8, "\"4.5\" is not a positive whole number of frames."},
        {"abc", 8, "\"abc\" is not a positive whole number of frames."},
        {"", 8, "\"\" is not a positive whole number of frames."},
        // Beyond what 32-bit sums of 255 hold.
        {"99999999999", 8, "At most 16843009 frames can be averaged."},
    };
    // The upper bound comes from the 32-bit sum: 16843009 × 255 = 4294967295, the largest unsigned
    // 32-bit value, so one more frame of 255s could overflow.
    for (const auto& c : cases) {
        prompts.shown.clear();
        window->NrBox->setCurrentText(c.typed);
        // The signal is emitted directly, so validation runs without focus changes or a shown
        // window.
        emit window->NrBox->lineEdit()->editingFinished();
        EXPECT_EQ(window->StackFrames, c.kept) << c.typed;
        if (c.message) { // the box shows the count kept
            EXPECT_EQ(window->NrBox->currentText(), QString::number(c.kept)) << c.typed;
        }
        EXPECT_EQ(prompts.Texts(), c.message ? QStringList{c.message} : QStringList{}) << c.typed;
    }
}

// The edit is driven by real key clicks, so the box's own completion or validation cannot turn the
// typed "1" into another value.
TEST_F(PreviewWindow, ACountOfOneIsTypedAsItStands) {
    StartCamera();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->CBNoiseReduction->setChecked(true);
    QLineEdit* edit = window->NrBox->lineEdit();
    edit->setFocus();
    edit->selectAll();
    // selectAll first, so the typed digit replaces the current count instead of adding to it.
    QTest::keyClicks(edit, "1");
    EXPECT_EQ(edit->text(), "1");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(window->NrBox->currentText(), "1");
    EXPECT_EQ(window->StackFrames, 1);
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join("|").toStdString();
}

// Averaging one frame gives that frame at the camera's own size. The counter still ends at 0 and
// no prompt appears.
TEST_F(PreviewWindow, NoiseReductionOfOneFrameIsThatFrame) {
    StartCamera();
    window->CBNoiseReduction->setChecked(true);
    window->NrBox->setCurrentText("1");
    QImage stacked;
    ASSERT_TRUE(window->StackIt(stacked));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join("|").toStdString();
    EXPECT_EQ(window->Counter->text(), "0");
    EXPECT_EQ(stacked.size(), QSize(640, 480));
    EXPECT_TRUE(Near(stacked.pixel(320, 240), Colour));
}

// Choosing 320 x 240 in the format dialog must change the capture format and the window's
// VideoWidth/VideoHeight. The new format must survive a rebuild, drive noise reduction and be
// saved in the camera's device file.
TEST_F(PreviewWindow, AFormatChosenInCameraOptionsIsTheWindowsSize) {
    StartCamera();
    QAction* formats = nullptr;
    for (QAction* item : window->DeviceOptions->actions())
        if (item->text() == "Video Format Settings")
            formats = item;
    ASSERT_NE(formats, nullptr);
    // A fake camera offers the format dialog alone: it is the menu's first item.
    ASSERT_EQ(window->DeviceOptions->actions().indexOf(formats), 0);
    bool chosen = false;
    // trigger() blocks in the dialog's exec(), so this timer runs inside that loop. A failed
    // ASSERT here only leaves the lambda, which is why the flag is checked afterwards.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TVideoFormatDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the format dialog is not open";
        const int index = dialog->SizeBox->findText("320 x 240");
        ASSERT_GE(index, 0);
        dialog->SizeBox->setCurrentIndex(index);
        chosen = true;
        dialog->accept();
    });
    // This call returns only after the lambda has accepted the dialog.
    formats->trigger();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(window->VideoCapture().GetVideoFormat().Width, 320);
    EXPECT_EQ(window->VideoWidth, 320);
    EXPECT_EQ(window->VideoHeight, 240);

    // A rebuild (Maximize, Restore Size) keeps the format.
    window->show();
    // Two clicks maximise and restore. Each click rebuilds the preview, which must come back
    // running with the chosen format.
    window->MaximizePreviewClick();
    window->MaximizePreviewClick();
    ASSERT_TRUE(window->VideoCapture().Previewing());
    EXPECT_EQ(window->VideoCapture().GetVideoFormat().Width, 320);
    EXPECT_EQ(window->VideoCapture().GetVideoFormat().Height, 240);

    // Noise reduction averages at the new size.
    window->CBNoiseReduction->setChecked(true);
    window->NrBox->setCurrentText("2");
    QImage stacked;
    ASSERT_TRUE(window->StackIt(stacked));
    EXPECT_EQ(stacked.size(), QSize(320, 240));
    EXPECT_TRUE(Near(stacked.pixel(319, 239), Colour));

    // The device file keeps it for the next selection.
    window->SaveSettings();
    // The device file written by SaveSettings is read back under the camera's name, independent of
    // the running window.
    TCamViewFields read;
    ReadDeviceFile(read, program.path() + "/", "Cam");
    EXPECT_EQ(read.VideoWidth, 320);
    EXPECT_EQ(read.VideoHeight, 240);
}

// Opens "Video Format Settings" from the menu, lets pick work on the dialog, then OK.
void ChooseInFormatDialog(TCamViewMain& window,
                          const std::function<void(TVideoFormatDialog&)>& pick) {
    // Finds the format entry by its caption and not by its position, so other entries in the
    // options menu do not matter.
    QAction* formats = nullptr;
    for (QAction* item : window.DeviceOptions->actions())
        if (item->text() == "Video Format Settings")
            formats = item;
    ASSERT_NE(formats, nullptr);
    bool shown = false;
    // The same zero-delay pattern as above: the lambda runs inside the dialog's exec(). The shown
    // flag reports a dialog that never opened.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TVideoFormatDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the format dialog is not open";
        shown = true;
        pick(*dialog);
        dialog->accept();
    });
    formats->trigger();
    ASSERT_TRUE(shown);
}

// The format dialog offers the rates the fake camera lists. The chosen rate must be running, saved
// under Video/FrameRate in the device file, and restored after reselection, after a new window and
// after a rebuild.
TEST_F(PreviewWindow, TheCamerasOwnRatesAreOfferedAndTheRateChosenIsKept) {
    StartCamera();
    QStringList offered;
    ChooseInFormatDialog(*window, [&](TVideoFormatDialog& dialog) {
        for (int i = 0; i < dialog.RateBox->count(); ++i)
            offered << dialog.RateBox->itemText(i);
        dialog.RateBox->setCurrentIndex(dialog.RateBox->findText("15"));
    });
    // These are the camera's listed rates, not a generated series.
    EXPECT_EQ(offered, QStringList({"10", "15", "30"}));
    EXPECT_TRUE(WaitFor([&] { return window->VideoCapture().RunningFrameRate() == 15; }));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join("|").toStdString();

    // Kept in the camera's file, and restored at the next pick and in the next session.
    window->SaveSettings();
    // A default of 0 makes a missing key fail the check, not pass it.
    EXPECT_EQ(
        IniFile(DeviceFilePath(window->ProgramFolder, "Cam")).ReadFloat("Video", "FrameRate", 0),
        15);
    window->DisconnectDeviceClick();
    StartCamera();
    EXPECT_TRUE(WaitFor([&] { return window->VideoCapture().RunningFrameRate() == 15; }));
    // The old window is destroyed before the new one is made, which stands for a new session that
    // reads only the saved files.
    window.reset();
    window = std::make_unique<TCamViewMain>();
    StartCamera();
    EXPECT_TRUE(WaitFor([&] { return window->VideoCapture().RunningFrameRate() == 15; }));
    // A rebuild keeps it too.
    window->show();
    window->MaximizePreviewClick();
    window->MaximizePreviewClick();
    EXPECT_TRUE(WaitFor([&] { return window->VideoCapture().RunningFrameRate() == 15; }));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join("|").toStdString();
}

// Clicks a menu's title in the menu bar, as the user does.
void ClickMenuTitle(TCamViewMain& window, QMenu* menu) {
    // Clicks the centre of the menu's title in the bar and then waits 100 ms, so that any popup
    // has time to show.
    QMenuBar* bar = window.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTest::qWait(100);
}

// Opened empty, the menu popped up a window of no size that the window system never mapped
// again: it is not opened while empty, and after a camera pick it pops up.
TEST_F(PreviewWindow, CameraOptionsPopsUpAfterAnEmptyOpenAndAPick) {
    // The window must be exposed before its menu bar can be clicked.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QMenu* options = window->DeviceOptions;
    ClickMenuTitle(*window, options);
    EXPECT_FALSE(options->isVisible()) << "opened without a camera";
    // The attribute is checked so that a zero-size popup from the empty open is not left in a
    // state the window system keeps hidden.
    EXPECT_FALSE(options->testAttribute(Qt::WA_OutsideWSRange));
    QTest::keyClick(window->menuBar(), Qt::Key_Escape);

    StartCamera();
    ClickMenuTitle(*window, options);
    ASSERT_TRUE(WaitFor([&] { return options->isVisible(); }));
    ASSERT_NE(options->windowHandle(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return options->windowHandle()->isExposed(); }));
    EXPECT_FALSE(options->size().isEmpty());
    // With a fake camera the options menu holds only its one format entry.
    EXPECT_EQ(options->actions().size(), 1);
    options->close();

    // The same after Disconnect.
    window->DisconnectDeviceClick();
    ClickMenuTitle(*window, options);
    EXPECT_FALSE(options->isVisible()) << "opened after Disconnect";
    StartCamera();
    ClickMenuTitle(*window, options);
    EXPECT_TRUE(WaitFor([&] { return options->isVisible(); }));
    options->close();
}

// A camera lost whose restart failed: its dialogs act on nothing, so the menu is closed.
TEST_F(PreviewWindow, ALostCameraClosesCameraOptions) {
    // An unplugged camera whose restart fails ends the preview. Its options menu is disabled,
    // while the camera list stays usable for another pick.
    StartCamera();
    EXPECT_TRUE(window->DeviceOptions->menuAction()->isEnabled());
    SetFakeCameraFault("Cam", FakeCameraFault::Unplugged);
    ASSERT_TRUE(WaitFor([&] { return prompts.Texts().filter("Problem with camera").size() > 0; }));
    SetFakeCameraFault("Cam", FakeCameraFault::None);
    EXPECT_FALSE(window->VideoCapture().Previewing());
    // The options menu is disabled through its menu action, which also greys out its title in the
    // bar.
    EXPECT_FALSE(window->DeviceOptions->menuAction()->isEnabled());
    EXPECT_TRUE(window->SelectVideoDevice->menuAction()->isEnabled());
}

// Disconnect and a selection that ends without a preview must both leave no option entries and no
// device dialogs behind.
TEST_F(PreviewWindow, WithoutACameraTheOptionsMenuIsEmpty) {
    StartCamera();
    ASSERT_FALSE(window->DeviceOptions->actions().isEmpty());
    window->DisconnectDeviceClick();
    EXPECT_TRUE(window->DeviceOptions->actions().isEmpty());
    EXPECT_TRUE(window->DeviceDialogList.empty());

    // A selection that ends without a preview: the camera went after the menu was filled.
    StartCamera();
    ASSERT_FALSE(window->DeviceOptions->actions().isEmpty());
    QAction* gone = CameraItem("Other");
    ASSERT_NE(gone, nullptr);
    // Only "Cam" stays in the fake camera list, so the "Other" item picked next names a camera
    // that is no longer there.
    qputenv("QUVAR_TEST_CAMERAS", "Cam");
    window->SelectDeviceClick(gone);
    EXPECT_FALSE(window->VideoCapture().Previewing());
    EXPECT_TRUE(window->DeviceOptions->actions().isEmpty());
    EXPECT_TRUE(window->DeviceDialogList.empty());
}

// The box is modal: the camera's later errors arrive while it is open, as they do under a
// real one.
void KeepBoxesOpen(ScriptedPrompts& prompts) {
    // Every shown prompt keeps processing events for 400 ms, in 20 ms slices, before it returns.
    prompts.WhileShown = [](const ShownPrompt&) {
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
}

// One transient failure must produce exactly one loss message, even though further camera errors
// arrive while the box is open. The preview must then recover on its own.
TEST_F(PreviewWindow, OneCameraFailureIsOneDeviceLoss) {
    StartCamera();
    KeepBoxesOpen(prompts);
    SetFakeCameraFault("Cam", FakeCameraFault::FailOnce);
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    // Back to a running preview, with frames flowing again.
    const qint64 before = window->VideoCapture().LatestFrame().cacheKey();
    ASSERT_TRUE(WaitFor([&] {
        return window->VideoCapture().Previewing() &&
               window->VideoCapture().LatestFrame().cacheKey() != before;
    }));
    // The extra 300 ms gives any duplicate message time to appear before the prompts are counted.
    QTest::qWait(300);
    EXPECT_EQ(prompts.Texts(), QStringList{"Capture device lost"});
}

// Unplugging produces one loss message, and one more message from the restart that finds no
// camera.
TEST_F(PreviewWindow, AnUnpluggedCameraIsOneLoss) {
    StartCamera();
    KeepBoxesOpen(prompts);
    SetFakeCameraFault("Cam", FakeCameraFault::Unplugged);
    ASSERT_TRUE(WaitFor([&] { return prompts.Texts().filter("Problem with camera").size() > 0; }));
    // The fault is cleared only after the messages are counted, so the failed restart cannot find
    // the camera again.
    QTest::qWait(300);
    SetFakeCameraFault("Cam", FakeCameraFault::None);
    EXPECT_FALSE(window->VideoCapture().Previewing());
    // One loss; the restart that finds the camera gone says so once.
    EXPECT_EQ(prompts.Texts(),
              QStringList({"Capture device lost", "Problem with camera! Maybe not connected?"}));
}

// The window is placed at a known geometry, then Maximize and Restore Size run three times. Each
// restore must bring back both the frame and client rectangles exactly.
TEST_F(PreviewWindow, RestoreSizeBringsBackExactlyTheSavedBounds) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->setGeometry(123, 87, 900, 700);
    QCoreApplication::processEvents();
    StartCamera();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Repeated cycles catch drift that would only build up over several restores.
    for (int cycle = 0; cycle < 3; ++cycle) {
        window->MaximizePreviewClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->MaximizePreview->text(), "Restore Size");
        window->MaximizePreviewClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->MaximizePreview->text(), "Maximize");
        EXPECT_EQ(window->frameGeometry(), frame) << "cycle " << cycle;
        EXPECT_EQ(window->geometry(), client) << "cycle " << cycle;
    }
}

// With fitting off, the view keeps the camera's 640 x 480. With fitting on, it takes FitVideoSize
// of the box, which in a 1000 x 800 window is wider than 640.
TEST_F(PreviewWindow, FitToWindowFollowsTheBox) {
    window->resize(1000, 800);
    window->show();
    StartCamera();
    window->FitToPreviewWindow->setChecked(false);
    EXPECT_EQ(window->VideoCaptureView()->size(), QSize(640, 480));
    window->FitToPreviewWindow->setChecked(true);
    const QSize area = window->VidCapBox->size();
    EXPECT_EQ(window->VideoCaptureView()->size(), FitVideoSize(640, 480, area));
    EXPECT_GT(window->VideoCaptureView()->width(), 640);
}

// The settings file must be written after the options dialog, even when the dialog is cancelled,
// and after a window-manager close. Each case is checked by reading CaptureNr back from the file.
TEST_F(PreviewWindow, SettingsFileIsWrittenAfterTheDialogAndOnTitleBarClose) {
    const auto written = [this] {
        TCamViewFields read;
        LoadCamViewSettings(read, program.path() + "/");
        return read.CaptureNr;
    };
    // The settings dialog, left with Cancel.
    window->CaptureNr = 12;
    // The dialog is rejected from inside its own exec() loop by the zero-delay timer.
    QTimer::singleShot(0, window.get(), [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    window->OptionsClick();
    EXPECT_EQ(written(), 12);

    // The window manager's close, as the title-bar button sends it.
    window->CaptureNr = 13;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The close event is marked spontaneous and sent to the window handle, so it follows the path
    // of a title-bar close and not of QWidget::close().
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window->windowHandle(), &close);
    EXPECT_EQ(written(), 13);
}

// Capabilities are listed BGR first, then YUY2, each at 320 x 240, 640 x 480 and 1280 x 720. Index
// 4 is therefore YUY2 at 640 x 480.
TEST(VideoFormatDialog, ChoosesFormatSizeAndRate) {
    std::vector<TVideoFormatInfo> capabilities;
    for (const char* subType : {"BGR", "YUY2"})
        for (auto [w, h] : {std::pair{320, 240}, {640, 480}, {1280, 720}}) {
            TVideoFormatInfo f;
            f.MajorType = "video";
            f.SubType = subType;
            f.Width = w;
            f.Height = h;
            f.MinFrameRate = 10;
            f.FrameRate = f.MaxFrameRate = 30;
            capabilities.push_back(f);
        }
    // The dialog opens on capability 4 at a rate of 15.
    TVideoFormatDialog dialog(capabilities, 4, 15);
    EXPECT_EQ(dialog.windowTitle(), "Video Format Settings");
    // Nothing in it grows: fixed, so no window manager adds a resize strip under the buttons.
    dialog.show();
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.size(), dialog.sizeHint());
    EXPECT_EQ(dialog.FormatBox->currentText(), "YUY2");
    EXPECT_EQ(dialog.SizeBox->currentText(), "640 x 480");
    EXPECT_EQ(dialog.ChosenCapability(), 4);
    EXPECT_EQ(dialog.ChosenFrameRate(), 15);
    // BGR at 640 x 480 is index 1. Then 320 x 240 in BGR is index 0.
    dialog.FormatBox->setCurrentIndex(0); // BGR keeps the size
    EXPECT_EQ(dialog.ChosenCapability(), 1);
    dialog.SizeBox->setCurrentIndex(dialog.SizeBox->findText("320 x 240"));
    EXPECT_EQ(dialog.ChosenCapability(), 0);
    // With a range of 10 to 30 and no listed rates, the dialog offers the standard steps that fall
    // inside that range.
    EXPECT_EQ(OfferedFrameRates(capabilities[0]), (std::vector<double>{10, 15, 20, 25, 30}));
}

// Without listed rates, the standard steps inside the camera's range and inside 1 to 50 are
// offered. Listed rates are sorted and filtered by the same bounds, so {60, 30, 5} gives {5, 30}
// and {0.5, 60} gives none.
TEST(VideoFormatDialog, OffersOnlyRatesTheCaptureControlKeeps) {
    // The control keeps 1 to 50 frames per second and stores 25 for anything else: a rate
    // outside is never offered, so the chosen rate is the rate asked for.
    // A camera that lists its rates is offered those alone.
    struct Case {
        double low, high;
        std::vector<double> listed;
        std::vector<double> offered;
    };
    const Case cases[] = {
        {5, 60, {}, {5, 7.5, 10, 15, 20, 25, 30, 50}},
        {0.5, 10, {}, {5, 7.5, 10}},
        {30, 120, {}, {30, 50}},
        {60, 120, {}, {}},
        {1, 50, {}, {1, 5, 7.5, 10, 15, 20, 25, 30, 50}},
        {10, 30, {10, 15, 30}, {10, 15, 30}},
        {5, 60, {60, 30, 5}, {5, 30}},
        {0.5, 60, {0.5, 60}, {}},
    };
    for (const Case& c : cases) {
        TVideoFormatInfo f;
        f.SubType = "YUY2";
        f.Width = 640;
        f.Height = 480;
        f.MinFrameRate = c.low;
        f.FrameRate = f.MaxFrameRate = c.high;
        f.FrameRates = c.listed;
        EXPECT_EQ(OfferedFrameRates(f), c.offered) << c.low << " to " << c.high;
        // For every offered rate, a fresh capture object must store the rate exactly as it was
        // given.
        TVideoFormatDialog dialog({f}, 0, 0);
        for (int i = 0; i < dialog.RateBox->count(); ++i) {
            TVideoCapture capture;
            capture.SetFrameRate(dialog.RateBox->itemData(i).toDouble());
            EXPECT_EQ(capture.FrameRate(), dialog.RateBox->itemData(i).toDouble());
        }
    }
}

// The dialog reads controls through the first callback and writes them through the second. This
// fake turns Exposure Time inactive whenever automatic exposure is nonzero, so the test can see
// the dialog read the controls back after a write.
TEST(VideoSourceDialog, EditorsSetTheControlsAndReadThemBack) {
    std::vector<V4l2Control> controls(3);
    controls[0].id = 1;
    controls[0].name = "Brightness";
    controls[0].maximum = 255;
    controls[0].defaultValue = 128;
    controls[0].value = 100;
    controls[1].id = 2;
    controls[1].name = "Exposure, Auto";
    controls[1].kind = V4l2Control::Kind::Boolean;
    controls[1].value = 1;
    controls[2].id = 3;
    controls[2].name = "Exposure Time";
    controls[2].maximum = 1000;
    controls[2].inactive = true; // greyed out while automatic exposure is on
    std::vector<std::pair<uint32_t, int>> written;
    TVideoSourceDialog dialog([&] { return controls; },
                              [&](uint32_t id, int value) {
                                  written.emplace_back(id, value);
                                  for (auto& c : controls)
                                      if (c.id == id)
                                          c.value = value;
                                  controls[2].inactive = controls[1].value != 0;
                                  return true;
                              });
    EXPECT_EQ(dialog.windowTitle(), "Video Source Settings");
    ASSERT_NE(dialog.Editor("Exposure Time"), nullptr);
    EXPECT_FALSE(dialog.Editor("Exposure Time")->isEnabled());
    auto* automatic = qobject_cast<QCheckBox*>(dialog.Editor("Exposure, Auto"));
    ASSERT_NE(automatic, nullptr);
    // Unchecking writes control 2 with value 0. This makes Exposure Time active, and the dialog
    // must pick that up.
    automatic->setChecked(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], (std::pair<uint32_t, int>{2, 0}));
    EXPECT_TRUE(dialog.Editor("Exposure Time")->isEnabled()); // read back after the change
    // Defaults puts Brightness back to its defaultValue of 128.
    dialog.DefaultsClick();
    EXPECT_EQ(controls[0].value, 128);
}

// The settings dialog over the preview window's fields.
class SettingsDialog : public PreviewWindow {};

// With ImageExtention 2 the type box shows png, but the example keeps the jpg extension until a
// key release in the prefix box recomputes it.
TEST_F(SettingsDialog, ExampleShowsJpgUntilAKeyIsReleased) {
    window->CaptureNr = 42;
    window->Prefix = "Snapshot";
    window->ImageExtention = 2;
    window->UseDeviceName = false;
    TOptionsDlg dialog(window.get());
    dialog.FormShow();
    EXPECT_EQ(dialog.ExampleStr->text(), "Example filename: Snapshot_00042.jpg");
    EXPECT_EQ(dialog.ImageType->currentText(), "png");
    QTest::keyRelease(dialog.PrefixEdit, Qt::Key_Shift);
    EXPECT_EQ(dialog.ExampleStr->text(), "Example filename: Snapshot_00042.png");
    EXPECT_EQ(dialog.AVIExampleStr->text(), "Example filename: Video_00000.avi");
    EXPECT_EQ(dialog.OptionsForm->tabText(0), "General Settings");
    EXPECT_EQ(dialog.OptionsForm->tabText(1), "Remote");
}

// Typed letters are dropped and reported with a "Numbers only" prompt, while the digits still go
// in.
TEST_F(SettingsDialog, NumberBoxTakesDigitsOnly) {
    TOptionsDlg dialog(window.get());
    dialog.FormShow();
    dialog.NumberEdit->clear();
    QTest::keyClicks(dialog.NumberEdit, "4a2");
    EXPECT_EQ(dialog.NumberEdit->text(), "42");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Numbers only");
}

// The Remote tab is shown so its layout is computed. Each of the four COM inputs must get at least
// its hinted height and fit inside the group's contents rectangle.
TEST_F(SettingsDialog, TheComPortInputsShowBothRows) {
    TOptionsDlg dialog(window.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.OptionsForm->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QList<QAbstractButton*> inputs = dialog.COMGroup->buttons();
    ASSERT_EQ(inputs.size(), 4);
    const QWidget* group = inputs[0]->parentWidget();
    for (const QAbstractButton* input : inputs) {
        EXPECT_GE(input->height(), input->sizeHint().height()) << input->text().toStdString();
        EXPECT_TRUE(group->contentsRect().contains(input->geometry()))
            << input->text().toStdString();
    }
}

// Delete and Backspace keys carrying DEL and BS text must edit the field without the digit filter
// prompting. Cursor trace: Home then Delete removes 1, End then Backspace removes 5, and two Lefts
// then Delete removes 3, leaving 24.
TEST_F(SettingsDialog, NumberBoxLetsTheEditingKeysThrough) {
    TOptionsDlg dialog(window.get());
    dialog.FormShow();
    dialog.NumberEdit->setText("12345");
    dialog.NumberEdit->setFocus();
    // The keys as X11 delivers them: Delete and Backspace carry control characters as text
    // (the offscreen platform sends none, which would let any filter pass them).
    auto press = [&](int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(dialog.NumberEdit, &event);
    };
    press(Qt::Key_Home, QString());
    press(Qt::Key_Delete, QString(QChar(0x7f)));
    EXPECT_EQ(dialog.NumberEdit->text(), "2345");
    press(Qt::Key_End, QString());
    press(Qt::Key_Backspace, QString(QChar(0x08)));
    EXPECT_EQ(dialog.NumberEdit->text(), "234");
    press(Qt::Key_Left, QString());
    press(Qt::Key_Left, QString());
    press(Qt::Key_Delete, QString(QChar(0x7f)));
    EXPECT_EQ(dialog.NumberEdit->text(), "24");
    press(Qt::Key_Right, QString());
    press(Qt::Key_9, "9");
    EXPECT_EQ(dialog.NumberEdit->text(), "249");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join("|").toStdString();
}

// OK applies the boxes in order and stops at the empty number box with a prompt, keeping the
// dialog open. A second OK with a valid number applies the rest.
TEST_F(SettingsDialog, OkAppliesInOrderAndAnEmptyNumberKeepsItOpen) {
    window->CurrentDevice = "Cam";
    TOptionsDlg dialog(window.get());
    dialog.FormShow();
    dialog.ImageType->setCurrentIndex(3);
    dialog.NameBox->setCurrentIndex(2);
    dialog.UseCurDevice->setChecked(true); // the prefix box becomes the device name
    EXPECT_EQ(dialog.PrefixEdit->text(), "Cam");
    dialog.PanelRight->setChecked(true);
    dialog.NumberEdit->clear();
    dialog.OKBtnClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, "'' is not a valid integer value");
    EXPECT_EQ(window->ImageExtention, 3); // applied up to the failing box
    // NameBoxIndex is still 0, so the name box is applied after the number box in OK's order.
    EXPECT_EQ(window->NameBoxIndex, 0);
    dialog.NumberEdit->setText("17");
    FakeSerialPort serial;
    // FakeSerialPort stands in for the port that the trigger settings open.
    dialog.UseTrigger->setChecked(true); // RTS and DTR are taken with the trigger on
    dialog.COMEdit->setText("1");
    dialog.RTSbox->setChecked(true);
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(window->CaptureNr, 17);
    EXPECT_EQ(window->NameBoxIndex, 2);
    EXPECT_EQ(window->Prefix, "Cam");
    EXPECT_TRUE(window->UseDeviceName);
    EXPECT_TRUE(window->ShowPanelRight);
    EXPECT_EQ(window->PortHigh, 1);
    // The panel now stands right of the video.
    window->resize(900, 700);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_GT(window->LeftPanel->x(), window->VidCapBox->x());
}

// Only 0 to 99999 is accepted. "-0" counts as 0 and leading zeros are dropped. A rejected text
// keeps the old counter of 12 and shows a prompt.
TEST_F(SettingsDialog, OkTakesOnlyASnapshotNumberFromZeroTo99999) {
    // The box takes digits from the keyboard; a pasted text is only judged at OK.
    struct Case {
        const char* text;
        bool accepted;
        int counter;
    };
    const Case cases[] = {
        {"-5", false, 12},
        {"-0", true, 0},
        {"99999", true, 99999},
        {"00042", true, 42},
    };
    // A fresh dialog for each case, so one case's result cannot carry into the next.
    for (const Case& c : cases) {
        window->CaptureNr = 12;
        prompts.shown.clear();
        TOptionsDlg dialog(window.get());
        dialog.FormShow();
        dialog.NumberEdit->setText(c.text);
        dialog.OKBtnClick();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.text;
        EXPECT_EQ(window->CaptureNr, c.counter) << c.text;
        EXPECT_EQ(prompts.shown.empty(), c.accepted) << c.text;
    }
}
