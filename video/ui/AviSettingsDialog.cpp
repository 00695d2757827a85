/*
 * A settings dialog for starting a recording: it offers a normal video page and a time lapse page,
 * plus a compressor, size and folder for both. The fields record pointed to by Fields holds the
 * settings, and AVIWriter supplies the compressors. Each show reloads the compressor list and,
 * when Fields is set, fills every widget from the record and proposes a file name. Start writes
 * the choices back as list indexes and validated counts, settles the folder and a free name, sets
 * StartStopTag to 1 and accepts. Cancel sets it to 0 and rejects.
 */
#include "AviSettingsDialog.h"

#include "platform/Prompts.h"
#include "settings/SettingsUtilities.h"
#include "video/AviWriter.h"
#include "video/RecordingPlan.h"
#include "video/RecordingSettings.h"
#include "video/UnfinishedRecordings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// With NoInsert, typed text never becomes an item, so the box can show text that matches none of
// its items; SelectedIndex relies on this.
QComboBox* EditableBox(const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
}

// An index outside the list leaves the box without selection.
void SelectByIndex(QComboBox* box, int index) {
    // For example, index 5 in a box of 3 items selects nothing. The edit is cleared only then, so
    // a chosen item's text stays.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    if (box->currentIndex() < 0 && box->lineEdit())
        box->lineEdit()->clear();
}

// The integer of an edit, or the conversion error the user sees.
bool ReadInteger(const QLineEdit* edit, int& value) {
    // Surrounding spaces are dropped, so " 42 " reads 42 and "4x" fails. On failure, value keeps
    // what it held.
    bool ok = false;
    const int read = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("'%1' is not a valid integer value").arg(edit->text()),
                             MessageIcon::Error);
        return false;
    }
    value = read;
    return true;
}

// A time limit or frame count: below 1 the recording would end at its first tick with a
// file of nothing, reported as made.
bool ReadCount(const QLineEdit* edit, int& value) {
    int read = 0;
    if (!ReadInteger(edit, read))
        return false;
    // For example, 0 or -3 is refused after a successful parse, and value is left untouched.
    if (read < 1) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("'%1' is too small: enter 1 or more").arg(edit->text()),
                             MessageIcon::Error);
        return false;
    }
    value = read;
    return true;
}

} // namespace

