// The measuring window's side of camera captures: the DSLR mode with its folder monitor,
// taking over a frame or an arrived file, and reopening earlier captures.

#include "MainWindow.h"
#include "capture/CaptureHandOff.h"
#include "capture/FolderMon.h"
#include "capture/ui/CamViewMain.h"
#include "imaging/ImageFiles.h"
#include "measure/Calibration.h"
#include "measure/ImageCalibrationState.h"
#include "measure/ImageFileCommands.h"
#include "measure/McSystemAccess.h"
#include "measure/WorkImageRebuild.h"
#include "platform/ProgramFolder.h"
#include "platform/Prompts.h"
#include "platform/ui/QuvarApplication.h"
#include "settings/SettingsUtilities.h"
#include "settings/ui/PreferencesDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

// Name of the subfolder of PhotoFolder into which LoadFrame moves saved captures, and from which
// Show Last and Search Unprocessed read them.
const QString UnprocessedFolderName = QStringLiteral("Unprocessed");

// Setting the Window colour alone shows nothing: the frame paints its palette background only once
// auto-fill is on.
void SetIndicator(QFrame* indicator, const QColor& colour) {
    QPalette palette = indicator->palette();
    palette.setColor(QPalette::Window, colour);
    indicator->setPalette(palette);
    indicator->setAutoFillBackground(true);
}

} // namespace

// Builds the path only; nothing here checks that the folder exists, so the click handlers test
// isDir themselves before using it.
QString TMain::UnprocessedFolder() const {
    return QDir(PhotoFolder).filePath(UnprocessedFolderName);
}

// Must run before UpdateDSLRMode, which dereferences FolderMonitor without a check. The callbacks
// capture this, and the window holds the monitor.
void TMain::CreateFolderMonitor() {
    FolderMonitor = std::make_unique<TFolderMon>();
    FolderMonitor->OnActivated = [this](TFolderMon*) { ShowDSLRActivity(); };
    FolderMonitor->OnDeactivated = [this](TFolderMon*) { ClearDSLRActivity(); };
    FolderMonitor->OnFolderChange = [this](TFolderMon*, const TFolderItemInfo& info) {
        OnWatchFolderChange(info);
    };
}

// Does nothing before CreateFolderMonitor has run.
void TMain::StopFolderMonitor() {
    if (FolderMonitor)
        FolderMonitor->Deactivate();
}

void TMain::ShowDSLRActivity() {
    SetIndicator(SDLRIndicator, QColor(0, 128, 0));
}

void TMain::ClearDSLRActivity() {
    SetIndicator(SDLRIndicator, palette().color(QPalette::Button));
}

// The monitor is stopped before it is given the folder and events again, so a change of
// WatchFolder takes effect on the next Activate. An exception from SetFolder or Activate is shown,
// and the monitor stays deactivated.
void TMain::UpdateDSLRMode() {
    if (UseDSLR) {
        StopFolderMonitor();
        Preview->setText(QStringLiteral("Preview"));
        Preview->setLayoutDirection(Qt::LeftToRight);
        try {
            FolderMonitor->SetFolder(WatchFolder);
            FolderMonitor->SetEvents(FolderEventBit(FolderEventFileName));
            FolderMonitor->Activate();
        } catch (const std::exception& error) {
            QuvarApplication::ShowError(error);
        }
    } else {
        Preview->setText(QStringLiteral("Show\nPreview\nWindow"));
        // The glyph right of the caption.
        Preview->setLayoutDirection(Qt::RightToLeft);
        StopFolderMonitor();
    }
}

