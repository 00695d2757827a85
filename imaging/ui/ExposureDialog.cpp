/*
 * Previews an exposure correction with seven sliders (brightness, contrast, saturation, gamma,
 * red, green, blue) on the target's work image, and applies it to the original image on OK. Each
 * time the dialog is shown, it converts the work image with ToBitmap24 into source_, which every
 * preview is computed from, and copies the work image into backup_, which Cancel restores. Each
 * slider change and each click on the overexposure box runs CorrectExposure from source_ into the
 * work image, then calls the target's Paint callback. While suspended_ is set, slider changes made
 * from code run no preview. Store and Recall keep one set of positions in tags_.
 */
#include "ExposureDialog.h"

#include "imaging/Bitmap.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/FormHelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <optional>

namespace {

// Range, starting position and tick and page step of one slider. Specs lists them in the order
// that Bars(), Positions() and tags_ all use.
struct BarSpec {
    const char* label;
    int minimum, maximum, defaultPosition, ticks;
};
// Brightness, contrast, saturation, gamma, red, green, blue.
constexpr std::array<BarSpec, 7> Specs{{
    {"Brightness", 128, 384, 255, 16},
    {"Contrast", -100, 100, 0, 10},
    {"Saturation", 0, 512, 255, 16},
    {"Gamma", -128, 255, 0, 32},
    {"Red", -64, 64, 0, 16},
    {"Green", -64, 64, 0, 16},
    {"Blue", -64, 64, 0, 16},
}};

// Gives each bar's starting position in Specs order. The constructor, FormShow and Reset therefore
// all land on the same values.
std::array<int, 7> Defaults() {
    std::array<int, 7> positions{};
    for (size_t i = 0; i < Specs.size(); ++i)
        positions[i] = Specs[i].defaultPosition;
    return positions;
}

} // namespace

// Builds one row per Specs entry, laid out as name, slider and value label. Every slider change
// also reaches ScrollBarChange, so a setValue made from code previews too unless suspended_ is
// set.
TBCSForm::TBCSForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BCSForm"));
    setWindowTitle(QStringLiteral("QUVAR Exposure Correction"));
    SetFixedDialogBorder(this);
    setFixedSize(455, 268);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    // Holds the sliders so that the named members below are bound in Specs order. Reordering Specs
    // alone would give the names other ranges.
    std::array<QSlider*, 7> bars{};
    for (size_t i = 0; i < Specs.size(); ++i) {
        const BarSpec& spec = Specs[i];
        auto* bar = new QSlider(Qt::Horizontal);
        bar->setRange(spec.minimum, spec.maximum);
        bar->setValue(spec.defaultPosition);
        bar->setTickInterval(spec.ticks);
        bar->setTickPosition(QSlider::TicksBelow);
        // A click beside the handle moves exactly one tick. For example, Brightness moves by 16
        // and Contrast by 10.
        bar->setPageStep(spec.ticks);
        auto* value = new QLabel(QString::number(spec.defaultPosition));
        value->setMinimumWidth(30);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        connect(bar, &QSlider::valueChanged, value,
                [value](int position) { value->setText(QString::number(position)); });
        connect(bar, &QSlider::valueChanged, this, [this] { ScrollBarChange(); });
        grid->addWidget(new QLabel(QString::fromLatin1(spec.label)), int(i), 0);
        grid->addWidget(bar, int(i), 1);
        grid->addWidget(value, int(i), 2);
        bars[i] = bar;
    }
    // This order must match Specs: Bars() and Positions() read the sliders back in it.
    tbBright = bars[0];
    tbContrast = bars[1];
    tbSaturation = bars[2];
    tbGamma = bars[3];
    tbRed = bars[4];
    tbGreen = bars[5];
    tbBlue = bars[6];
    tbBright->setObjectName(QStringLiteral("tbBright"));
    tbContrast->setObjectName(QStringLiteral("tbContrast"));
    tbSaturation->setObjectName(QStringLiteral("tbSaturation"));
    tbGamma->setObjectName(QStringLiteral("tbGamma"));
    tbRed->setObjectName(QStringLiteral("tbRed"));
    tbGreen->setObjectName(QStringLiteral("tbGreen"));
    tbBlue->setObjectName(QStringLiteral("tbBlue"));

    OverExposure = new QCheckBox(QStringLiteral("Show Overexposure"));
    // Bound to clicked, not toggled, so a setChecked made from code does not preview.
    connect(OverExposure, &QCheckBox::clicked, this, [this] { ScrollBarChange(); });
    // Each button is created with autoDefault off, so keyboard focus never turns it into the
    // default button. OK is then made the only default.
    auto makeButton = [this](const char* text, void (TBCSForm::*handler)()) {
        auto* button = new QPushButton(QString::fromLatin1(text));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    OK = makeButton("OK", &TBCSForm::OKClick);
    Cancel = makeButton("Cancel", &TBCSForm::CancelClick);
    Reset = makeButton("Reset", &TBCSForm::ResetClick);
    Store = makeButton("Store", &TBCSForm::StoreClick);
    Recall = makeButton("Recall", &TBCSForm::RecallClick);
    // Return on a slider confirms, as in the program's other dialogs.
    OK->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {OK, Cancel, Reset, Store, Recall})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(OverExposure);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
}