// Widgets get parents, so Qt deletes them with the dialog. The "20" texts are only placeholders,
// because FormShow overwrites them on each show when Fields is set.
TAVIDialog::TAVIDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("AVI -Capture Settings "));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    VideoMode = new QTabWidget(this);
    NormalVideo = new QWidget(VideoMode);
    TimeLapse = new QWidget(VideoMode);
    VideoMode->addTab(NormalVideo, QStringLiteral("Normal Video"));
    VideoMode->addTab(TimeLapse, QStringLiteral("Time Lapse"));

    FPSBox = EditableBox(recording::FPSItems(), NormalVideo);
    NVTimeLimit = new QLineEdit(QStringLiteral("20"), NormalVideo);
    auto* normal = new QFormLayout(NormalVideo);
    normal->addRow(QStringLiteral("Frames per Second"), FPSBox);
    normal->addRow(QStringLiteral("Time limit in seconds"), NVTimeLimit);

    IntervalBox = EditableBox(recording::IntervalItems(), TimeLapse);
    TimeBox = EditableBox(recording::TimeUnitItems(), TimeLapse);
    TLTimeLimit = new QLineEdit(QStringLiteral("20"), TimeLapse);
    TLFPSBox = EditableBox(recording::TLFPSItems(), TimeLapse);
    auto* interval = new QHBoxLayout;
    interval->addWidget(IntervalBox);
    interval->addWidget(TimeBox);
    auto* playback = new QHBoxLayout;
    playback->addWidget(TLFPSBox);
    playback->addWidget(new QLabel(QStringLiteral("Frames per Second"), TimeLapse));
    auto* lapse = new QFormLayout(TimeLapse);
    lapse->addRow(QStringLiteral("Capture interval"), interval);
    lapse->addRow(QStringLiteral("Total number of frames to capture"), TLTimeLimit);
    lapse->addRow(QStringLiteral("Playback"), playback);

    // Only the no-compression entry exists until UpdateCompressorList rebuilds the list on show.
    Compressorbox = EditableBox({recording::NoCompressionItem()}, this);
    OpenCompressorDialog =
        new QPushButton(QStringLiteral("Open compressor dialog (when available)"), this);
    OnTheFlyCB = new QCheckBox(QStringLiteral("On-the-fly Compression"), this);
    SizeBox = EditableBox(recording::SizeItems(), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("The routines used are not very suitable for recording\n"
                                       "video's with large frames and high frame rates.\n"
                                       "So, select a low framerate when recording a video\n"
                                       "with frames larger than 640x480"));
    // Five text lines plus 8 pixels of frame, so the note is fully visible without scrolling.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 5 + 8);
    AVIDirEdit = new QLineEdit(this);
    // Room for a folder of usual depth, such as the default under the home folder.
    AVIDirEdit->setMinimumWidth(AVIDirEdit->fontMetrics().averageCharWidth() * 60);
    SelectAVIDir = new QPushButton(QStringLiteral("..."), this);
    // The width of four dots plus 16 pixels, which leaves a margin around the three-dot label.
    SelectAVIDir->setFixedWidth(
        SelectAVIDir->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    FileNameEdit = new QLineEdit(this);
    FileNameEdit->setReadOnly(true);
    Startbtn = new QPushButton(QStringLiteral("Start Capturing"), this);
    Cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    Startbtn->setDefault(true);

    auto* folder = new QHBoxLayout;
    folder->addWidget(AVIDirEdit);
    folder->addWidget(SelectAVIDir);
    auto* settings = new QFormLayout;
    settings->addRow(Compressorbox);
    settings->addRow(OpenCompressorDialog);
    settings->addRow(OnTheFlyCB);
    settings->addRow(QStringLiteral("Video Size"), SizeBox);
    settings->addRow(Memo1);
    settings->addRow(QStringLiteral("AVI Directory"), folder);
    settings->addRow(QStringLiteral("Filename"), FileNameEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Startbtn);
    buttons->addWidget(Cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(VideoMode);
    layout->addLayout(settings);
    layout->addLayout(buttons);

    // The lambda catches exceptions from the writer, so none escapes Qt's signal dispatch; the
    // user sees the message instead. activated fires only on a user's choice, not on programmatic
    // selection.
    connect(Compressorbox, &QComboBox::activated, this, [this] {
        try {
            CompressorboxChange();
        } catch (const std::exception& e) {
            AppPrompts().Message(QStringLiteral("QUVAR"), QString::fromUtf8(e.what()),
                                 MessageIcon::Error);
        }
    });
    connect(OpenCompressorDialog, &QPushButton::clicked, this,
            &TAVIDialog::OpenCompressorDialogClick);
    connect(Startbtn, &QPushButton::clicked, this, &TAVIDialog::StartbtnClick);
    connect(Cancelbtn, &QPushButton::clicked, this, &TAVIDialog::CancelbtnClick);
    connect(SelectAVIDir, &QPushButton::clicked, this, &TAVIDialog::SelectAVIDirClick);
    connect(VideoMode, &QTabWidget::tabBarClicked, this, &TAVIDialog::NormalVideoClick);
}

// FormShow runs before FixSize, so the one-time size is measured with the loaded texts. The dialog
// is then centred on the parent's window frame.
void TAVIDialog::showEvent(QShowEvent* event) {
    FormShow();
    FixSize();
    if (parentWidget())
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TAVIDialog::FixSize() {
    if (sizeFixed_)
        return;
    // A fixed dialog border, sized once for the larger page: a page not yet shown reports
    // another size until it is polished, and a size that followed the pages changed at the
    // first switch between them.
    for (QWidget* child : findChildren<QWidget*>())
        child->ensurePolished();
    layout()->activate();
    // expandedTo keeps the fixed size from falling below the minimum the layout needs.
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
    sizeFixed_ = true;
}

// An index counts only while the shown text equals that item's text. For example, if "12" is typed
// over an item reading "15", the result is -1.
int TAVIDialog::SelectedIndex(const QComboBox* box) {
    const int index = box->currentIndex();
    return index >= 0 && box->currentText() == box->itemText(index) ? index : -1;
}

// The current index is kept across the rebuild if the new list still has it. Otherwise index 1 is
// chosen, the first entry past item 0, which CompressorboxChange treats as no compressor. With no
// writer the list has one item, so 1 is out of range and nothing is selected.
void TAVIDialog::UpdateCompressorList() {
    const int remembered = Compressorbox->currentIndex();
    QStringList list;
    if (AVIWriter)
        AVIWriter->GetCompressorList(list);
    else
        list << recording::NoCompressionItem();
    // This keeps the box's signals quiet while clear and addItems reshuffle its index; the
    // blocking ends with the scope.
    const QSignalBlocker quiet(Compressorbox);
    Compressorbox->clear();
    Compressorbox->addItems(list);
    SelectByIndex(Compressorbox, remembered >= 0 && remembered < list.size() ? remembered : 1);
}

void TAVIDialog::FormShow() {
    UpdateCompressorList();
    // Without a fields record, only the compressor list is refreshed and the widgets keep what
    // they show.
    if (!Fields)
        return;
    VideoMode->setCurrentWidget(Fields->UseNormalVideo ? NormalVideo : TimeLapse);
    const QSignalBlocker quiet(Compressorbox);
    SelectByIndex(TimeBox, Fields->TimeUnits);
    // This overrides the index that UpdateCompressorList chose with the stored one.
    SelectByIndex(Compressorbox, Fields->CompressorInUse);
    SelectByIndex(SizeBox, Fields->VideoSize);
    SelectByIndex(FPSBox, Fields->NVFPS);
    SelectByIndex(TLFPSBox, Fields->TLFPS);
    SelectByIndex(IntervalBox, Fields->TLInterval);
    OnTheFlyCB->setChecked(OnTheFly);
    NVTimeLimit->setText(QString::number(Fields->NVTimeLimit));
    TLTimeLimit->setText(QString::number(Fields->TLTimeLimit));
    AVIDirEdit->setText(Fields->AVIDir);
    AVIDirEdit->setCursorPosition(0); // a folder too long for the box shows its start
    // A name already taken in the folder moves on to the next free number.
    proposalDate_ = Today();
    proposedAVINr_ = FreeRecordingNr(Fields->AVIDir, proposalDate_, Fields->AVINr);
    FileNameEdit->setText(ProposedVideoName(proposalDate_, proposedAVINr_));
}

void TAVIDialog::CompressorboxChange() {
    if (!AVIWriter)
        return;
    const int index = SelectedIndex(Compressorbox);
    // Index 0 or no selection passes an empty string; otherwise only the item text's first four
    // characters are passed.
    AVIWriter->SetCompressor(index < 1 ? QString() : Compressorbox->itemText(index).left(4));
}

void TAVIDialog::OpenCompressorDialogClick() {
    // The dialog opens only for a real compressor, that is, index 1 or above.
    if (AVIWriter && SelectedIndex(Compressorbox) > 0)
        AVIWriter->ShowCompressorDialog(this);
}

void TAVIDialog::StartbtnClick() {
    if (!Fields)
        return;
    Fields->UseNormalVideo = VideoMode->currentWidget() == NormalVideo;
    Fields->TimeUnits = SelectedIndex(TimeBox);
    Fields->CompressorInUse = SelectedIndex(Compressorbox);
    OnTheFly = OnTheFlyCB->isChecked();
    Fields->VideoSize = SelectedIndex(SizeBox);
    const QSize size = AviSizeForIndex(Fields->VideoSize);
    AVIWidth = size.width();
    AVIHeight = size.height();
    Fields->NVFPS = SelectedIndex(FPSBox);
    Fields->TLFPS = SelectedIndex(TLFPSBox);
    // A bad number leaves the fields so far written and the dialog open.
    if (!ReadCount(NVTimeLimit, Fields->NVTimeLimit) ||
        !ReadCount(TLTimeLimit, Fields->TLTimeLimit))
        return;
    Fields->TLInterval = SelectedIndex(IntervalBox);
    // An empty folder would put the frame folder at the root of the file system.
    QString folder = AVIDirEdit->text().trimmed();
    if (folder.isEmpty()) {
        // An empty edit falls back to the default folder, which is written into the edit so the
        // user sees where the file goes.
        folder = DefaultAviFolder();
        if (folder.isEmpty()) {
            AppPrompts().Message(QStringLiteral("QUVAR"),
                                 QStringLiteral("Choose a folder to store your videos."),
                                 MessageIcon::Error);
            return;
        }
        AVIDirEdit->setText(folder);
    }
    Fields->AVIDir = folder;
    if (!proposalDate_.isValid()) { // started without having been shown
        proposalDate_ = Today();
        // Without a show there is no shown proposal, so numbering starts from the stored number.
        proposedAVINr_ = Fields->AVINr;
    }
    // The folder may have changed since the proposal: it must name no file there either.
    TakeFreeName();
    // 1 tells the caller to start recording; Cancel leaves 0.
    StartStopTag = 1;
    accept();
}

// The number is advanced from the proposal past names taken in the current folder. The final name
// is shown, and the number after it is stored for the next recording.
void TAVIDialog::TakeFreeName() {
    if (!Fields)
        return;
    proposedAVINr_ = FreeRecordingNr(Fields->AVIDir, proposalDate_, proposedAVINr_);
    FileNameEdit->setText(ProposedVideoName(proposalDate_, proposedAVINr_));
    Fields->AVINr = NextAVINr(proposedAVINr_);
}

void TAVIDialog::CancelbtnClick() {
    // 0 tells the caller not to start.
    StartStopTag = 0;
    reject();
}

void TAVIDialog::SelectAVIDirClick() {
    QString start = Fields ? Fields->AVIDir : QString();
    // A stored folder that no longer exists falls back to a "QUVAR Videos" folder under the
    // pictures folder, created if missing. If that fails, the chooser opens with no start folder.
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        const QString pictures = GetSpecialFolder(SpecialFolderMyPictures, true);
        start = QString();
        if (!pictures.isEmpty() && QDir(pictures).mkpath(QStringLiteral("QUVAR Videos")))
            start = QDir(pictures).filePath(QStringLiteral("QUVAR Videos"));
    }
    const QString chosen =
        BrowseForFolder(QStringLiteral("Select a directory to store your videos"), start, true);
    // A cancelled chooser keeps the folder shown.
    if (!chosen.isEmpty()) {
        AVIDirEdit->setText(chosen);
        AVIDirEdit->setCursorPosition(0);
    }
}