// Only arrivals of capture files go on; each accepted name is recorded and then taken by
// TakeArrivalWhenFree.
void TMain::OnWatchFolderChange(const TFolderItemInfo& info) {
    if (!IsArrivalAction(info.Action))
        return;
    // LoadFrame's processEvents can deliver this report while a capture is still being taken. A
    // zero timer queues it until that capture has returned.
    if (takingCapture_) {
        // The capture being taken processes pending messages: this one comes after it.
        QTimer::singleShot(0, this, [this, info] { OnWatchFolderChange(info); });
        return;
    }
    QThread::msleep(40);
    if (!IsCaptureFileName(info.FileName))
        return;
    // The list is handed to EmptyWatchFolder, and a name leaves it only once TakeArrivalWhenFree
    // has loaded the image.
    if (!untakenCaptures_.contains(info.FileName))
        untakenCaptures_.append(info.FileName); // until it has been taken
    // An open Preferences dialog is accepted as if OK were pressed. Otherwise it would count as a
    // modal widget and hold the arrival back.
    if (TPrefDlg* preferences = PrefDlg.IfMade(); preferences && preferences->isVisible())
        preferences->OKBtn->click();
    TakeArrivalWhenFree(info.FileName);
}

// Retries every 100 ms with no limit, for as long as a capture, a prompt or a modal widget is
// open.
void TMain::TakeArrivalWhenFree(const QString& name) {
    // Held while a dialog or a question is open: its event loop must not replace the image
    // it is about (a save writes the image the user saw when choosing Save).
    if (takingCapture_ || PromptIsOpen() || QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, [this, name] { TakeArrivalWhenFree(name); });
        return;
    }
    // The file reported, closed by its writer: never another one beside it.
    if (!IsArrivedCapture(QDir(WatchFolder).filePath(name)))
        return;
    // Read aside: a file that cannot be read leaves the image on display, which may hold
    // unsaved work, and its comment as they are.
    QImage image;
    QStringList comment;
    try {
        LoadImageWithComment(image, QDir(WatchFolder).filePath(name), comment);
    } catch (const std::exception&) {
        // Not readable (yet): the file stays for a later report or a manual open.
        return;
    }
    // An image of zero width changes nothing on display, and the name stays among the untaken
    // captures.
    if (image.width() > 0) {
        // Removed before LoadFrame, which may delete the file or move it out of the watch folder.
        untakenCaptures_.removeAll(name);
        OriginalImage = image;
        CommentLines = comment;
        // Shared, not copied: LoadFrame rebuilds the work image from the original.
        WorkImage = OriginalImage;
        LoadFrame(name);
    }
}

// Stores the frame without showing it; LoadFrame with an empty name then shows it.
void TMain::HoldFrame(const QImage& frame) {
    setEnabled(true);
    OriginalImage = frame;
}

// Takes over the preview window's maximised state, or else its geometry.
void TMain::ShowInPlaceOf(const QWidget& preview) {
    setEnabled(true);
    if (preview.isMaximized()) {
        showMaximized();
    } else {
        showNormal();
        setGeometry(preview.geometry());
    }
    show();
}

