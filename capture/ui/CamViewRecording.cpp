// The preview window's recording: the Start/Stop button, the ticks' hand-over to the GUI
// thread, frame files saved by the frame handler and the AVI assembled from them.

#include "CamViewMain.h"

#include "capture/VideoCapture.h"
#include "imaging/ImageFiles.h"
#include "platform/Errors.h"
#include "platform/Prompts.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/QuvarApplication.h"
#include "video/AviWriter.h"
#include "video/FrameFileAssembly.h"
#include "video/FrameFileSaver.h"
#include "video/OnTheFlyRecorder.h"
#include "video/PreciseTimer.h"
#include "video/RecordingPlan.h"
#include "video/UnfinishedRecordings.h"
#include "video/ui/AviSettingsDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <mutex>
#include <stdexcept>

namespace {

const QString PreviewCaption = QStringLiteral("  Preview Window");

void Inform(const QString& text) {
    AppPrompts().Message(QStringLiteral("QUVAR"), text, MessageIcon::Information);
}

// The uncompressed writer warns from whichever thread writes the frame (the timer's, on
// the fly): the beep is posted to the GUI thread. Installed once, before any recording runs.
void InstallSizeWarningBeep() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!TCamViewMain::SizeWarningBeep)
            TCamViewMain::SizeWarningBeep = [] { QApplication::beep(); };
        TAVICreator::Beep = [] {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [] {
                        if (TCamViewMain::SizeWarningBeep)
                            TCamViewMain::SizeWarningBeep();
                    },
                    Qt::QueuedConnection);
        };
    });
}

// Said at Start when the camera delivers fewer frames than the recording ticks: the video
// then shows some frames twice (it still lasts the time recorded).
QString SlowCameraNote(double camera_rate, const TRecordingPlan& plan) {
    if (camera_rate <= 0 || plan.IntervalMs <= 0 || 1000.0 / plan.IntervalMs <= camera_rate + 1e-6)
        return {};
    return QStringLiteral("   (the camera delivers %1 frames per second: frames repeat)")
        .arg(camera_rate);
}

} // namespace

void TCamViewMain::CreateRecording() {
    InstallSizeWarningBeep();
    AVIWriter = std::make_unique<TAviWriter_2>(this);
    AVITimer = std::make_unique<TPreciseTimer>();
    recorder_ = std::make_unique<TOnTheFlyRecorder>(*AVIWriter, *AVITimer);
    QFont bold = AVIStartStop->font();
    bold.setBold(true);
    AVIStartStop->setFont(bold);
    ShowRecordingCaption(false);
    connect(AVIStartStop, &QPushButton::clicked, this, [this] { AVIStartStopClick(); });
}

void TCamViewMain::FreeRecording() {
    // The ticks end before the writer and the frame they use go away; the file is finished.
    try {
        StopRecording();
    } catch (const std::exception& error) {
        qWarning("The recording could not be finished: %s", error.what());
    }
    recorder_.reset();
    AVITimer.reset();
    AVIWriter.reset();
}

bool TCamViewMain::Recording() const {
    return recorder_ && recorder_->Recording();
}

void TCamViewMain::ShowRecordingCaption(bool recording) {
    AVIStartStop->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Start"));
    AVIStartStop->setStyleSheet(recording ? QStringLiteral("color: red")
                                          : QStringLiteral("color: green"));
    recordingShown_ = recording;
    UpdateCameraMenus();
}

TAVIDialog& TCamViewMain::RecordingDialog() {
    if (AVIDialog)
        return *AVIDialog;
    if (!ownAVIDialog_)
        ownAVIDialog_ = std::make_unique<TAVIDialog>(this);
    return *ownAVIDialog_;
}

void TCamViewMain::AVIStartStopClick() {
    // Stop always works while a recording runs, also when the camera has gone meanwhile.
    if (Recording()) {
        StopRecording();
        return;
    }
    const int width = videoCapture_ ? VideoCapture().GetVideoFormat().Width : 0;
    if (width < 640) {
        Inform(QStringLiteral("Cannot record video"));
        return;
    }
    if (AVIBusy) {
        Inform(QStringLiteral("Still working on the AVI. Wait a moment!"));
        return;
    }
    TAVIDialog& dialog = RecordingDialog();
    dialog.Fields = this;
    dialog.AVIWriter = AVIWriter.get();
    dialog.StartStopTag = 0;
    dialog.exec();
    if (dialog.StartStopTag == 0)
        return;
    StartRecording(dialog);
}