// Returns the sliders in Specs order, which FormShow, SetBars and StoreClick index by position.
std::array<QSlider*, 7> TBCSForm::Bars() const {
    return {tbBright, tbContrast, tbSaturation, tbGamma, tbRed, tbGreen, tbBlue};
}

// Reads the current slider values in Specs order; both the preview and the final apply use them.
ExposureSettings TBCSForm::Positions() const {
    return {tbBright->value(), tbContrast->value(), tbSaturation->value(), tbGamma->value(),
            tbRed->value(),    tbGreen->value(),    tbBlue->value()};
}

// The base handler runs first. Each showing then takes a fresh source and backup and resets the
// bars.
void TBCSForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TBCSForm::FormShow() {
    // Without a work image, source_ keeps its previous state. It is null after OK or Cancel, so
    // ApplyExposure then does nothing.
    if (target_.WorkImage) {
        source_ = ToBitmap24(*target_.WorkImage);
        backup_ = target_.WorkImage->copy();
    }
    // Setting the bars emits valueChanged, which would otherwise run one preview per bar on the
    // unchanged work image.
    suspended_ = true;
    const std::array<int, 7> defaults = Defaults();
    const auto bars = Bars();
    for (size_t i = 0; i < bars.size(); ++i)
        bars[i]->setValue(defaults[i]);
    suspended_ = false;
}

void TBCSForm::ScrollBarChange() {
    if (!suspended_)
        ApplyExposure(false);
}

void TBCSForm::ApplyExposure(bool final) {
    // The final run writes into OriginalImage and a preview writes into WorkImage; both read
    // source_. Overexposure marking appears only in previews.
    QImage* target = final ? target_.OriginalImage : target_.WorkImage;
    if (!target || source_.isNull())
        return;
    // A large image takes a noticeable time: the cursor says so. Small ones follow the
    // slider without it.
    constexpr qint64 LargeImagePixels = 4'000'000;
    std::optional<BusyCursor> busy;
    // The product is taken in 64 bits so that a huge image cannot overflow int. A 2000 x 2000
    // image (4,000,000 pixels) already gets the busy cursor.
    if (qint64(target->width()) * target->height() >= LargeImagePixels)
        busy.emplace();
    // A preview writes into the work image's own pixels once it has them: no allocation
    // per slider step.
    CorrectExposure(source_, *target, Positions(), !final && OverExposure->isChecked());
    if (target_.Paint)
        target_.Paint();
}

// Sets the adjustment tag, then rebuilds source_ from OriginalImage so the final correction starts
// from the original rather than the display copy. The work image keeps its last preview.
void TBCSForm::OKClick() {
    if (target_.ColorAdjustmentTag)
        *target_.ColorAdjustmentTag = 1;
    if (target_.OriginalImage)
        source_ = ToBitmap24(*target_.OriginalImage);
    ApplyExposure(true);
    // The preview's copy of the work image is no longer needed.
    source_ = QImage();
    backup_ = QImage();
    accept();
}

void TBCSForm::CancelClick() {
    // Restores the work image only if FormShow actually took a backup.
    if (target_.WorkImage && !backup_.isNull()) {
        *target_.WorkImage = backup_;
        if (target_.Paint)
            target_.Paint();
    }
    source_ = QImage();
    backup_ = QImage();
    reject();
}

// The first four bars change silently. Each of red, green and blue that actually changes value
// previews once. The closing ApplyExposure previews once more, which also covers the case where no
// bar changed.
void TBCSForm::SetBars(const std::array<int, 7>& positions) {
    const auto bars = Bars();
    suspended_ = true;
    for (size_t i = 0; i < 4; ++i)
        bars[i]->setValue(positions[i]);
    suspended_ = false;
    for (size_t i = 4; i < bars.size(); ++i)
        bars[i]->setValue(positions[i]);
    ApplyExposure(false);
}

void TBCSForm::ResetClick() {
    SetBars(Defaults());
}

// Keeps one set of positions. A second Store overwrites the first.
void TBCSForm::StoreClick() {
    const auto bars = Bars();
    for (size_t i = 0; i < bars.size(); ++i)
        tags_[i] = bars[i]->value();
}

void TBCSForm::RecallClick() {
    SetBars(tags_);
}
