/*
 * Drives the preferences dialog: it builds and wires the pages, fills them on each show and copies
 * them into the measuring window's settings. Page fields travel as a PrefPageValues.
 * PageValuesFrom turns Settings into one and ShowPageValues puts it in the widgets; PageValues
 * reads it back, and ApplyPreferences checks it and hands it to ApplyPageValues. MC systems and
 * objectives are edited on the working copy work_ through Handle, which redraws their controls
 * with ShowWork. They reach Settings only in ApplyPreferences, after which the measuring window's
 * callbacks update its own controls.
 */
#include "PreferencesDialog.h"

#include "settings/MainSettings.h"
#include "settings/PrefFolders.h"

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Prompts.h"
#include "platform/ui/FormHelpers.h"
#include "platform/ui/QuvarApplication.h"
#include "settings/ui/ColourControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The fixed client size of the dialog; the fuller pages are laid out tightly to fit inside it.
constexpr int ClientWidth = 628;
constexpr int ClientHeight = 480;

} // namespace

TPrefDlg::TPrefDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrefDlg"));
    setWindowTitle(QStringLiteral("Preferences"));
    SetFixedDialogBorder(this);
    setFixedSize(ClientWidth, ClientHeight);

    // The page builders set the member widget pointers, so they must run before any connect or
    // event filter below uses them.
    Prefs = Named(new QTabWidget(this), "Prefs");
    TabSheet2 = Named(BuildImageCapturePage(), "TabSheet2");
    TabSheet1 = Named(BuildMicroscopePage(), "TabSheet1");
    TabSheet3 = Named(BuildMeasuringPage(), "TabSheet3");
    TabSheet5 = Named(BuildLabelsPage(), "TabSheet5");
    TabSheet4 = Named(BuildMiscellaneousPage(), "TabSheet4");
    // Tabs are added in display order, which is not the order of the TabSheet numbers.
    Prefs->addTab(TabSheet2, QStringLiteral("Image Capture"));
    Prefs->addTab(TabSheet1, QStringLiteral("Microscope and Camera"));
    Prefs->addTab(TabSheet3, QStringLiteral("Measuring and Tools"));
    Prefs->addTab(TabSheet5, QStringLiteral("Labels"));
    Prefs->addTab(TabSheet4, QStringLiteral("Miscellaneous"));

    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn");
    LoadSettings = Named(new QPushButton(QStringLiteral("Load Settings"), this), "LoadSettings");
    SaveSettings = Named(new QPushButton(QStringLiteral("Save Settings"), this), "SaveSettings");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LoadSettings);
    buttons->addWidget(SaveSettings);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Prefs);
    layout->addLayout(buttons);

    connect(Prefs, &QTabWidget::currentChanged, this, [this] { PrefsChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(LoadSettings, &QPushButton::clicked, this, [this] { LoadSettingsClick(); });
    connect(SaveSettings, &QPushButton::clicked, this, [this] { SaveSettingsClick(); });

    // The tag matches the button: 2 for selecting an existing folder, 1 for creating one from the
    // name field.
    connect(SelectPhotoDirBtn, &QPushButton::clicked, this, [this] { SelectPhotoDirBtnClick(2); });
    connect(CreatePhotoFolder, &QPushButton::clicked, this, [this] { SelectPhotoDirBtnClick(1); });
    connect(CreateDefaultFolder, &QPushButton::clicked, this,
            [this] { CreateDefaultFolderClick(); });
    connect(ImageTempButton, &QPushButton::clicked, this, [this] { ImageTempButtonClick(); });
    // Each scheme checkbox passes its own index, captured by value.
    for (int i = 0; i < NamingSchemeCount; ++i)
        connect(CB[i], &QCheckBox::clicked, this, [this, i] { CBClick(i); });
    connect(ResetFileNr, &QPushButton::clicked, this, [this] { ResetFilenrClick(); });
    // These events are handled in eventFilter: digits only in the counter, a click on the camera
    // folder to change it, the full path as a tooltip, and Return kept away from the units box.
    CaptureNrEdit->installEventFilter(this);
    FromCameraEdit->installEventFilter(this);
    PhotoDirEdit->installEventFilter(this);
    MeasureUnits->installEventFilter(this);

    connect(ScalePercentage, &QCheckBox::clicked, this, [this] { ScalePercentageClick(); });
    connect(ScaleWidthUpDown, &QSpinBox::valueChanged, this, [this] { ScaleWidthUpDownClick(); });
    connect(ScaleMarginUpDown, &QSpinBox::valueChanged, this, [this] { ScaleMarginUpDownClick(); });
    connect(ScaleTextHeightUpDown, &QSpinBox::valueChanged, this,
            [this] { ScaleTextHeightUpDownClick(); });
    connect(rbBlack, &QRadioButton::clicked, this, [this] { ScaleColorClick(); });
    connect(rbWhite, &QRadioButton::clicked, this, [this] { ScaleColorClick(); });
    connect(MeasureUnits, &QComboBox::currentTextChanged, this, [this] { MeasureUnitsChange(); });
    connect(SelectSMFont, &QPushButton::clicked, this, [this] { SelectSMFontClick(); });
    connect(SelectLabelFont, &QPushButton::clicked, this, [this] { SelectLabelFontClick(); });
    connect(SelectCopyrightFont, &QPushButton::clicked, this,
            [this] { SelectCopyrightFontClick(); });

    // activated is emitted only for a user's choice, so programmatic changes of the current item,
    // such as those ShowWork makes, do not run these handlers.
    connect(NameBox, &QComboBox::activated, this,
            [this](int index) { Handle([index](PrefMCSystems& w) { w.NameBoxClick(index); }); });
    connect(DefaultMCsystembox, &QComboBox::activated, this, [this](int index) {
        Handle([index](PrefMCSystems& w) { w.DefaultMCsystemboxChange(index); });
    });
    connect(CamIsDSLR, &QCheckBox::clicked, this,
            [this](bool on) { Handle([on](PrefMCSystems& w) { w.CamIsDSLRClick(on); }); });
    // Connects a button to a no-argument member of PrefMCSystems, run through Handle so the
    // controls are redrawn afterwards.
    const auto button = [this](QAbstractButton* b, void (PrefMCSystems::*handler)()) {
        connect(b, &QAbstractButton::clicked, this,
                [this, handler] { Handle([handler](PrefMCSystems& w) { (w.*handler)(); }); });
    };
    button(AddMic, &PrefMCSystems::AddMicClick);
    button(DelMic, &PrefMCSystems::DelMicClick);
    button(EditMic, &PrefMCSystems::EditMicClick);
    button(AddObj, &PrefMCSystems::AddObjClick);
    button(DelObj, &PrefMCSystems::DelObjClick);
    button(RenameObjective, &PrefMCSystems::RenameObjectiveClick);
    button(Upbtn, &PrefMCSystems::LbMoveItemUp);
    button(Downbtn, &PrefMCSystems::LbMoveItemDown);
    // A click, also on the entry already selected, and a selection by the keys.
    const auto objectiveClick = [this] {
        const int row = ObjectivesBox->currentRow();
        Handle([row](PrefMCSystems& w) { w.ObjectivesBoxClick(row); });
    };
    connect(ObjectivesBox, &QListWidget::itemClicked, this, objectiveClick);
    // ShowWork blocks the list's signals while it sets the row, so only user changes arrive here.
    connect(ObjectivesBox, &QListWidget::currentRowChanged, this, objectiveClick);
}

// The pages are refilled on every show, before the base class handles the event.
void TPrefDlg::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TPrefDlg::FormShow() {
    PrefsChange();
    // Forgets the apply of an earlier opening, so LastApply reports only this one.
    lastApply_.reset();
    // Without settings, the pages show the defaults of a fresh TMainSettings.
    const TMainSettings none;
    const TMainSettings& main = Settings ? *Settings : none;
    work_.FormShow(main, PanelSystemName);
    // Puts the working copy's systems and objectives into their controls.
    ShowWork();
    ShowPageValues(PageValuesFrom(main));
}

void TPrefDlg::ShowPageValues(const PrefPageValues& v) {
    // filling_ stays true until every field is set, which marks these changes as made by the code
    // and not by the user.
    filling_ = true;
    DefaultPhotoFolderEdit->clear();
    FromCameraEdit->setText(v.WatchFolder);
    SaveGrabbedFramesCB->setChecked(v.SaveGrabbedFrames);
    // An extension outside the list is shown as stored, so that OK keeps it.
    ImageExt->setCurrentIndex(ImageExt->findText(v.SaveExtension));
    ImageExt->setEditText(v.SaveExtension);
    PhotoDirEdit->setText(v.PhotoFolder);
    // An invalid stored date shows today's date, which PageValues then reads back.
    DateTimePicker->setDate(v.SampleDate.isValid() ? v.SampleDate : QDate::currentDate());
    LocationEdit1->setText(v.Location);
    LocationEdit2->setText(v.Coordinates);
    PrefixEdit->setText(v.Prefix);
    CaptureNrEdit->setText(v.CounterText);
    checkedScheme_ = v.CheckedScheme;
    // Only the box at CheckedScheme is checked; with -1, or any index outside 0 to
    // NamingSchemeCount - 1, no box is checked.
    for (int i = 0; i < NamingSchemeCount; ++i)
        CB[i]->setChecked(i == v.CheckedScheme);
    ShowSchemeEnables(v.CheckedScheme);
    PopulateMeasuringAndLabels(v);
    CheckRadio(SetDimensions, v.UseWidth ? 0 : 1);
    Copyrightstr->setText(v.CopyrightText);
    BMPComment->setChecked(v.WriteBmpComment);
    ResizeWarning->setChecked(v.WarningOnResize);
    ExternalFileWarning->setChecked(v.WarningOnExternalFile);
    filling_ = false;
}

void TPrefDlg::PopulateMeasuringAndLabels(const PrefPageValues& v) {
    // Saves and restores filling_, because this runs both inside ShowPageValues, which has already
    // set it, and on its own from LoadSettingsClick.
    const bool wasFilling = filling_;
    filling_ = true;
    sizes_ = v.Sizes;
    ScalePercentage->setChecked(v.ScaleAsPercentage);
    // setChecked does not emit clicked, so the handler that follows the box is called directly;
    // the same holds for the colour below.
    ScalePercentageClick();
    (v.ScaleBlack ? rbBlack : rbWhite)->setChecked(true);
    ScaleColorClick();
    scaleFont_ = v.ScaleFont;
    ShowFontIn(ScaleFontDemo, scaleFont_);
    ShowScaleFontDemo();
    AdjustColor();
    ShowScaleText->setChecked(v.ShowScaleText);
    cbScaleBackground->setChecked(v.ScaleTransparent);
    CheckRadio(ScalePositionGroup, v.ScalePosition);
    (v.ScaleType2 ? ScaleType2 : ScaleType1)->setChecked(true);
    MeasurePenWidth->setValue(v.MeasurePenWidth);
    SelectColour(MeasureLineColorBox, v.MeasurePenColor);
    SelectColour(BackGroundColor, v.UnitBackColor);
    {
        // Blocks currentTextChanged so that MeasureUnitsChange does not run; the divisions list is
        // refilled just below instead.
        const QSignalBlocker quiet(MeasureUnits);
        // A unit not in the list makes findText return -1, which is raised to 0, the first unit.
        MeasureUnits->setCurrentIndex(std::max(MeasureUnits->findText(v.LengthUnit), 0));
    }
    ScaleDivisionsBox->clear();
    // The division items depend on the unit, so they are filled only after the unit is set.
    ScaleDivisionsBox->addItems(ScaleDivisionItems(MeasureUnits->currentText()));
    ScaleDivisionsBox->setCurrentIndex(
        DivisionsPositionForUnit(v.ScaleDivisions, MeasureUnits->currentText()));
    Addunit->setChecked(v.AddUnit);
    FillArrowBox->setChecked(v.FillArrow);
    ArrowHeadLength->setText(v.ArrowHeadText);
    cbUnitTransparancy->setChecked(v.UnitTransparancy);
    labelFont_ = v.LabelFont;
    ShowFontIn(LabelFont, labelFont_);
    CheckRadio(LabelBox, v.LabelPosition);
    copyrightFont_ = v.CopyrightFont;
    ShowFontIn(CopyrightFont, copyrightFont_);
    CheckRadio(CopyrightBox, v.CopyrightPosition);
    CheckRadio(ObjectivePosBox, v.ObjectiveLabelPosition);
    WLEdit->setText(v.WrapText);
    filling_ = wasFilling;
}

PrefPageValues TPrefDlg::PageValues() const {
    PrefPageValues v;
    v.WatchFolder = FromCameraEdit->text();
    v.SaveGrabbedFrames = SaveGrabbedFramesCB->isChecked();
    v.PhotoFolder = PhotoDirEdit->text();
    v.SaveExtension = ImageExt->currentText();
    v.SampleDate = DateTimePicker->date();
    v.Location = LocationEdit1->text();
    v.Coordinates = LocationEdit2->text();
    // Stays -1 when no scheme box is checked; if several were checked, the highest index would
    // win.
    v.CheckedScheme = -1;
    for (int i = 0; i < NamingSchemeCount; ++i)
        if (CB[i]->isChecked())
            v.CheckedScheme = i;
    v.CounterText = CaptureNrEdit->text();
    v.Prefix = PrefixEdit->text();

    v.ScaleAsPercentage = ScalePercentage->isChecked();
    v.Sizes = sizes_;
    v.ScaleBlack = rbBlack->isChecked();
    v.ShowScaleText = ShowScaleText->isChecked();
    v.ScaleTransparent = cbScaleBackground->isChecked();
    v.ScalePosition = ScalePositionGroup->checkedId();
    v.ScaleType2 = ScaleType2->isChecked();
    // An empty box gives index -1, which is stored as 0.
    v.ScaleDivisions = std::max(ScaleDivisionsBox->currentIndex(), 0);
    v.MeasurePenWidth = MeasurePenWidth->value();
    v.MeasurePenColor = SelectedColour(MeasureLineColorBox);
    v.UnitBackColor = SelectedColour(BackGroundColor);
    v.LengthUnit = MeasureUnits->currentText();
    v.AddUnit = Addunit->isChecked();
    v.UnitTransparancy = cbUnitTransparancy->isChecked();
    v.ArrowHeadText = ArrowHeadLength->text();
    v.FillArrow = FillArrowBox->isChecked();
    v.ScaleFont = scaleFont_;
    // The font the preview shows, its height included: the objective label is drawn in it.
    v.ScaleFont.Size = FontPointsForPixelHeight(ScalePreviewPixelHeight(
        ScalePercentage->isChecked(), ScaleTextHeightUpDown->value(), WorkImageHeight));

    v.LabelFont = labelFont_;
    // No checked button gives -1, which is stored as 0; the same holds for the two positions
    // below.
    v.LabelPosition = std::max(LabelBox->checkedId(), 0);
    v.WrapText = WLEdit->text();
    v.CopyrightFont = copyrightFont_;
    v.CopyrightText = Copyrightstr->text();
    v.CopyrightPosition = std::max(CopyrightBox->checkedId(), 0);
    v.ObjectiveLabelPosition = std::max(ObjectivePosBox->checkedId(), 0);

    // Any id but 1, even -1 for no checked button, means width.
    v.UseWidth = SetDimensions->checkedId() != 1;
    v.WriteBmpComment = BMPComment->isChecked();
    v.WarningOnResize = ResizeWarning->isChecked();
    v.WarningOnExternalFile = ExternalFileWarning->isChecked();
    return v;
}

bool TPrefDlg::eventFilter(QObject* watched, QEvent* event) {
    // Lets through keys without text, such as the arrows, as well as Backspace, paste, control
    // characters and single digits. Any other key shows a message and is swallowed. Example:
    // typing "a" shows "Numbers only" and leaves the text unchanged.
    if (watched == CaptureNrEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool control = text.isEmpty() || key->key() == Qt::Key_Backspace ||
                             key->matches(QKeySequence::Paste) ||
                             text[0].category() == QChar::Other_Control;
        if (!control && !(text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')) {
            AppPrompts().Message(QString(), QStringLiteral("Numbers only"), MessageIcon::None);
            return true;
        }
    } else if (watched == FromCameraEdit && event->type() == QEvent::MouseButtonPress) {
        ImageTempButtonClick();
        return true;
    } else if (watched == PhotoDirEdit && event->type() == QEvent::ToolTip) {
        PhotoDirEdit->setToolTip(PhotoDirEdit->text());
    } else if (watched == MeasureUnits && event->type() == QEvent::KeyPress) {
        // Return picks nothing in a closed list, and must not close the dialog with OK.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    // Every other event, and the keys let through above, get the base class handling.
    return QDialog::eventFilter(watched, event);
}

namespace {

// The file dialog starts in the program folder, or with no folder when there are no settings, and
// shows only .ini files.
FileDialogRequest SettingsFileRequest(const QString& caption, const TMainSettings* main) {
    FileDialogRequest request;
    request.caption = caption;
    request.folder = main ? main->ProgramFolder : QString();
    request.fileName = QStringLiteral("*.ini");
    request.filters = {QStringLiteral("ini-files (*.ini)")};
    request.defaultSuffix = QStringLiteral("ini");
    return request;
}

} // namespace

void TPrefDlg::LoadSettingsClick() {
    const auto chosen =
        AppPrompts().OpenFile(SettingsFileRequest(QStringLiteral("Load Settings"), Settings));
    // Nothing happens when the file dialog is cancelled, returns an empty path, or no settings are
    // set.
    if (!chosen || chosen->path.isEmpty() || !Settings)
        return;
    try {
        // In force at once, also when the dialog is cancelled afterwards; the measuring
        // window writes it to its settings file when the dialog closes. A file that cannot
        // be read changes nothing.
        TMainSettings loaded = *Settings;
        ReadMeasuringSettings(IniFile(chosen->path), loaded);
        *Settings = loaded;
        PrefPageValues values = PageValues();
        TakeAppearanceFrom(*Settings, values);
        PopulateMeasuringAndLabels(values);
        Copyrightstr->setText(values.CopyrightText);
        if (ShowAppearanceInMainWindow)
            ShowAppearanceInMainWindow();
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
    }
}

void TPrefDlg::SaveSettingsClick() {
    const auto chosen =
        AppPrompts().SaveFile(SettingsFileRequest(QStringLiteral("Save Settings"), Settings));
    // The same early returns as in LoadSettingsClick.
    if (!chosen || chosen->path.isEmpty() || !Settings)
        return;
    try {
        // The pages are applied first, so the file holds what the dialog shows, and a refused
        // apply writes no file. The apply stays in force even if the dialog is cancelled
        // afterwards.
        if (!ApplyPreferences())
            return;
        IniFile ini(chosen->path);
        WriteMeasuringSettings(ini, *Settings);
        ini.Save();
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
    }
}

void TPrefDlg::PrefsChange() {
    // Load Settings and Save Settings are shown only on the Measuring and Labels tabs, whose
    // appearance values they carry.
    const bool appearance =
        Prefs->currentWidget() == TabSheet3 || Prefs->currentWidget() == TabSheet5;
    LoadSettings->setVisible(appearance);
    SaveSettings->setVisible(appearance);
}

void TPrefDlg::Handle(const std::function<void(PrefMCSystems&)>& handler) {
    // Each MC-system handler acts on work_ only; ShowWork then redraws all the related controls,
    // so a handler need not know which controls it affected.
    handler(work_);
    ShowWork();
}

void TPrefDlg::ShowWork() {
    ShowItems(NameBox, work_.Names(), work_.NameIndex());
    ShowItems(DefaultMCsystembox, work_.Names(), work_.CaptureIndex());
    {
        // Blocked so that setCurrentRow and clear do not call ObjectivesBoxClick back.
        const QSignalBlocker quiet(ObjectivesBox);
        const QStringList labels = work_.ObjectiveLabels();
        QStringList shown;
        for (int i = 0; i < ObjectivesBox->count(); ++i)
            shown << ObjectivesBox->item(i)->text();
        // The list is rebuilt only when its labels differ, so an unchanged list keeps its items
        // and scroll position.
        if (shown != labels) {
            ObjectivesBox->clear();
            ObjectivesBox->addItems(labels);
        }
        ObjectivesBox->setCurrentRow(work_.ObjectiveIndex());
        // When no objective is chosen, any remaining selection is cleared as well.
        if (work_.ObjectiveIndex() < 0)
            ObjectivesBox->clearSelection();
    }
    DefaultLabel->setText(work_.DefaultLabel());
    CamIsDSLR->setChecked(work_.CamIsDSLR());
}

bool TPrefDlg::ApplyPreferences() {
    if (!Settings)
        return false;
    // Every field is checked before anything is taken over, so a refusal changes nothing.
    const PrefPageValues values = PageValues();
    // A bad field throws QuvarError with the reason, which OKBtnClick and SaveSettingsClick catch
    // and show.
    if (const QString error = PageValuesError(values, Settings->NamingScheme); !error.isEmpty())
        throw QuvarError(error);
    // When the photo folder clashes with the camera folder, the warning is shown and the edit goes
    // back to the stored photo folder before returning false.
    if (FoldersConflict(values)) {
        AppPrompts().Message(QString(), PhotoFolderIsCameraFolderWarning(), MessageIcon::Warning);
        PhotoDirEdit->setText(Settings->PhotoFolder);
        return false;
    }
    // From here on the settings change: the systems first, then the page values.
    const std::optional<bool> useDSLR = work_.ApplyMCSystems(*Settings);
    // Records what this apply took over; System is -1 when no MC system remains.
    lastApply_ = AppliedCapture{CaptureChangedTag(),
                                Settings->NrOfMCSystems > 0 ? Settings->DefaultMCSystem : -1};
    // For each of the MaxMCSystems slots of the opening, records where that system now sits in the
    // applied table.
    for (int i = 0; i < MaxMCSystems; ++i)
        lastApply_->IndexNow[size_t(i)] = work_.IndexNowOf(i);
    if (ShowAppliedInMainWindow)
        ShowAppliedInMainWindow(useDSLR);
    ApplyPageValues(values, *Settings);
    // Comes after ApplyPageValues because it reads the naming scheme that was just applied.
    if (SetIncludeMag)
        SetIncludeMag(IncludeMagForScheme(Settings->NamingScheme));
    if (ShowAppearanceInMainWindow)
        ShowAppearanceInMainWindow();
    return true;
}

void TPrefDlg::OKBtnClick() {
    // A refused apply leaves the dialog open with every setting as it was.
    setResult(0);
    try {
        // accept runs only after a successful apply; a thrown error is shown and the dialog stays
        // open.
        if (ApplyPreferences())
            accept();
    } catch (const std::exception& error) {
        QuvarApplication::ShowError(error);
    }
}