void TCamViewMain::StartRecording(TAVIDialog& dialog) {
    const TRecordingSettings& settings = *this;
    TRecordingPlan plan;
    try {
        plan = PlanRecording(settings);
    } catch (const std::invalid_argument& error) {
        AppPrompts().Message(QStringLiteral("QUVAR"), QString::fromUtf8(error.what()),
                             MessageIcon::Warning);
        return;
    }

    // The writer takes the compressor the dialog shows, whatever was picked in it before a
    // Cancel, checked at the AVI size; its "No compressor for " error reaches the user
    // before anything has started.
    AVIWriter->SetWidth(dialog.AVIWidth);
    AVIWriter->SetHeight(dialog.AVIHeight);
    dialog.CompressorboxChange();

    // Frames a crash left behind become their video first; the new recording then takes a
    // name that names no file, the rescued one included.
    TFrameFolder frameFolder;
    try {
        frameFolder = PrepareFrameFolder(
            *AVIWriter, AVIDir, QSize(dialog.AVIWidth, dialog.AVIHeight), plan.FrameTimeMs);
    } catch (const std::exception& error) {
        AppPrompts().Message(QStringLiteral("QUVAR"), ErrorMessage(error), MessageIcon::Error);
        return;
    }
    if (RecordingNameTaken(AVIDir, dialog.FileNameEdit->text()))
        dialog.TakeFreeName();
    QCoreApplication::processEvents();
    Display(QString());
    StatusPanel0->clear();

    recordingPlan_ = plan;
    frameFolder_ = frameFolder.Path;
    recordingName_ = dialog.FileNameEdit->text();
    recordingFile_ = QDir(AVIDir).filePath(recordingName_);
    aviSize_ = QSize(dialog.AVIWidth, dialog.AVIHeight);
    QString shownText = QDir::toNativeSeparators(recordingFile_);
    if (!frameFolder.Recovered.isEmpty()) {
        // By name only: they lie in the AVI folder, beside the recording shown first.
        QStringList shown;
        for (const QString& video : frameFolder.Recovered)
            shown.append(QFileInfo(video).fileName());
        shownText += QStringLiteral("   (the frames of an unfinished recording were saved as %1)")
                         .arg(shown.join(QStringLiteral(", ")));
    }
    if (videoCapture_)
        shownText += SlowCameraNote(VideoCapture().RunningFrameRate(), plan);
    if (!dialog.OnTheFly) {
        // Until its AVI is assembled: a crash leaves the mark, and the next Start assembles;
        // while this program runs, its lock keeps other programs off these frames.
        try {
            recordingMark_ = std::make_unique<TRecordingMark>(
                frameFolder_, QFileInfo(recordingName_).completeBaseName());
        } catch (const std::exception& error) {
            AppPrompts().Message(QStringLiteral("QUVAR"), ErrorMessage(error), MessageIcon::Error);
            return;
        }
    }
    Display(shownText);
    AVITimer->SetTickCount(0);
    dueTick_.store(-1);
    ShowRecordingCaption(true);

    TOnTheFlyRecorder::Hooks hooks = RecordingHooks();
    if (!dialog.OnTheFly) {
        frameSaver_ = std::make_unique<TFrameFileSaver>(
            [this](const QString& failure) { PostStopRecording(failure); });
        frameFileRecording_ = true; // from here every delivered frame becomes a file
        CaptureFrame();             // the first one is frame 000000
        recorder_->StartFrameFiles(plan, std::move(hooks));
        return;
    }
    QImage first;
    const bool arrived = GetCapturedFrame(CaptureFrame(), first);
    if (!arrived) {
        ShowRecordingCaption(false);
        return;
    }
    try {
        recorder_->Start(plan, aviSize_, recordingFile_, first, std::move(hooks));
    } catch (...) {
        ShowRecordingCaption(false);
        throw;
    }
}