// Resets the per-image state for a new capture and shows it. For a file that arrived, it then
// deletes the file or moves it into the Unprocessed folder with its comment written. An empty name
// leaves the disk untouched.
void TMain::LoadFrame(const QString& arrivedName) {
    takingCapture_ = true;
    // The destructor clears takingCapture_ on every exit, the early returns and exceptions
    // included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{takingCapture_};

    CommentLines.clear();
    CommentMemo->clear();
    CurrentFileName.clear();
    SetMCLabelWarning(false);
    SampleDate = NewSampleDate;
    CurrentMCSystem = DefaultMCSystem;
    TakeNextCaptureObjective(*this);
    ShowObjectivePanel(CurrentMCSystem);
    // The stored size index is clamped to the menu: 7 with five items gives 4, and -1 gives 0.
    FotoSize->setCurrentIndex(std::clamp(CaptureImageSize, 0, FotoSize->count() - 1));
    Display(MakeAutoFileName(0));
    ImageState = ImageFreshCapture;
    const TMCsystem* system = CurrentSystem(*this);
    // With no current system the capture width is 0 and the name is empty; both go into the
    // warning and the ratio.
    const int captureWidth = system ? system->CaptureWidth : 0;
    const QString systemName = system ? system->Name : QString();
    SetMCLabelWarning(CaptureWidthWarning(captureWidth, OriginalImage.width(), systemName));
    CaptureWidthRatio = CaptureWidthRatioOf(captureWidth, OriginalImage.width());
    FotoSize->setCurrentIndex(std::clamp(CaptureImageSize, 0, FotoSize->count() - 1));
    FormUpdate(RebuildNewImage);
    // After the rebuild: the calibration in effect needs the capture width ratio.
    FillSystemComment(*this, PhotoLocation, PhotoCoordinates);
    CommentMemo->setPlainText(SystemCommentLines.join('\n'));
    if (isMinimized())
        showNormal();
    if (isHidden())
        show();
    // Paints the capture before the file work below. Reports from the folder monitor can arrive
    // here, which is why OnWatchFolderChange defers while takingCapture_ is set.
    QCoreApplication::processEvents();

    if (arrivedName.isEmpty())
        return;
    const QString name = arrivedName;
    const QString source = QDir(WatchFolder).filePath(name);
    // When grabbed frames are not kept, the arrived file is deleted and nothing is written.
    if (!SaveGrabbedFrames) {
        QFile::remove(source);
        return;
    }
    QString label;
    if (system)
        label =
            system->Objectives[size_t(std::clamp(system->CurrentObjective, 0, MaxObjectives - 1))]
                .ObjStr;
    LastCapturedName = CapturedFileName(QDateTime::currentDateTime(), systemName, label, name);
    // The copy holds the original's pixels: both sections give their calibration, whatever
    // the size on display.
    const double shown = CurrentCalibration;
    if (!WorkImage.isNull() && OriginalImage.width() > 0)
        CurrentCalibration = EffectiveCalibration(*this).MicrometresPerPixel * WorkImage.width() /
                             OriginalImage.width();
    FillSystemComment(*this, PhotoLocation, PhotoCoordinates);
    FillMCSystemComment(*this);
    AssembleCommentLines(*this);
    CurrentCalibration = shown;
    const CaptureMove move = MoveCaptureInto(source, UnprocessedFolder(), LastCapturedName);
    // An empty target means the move failed. The name is cleared so Show Last opens nothing stale.
    if (move.Target.isEmpty()) {
        LastCapturedName.clear();
        AppPrompts().Message(QStringLiteral("QUVAR"), move.Error, MessageIcon::Error);
        return;
    }
    // The name is taken from the target actually written, which may differ from the one asked for.
    LastCapturedName = QFileInfo(move.Target).fileName();
    try {
        // A failed comment write is reported, but the moved file stays where it is.
        WriteCaptureComment(move.Target, OriginalImage, CommentLines);
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
    }
}

void TMain::ShowLastImageClick() {
    if (!QFileInfo(UnprocessedFolder()).isDir()) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("The captured images from the camera are not "
                                            "saved\n\rChange the settings in Preferences"),
                             MessageIcon::None);
        return;
    }
    if (LastCapturedName.isEmpty()) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("Last captured image is not available"),
                             MessageIcon::None);
        return;
    }
    // LastCapturedName holds only a file name; it is resolved against the current Unprocessed
    // folder.
    OpenCapturedFile(QDir(UnprocessedFolder()).filePath(LastCapturedName));
}

void TMain::OpenCapturedFile(const QString& path) {
    // Read aside: a file that is gone or unreadable leaves the image on display as it is.
    QImage image;
    QStringList comment;
    try {
        LoadImageWithComment(image, path, comment);
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
        return;
    }
    // A file can load without an exception and still give no image; that case is reported here.
    if (image.isNull()) {
        AppPrompts().Message(QStringLiteral("QUVAR"), QStringLiteral("Image not found"),
                             MessageIcon::None);
        return;
    }
    OriginalImage = image;
    CommentLines = comment;
    OpenCapturedImage();
}