TOnTheFlyRecorder::Hooks TCamViewMain::RecordingHooks() {
    // The hooks run on the timer thread: whatever touches the camera or a widget is posted
    // to the GUI thread, without waiting for it.
    TOnTheFlyRecorder::Hooks hooks;
    hooks.RequestFrame = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (videoCapture_)
                    CaptureFrame();
            },
            Qt::QueuedConnection);
    };
    hooks.LatestFrame = [this] {
        // The frame handler replaces the kept frame with a new image and never writes into
        // it, so sharing it (its reference count is atomic) is as safe as a copy, and free.
        std::lock_guard guard(FrameLock);
        return LastGrabbedFrame;
    };
    hooks.Ticked = [this](int tick) {
        QMetaObject::invokeMethod(
            this,
            [this, tick] {
                if (Recording())
                    setWindowTitle(QString::number(tick));
            },
            Qt::QueuedConnection);
    };
    hooks.StopDue = [this] {
        // The tick that reached the duration ends the recording: as on the fly, where each
        // tick adds the frame delivered before it, the frames from this tick on are not the
        // recording's.
        dueTick_.store(AVITimer->TickCount());
        PostStopRecording({});
    };
    hooks.Failed = [this](const QString& message) { PostStopRecording(message); };
    return hooks;
}

void TCamViewMain::PostStopRecording(const QString& failure) {
    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            QuvarApplication::RunGuarded([this] {
                StopRecording();
                return true;
            });
            if (!failure.isEmpty())
                AppPrompts().Message(QStringLiteral("QUVAR"),
                                     QStringLiteral("The recording stopped: ") + failure,
                                     MessageIcon::Error);
        },
        Qt::QueuedConnection);
}

void TCamViewMain::StopRecording() {
    if (!Recording())
        return;
    const bool onTheFly = recorder_->OnTheFly();
    frameFileRecording_ = false; // the frame handler keeps no more files
    QString failure;
    try {
        recorder_->Stop(); // joins the ticks, then finishes the file on the fly
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    lastTick_ = dueTick_.load() >= 0 ? dueTick_.load() - 1 : AVITimer->TickCount();
    if (frameSaver_) {
        frameSaver_->Finish(); // every frame file is on the disk before the assembly
        frameSaver_.reset();
    }
    ShowRecordingCaption(false);
    setWindowTitle(PreviewCaption);
    if (!onTheFly)
        BuildAVIFromFrames(frameFolder_);
    if (!failure.isEmpty())
        throw QuvarError(failure);
}

void TCamViewMain::SaveRecordingFrame(const QImage& frame) {
    if (!frameFileRecording_)
        return;
    const int tick = AVITimer->TickCount();
    if (!frameSaver_ || (dueTick_.load() >= 0 && tick >= dueTick_.load()))
        return;
    // Named by the tick it arrived in, written on the saver's thread. A failed write (a full
    // disk) stops the recording from the GUI thread's loop; the frames so far still become
    // the video.
    frameSaver_->Save(frame, QDir(frameFolder_).filePath(FrameFileName(recordingName_, tick)));
}

void TCamViewMain::BuildAVIFromFrames(const QString& folder) {
    // However the assembly ends, a later recording is not blocked and the progress goes.
    const BusyCursor busy; // the preview goes on: the progress lets the events through
    AVIBusy = true;
    const auto done = qScopeGuard([this, folder] {
        AVIBusy = false;
        lastTick_ = -1;
        StatusPanel0->clear();
        // Assembled, or failed and reported: the next Start does not assemble it again.
        if (recordingMark_)
            recordingMark_->Finish();
        recordingMark_.reset();
    });
    const int64_t planned = recordingPlan_.PlannedFrames;
    int frames = 0;
    try {
        // Its own frames only: another program may record into the same folder.
        frames = BuildAVIFromFrameFiles(
            *AVIWriter, folder, FrameFilesOf(folder, QFileInfo(recordingName_).completeBaseName()),
            aviSize_, recordingPlan_.FrameTimeMs, recordingFile_,
            [this, planned](int n) {
                StatusPanel0->setText(QStringLiteral("Creating...%1\\%2").arg(n).arg(planned));
                QCoreApplication::processEvents();
            },
            lastTick_);
    } catch (const std::exception& error) {
        // A video the writer could not fill (a full disk) holds no frame: it goes, and the
        // user learns where the frames are while they are still there.
        if (AviFileFrameCount(recordingFile_) == 0)
            QFile::remove(recordingFile_);
        throw QuvarError(ErrorMessage(error) +
                         QStringLiteral("\nThe frames of the recording stay in %1 until the next "
                                        "recording starts.")
                             .arg(QDir::toNativeSeparators(folder)));
    }
    if (frames == 0)
        Display(QStringLiteral("No frame was recorded: no video was written."));
}