void TMain::SearchUnprocessedClick() {
    if (!QFileInfo(UnprocessedFolder()).isDir()) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("The captured images from the camera are not "
                                            "saved.\n\rChange the settings in Preferences"),
                             MessageIcon::None);
        return;
    }
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.folder = UnprocessedFolder();
    request.fileName = QStringLiteral("*");
    request.filters = GrabbedImageDialogFilters();
    request.imagePreview = true;
    const auto chosen = AppPrompts().OpenFile(request);
    if (!chosen || chosen->path.isEmpty())
        return;
    OpenCapturedFile(chosen->path);
}

void TMain::OpenCapturedImage() {
    if (OriginalImage.isNull()) {
        AppPrompts().Message(QStringLiteral("QUVAR"), QStringLiteral("Image not found"),
                             MessageIcon::None);
        return;
    }
    SampleDate = NewSampleDate;
    WorkImage = OriginalImage; // shared until the rebuild below replaces it
    TakeNextCaptureObjective(*this);
    CurrentMCSystem = DefaultMCSystem;
    ShowObjectivePanel(CurrentMCSystem);
    FotoSize->setCurrentIndex(std::clamp(CaptureImageSize, 0, FotoSize->count() - 1));
    // The comment is parsed only when its first line contains "Comment"; any other comment lines
    // are kept unparsed.
    if (!CommentLines.isEmpty() && CommentLines.front().contains(QStringLiteral("Comment")))
        ParseImageComment(*this, *this);
    // Opened captures count as fresh captures, so saving proposes a new automatic name for them.
    ImageState = ImageFreshCapture;
    ShowAsFreshCapture();
}

void TMain::ShowAsFreshCapture() {
    // The automatic name also becomes CurrentFileName, so a later save starts from it.
    CurrentFileName = MakeAutoFileName(0);
    Display(CurrentFileName);
    const TMCsystem* system = CurrentSystem(*this);
    CaptureWidthRatio =
        CaptureWidthRatioOf(system ? system->CaptureWidth : 0, OriginalImage.width());
    FillSystemComment(*this, PhotoLocation, PhotoCoordinates);
    FormUpdate(RebuildNewImage);
}

void TMain::AsFromDeviceClick() {
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.folder = UnprocessedFolder();
    request.fileName = QStringLiteral("*");
    request.defaultSuffix = QStringLiteral("*.*");
    const auto chosen = AppPrompts().OpenFile(request);
    if (!chosen || chosen->path.isEmpty())
        return;
    QImage image;
    // The comment read from the file is dropped, and the file on disk is not changed.
    QStringList discarded; // the image is taken as never commented; the file stays as it is
    try {
        LoadImageWithComment(image, chosen->path, discarded);
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
        return;
    }
    if (image.isNull())
        return;
    OriginalImage = image;
    TakeNextCaptureObjective(*this);
    const TMCsystem* current = CurrentSystem(*this);
    // The current system is kept when its capture width matches the image. Otherwise the default
    // system is used if its width matches, and else a simple system is made. Example: image 2048
    // wide, current 1920, default 2048 gives the default.
    if (!current || image.width() != current->CaptureWidth) {
        const bool isDefault = DefaultMCSystem >= 0 && DefaultMCSystem < MaxMCSystems &&
                               image.width() == MCSystems[DefaultMCSystem].CaptureWidth;
        if (isDefault)
            CurrentMCSystem = DefaultMCSystem;
        else
            RenderPanel(MakeSimpleSystem(*this));
    }
    ImageState = ImageFreshCapture;
    ShowObjectivePanel(CurrentMCSystem);
    FotoSize->setCurrentIndex(std::clamp(CaptureImageSize, 0, FotoSize->count() - 1));
    ShowAsFreshCapture();
}

void TMain::EmptyWatchFolderAndMinimise() {
    // The untaken captures are passed along with the folders.
    const WatchFolderPurge purge =
        EmptyWatchFolder(WatchFolder, PhotoFolder, ProgramFolder, untakenCaptures_);
    // A refusal is shown as a warning; the window is minimised either way.
    if (!purge.Refusal.isEmpty())
        AppPrompts().Message(QStringLiteral("QUVAR"), purge.Refusal, MessageIcon::Warning);
    showMinimized();
}
