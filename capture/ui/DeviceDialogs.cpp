/*
 * Builds the capture control's two device dialogs from data read off the camera. The source dialog
 * asks its Reader for the controls, lays out one editor per control, and for every user change
 * calls the Writer, reads all controls again and rebuilds the form; each change is queued so the
 * rebuild never runs inside the signal of the widget being deleted. The format dialog fills three
 * linked boxes: formats by subtype, the sizes of the chosen subtype carrying the capability index
 * as data, and the rates OfferedFrameRates gives for that capability. A format change refills
 * sizes, then rates; a size change refills rates only.
 */
#include "DeviceDialogs.h"

#include "capture/VideoCapture.h"
#include "platform/NumberFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The controls are read once here so the first Rebuild has something to show; form_ is the one
// widget whose contents every Rebuild replaces.
TVideoSourceDialog::TVideoSourceDialog(Reader read, Writer write, QWidget* parent)
    : QDialog(parent), read_(std::move(read)), write_(std::move(write)) {
    setWindowTitle(QStringLiteral("Video Source Settings"));
    auto* layout = new QVBoxLayout(this);
    form_ = new QWidget(this);
    layout->addWidget(form_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* defaults =
        buttons->addButton(QStringLiteral("Defaults"), QDialogButtonBox::ResetRole);
    connect(defaults, &QPushButton::clicked, this, [this] { DefaultsClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    controls_ = read_();
    Rebuild();
}

// findChild searches recursively by the object name Rebuild sets; for an integer control this
// returns the row holding slider and spin box, not either of them.
QWidget* TVideoSourceDialog::Editor(const QString& name) const {
    return form_->findChild<QWidget*>(name);
}

// Writes the default of every writable control except buttons, whatever the Writer returns, then
// reads and rebuilds once for all of them.
void TVideoSourceDialog::DefaultsClick() {
    for (const V4l2Control& control : controls_)
        if (control.kind != V4l2Control::Kind::Button && !control.readOnly)
            write_(control.id, control.defaultValue);
    controls_ = read_();
    Rebuild();
}

// A Set that arrives while Rebuild is filling the editors is dropped.
void TVideoSourceDialog::Set(const V4l2Control& control, int value) {
    if (rebuilding_)
        return;
    write_(control.id, value);
    // Read back: the driver may round the value or switch other controls on or off.
    controls_ = read_();
    Rebuild();
}

void TVideoSourceDialog::Rebuild() {
    rebuilding_ = true;
    // A widget holds only one layout, so the old one goes before the new QFormLayout is made on
    // form_.
    delete form_->layout();
    for (QWidget* child : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child; // now, so Editor() never finds a stale one
    auto* form = new QFormLayout(form_);
    if (controls_.empty())
        form->addRow(new QLabel(QStringLiteral("The camera offers no settings."), form_));
    for (const V4l2Control& control : controls_) {
        QWidget* editor = nullptr;
        switch (control.kind) {
        case V4l2Control::Kind::Integer: {
            auto* row = new QWidget(form_);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, row);
            auto* spin = new QSpinBox(row);
            // Slider and spin box share the driver's range; a reported step of 0 still becomes a
            // step of 1.
            slider->setRange(control.minimum, control.maximum);
            spin->setRange(control.minimum, control.maximum);
            slider->setSingleStep(std::max(1, control.step));
            spin->setSingleStep(std::max(1, control.step));
            // The values are set before any connection exists, so showing the current value sends
            // nothing to the camera.
            slider->setValue(control.value);
            spin->setValue(control.value);
            slider->setMinimumWidth(220);
            rowLayout->addWidget(slider, 1);
            rowLayout->addWidget(spin);
            // Only the slider drives the spin box; what reaches the camera is decided from the
            // spin box's change or the slider's release.
            connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            // A drag is sent when released, not for every step on the way; the rebuild
            // that follows a change runs after the signal, never inside it.
            auto send = [this, control](int value) {
                // The captured control is the copy from this rebuild, so an unchanged value is not
                // sent. Dragging from 10 to 20: the spin box follows every step, but the slider is
                // down, so only the release sends 20; a keyboard step on the slider passes through
                // the spin box and is sent at once.
                if (value != control.value)
                    QMetaObject::invokeMethod(
                        this, [this, control, value] { Set(control, value); },
                        Qt::QueuedConnection);
            };
            connect(slider, &QSlider::sliderReleased, this,
                    [send, slider] { send(slider->value()); });
            connect(spin, &QSpinBox::valueChanged, this, [send, slider](int value) {
                if (!slider->isSliderDown())
                    send(value);
            });
            editor = row;
            break;
        }
        case V4l2Control::Kind::Boolean: {
            auto* box = new QCheckBox(form_);
            box->setChecked(control.value != 0);
            connect(box, &QCheckBox::toggled, this, [this, control](bool on) {
                QMetaObject::invokeMethod(
                    this, [this, control, on] { Set(control, on ? 1 : 0); }, Qt::QueuedConnection);
            });
            editor = box;
            break;
        }
        case V4l2Control::Kind::Menu: {
            auto* box = new QComboBox(form_);
            // Menu items with an empty name are skipped, and the others keep their position as
            // value: with minimum 0 and items "Manual", "", "Auto" the box offers 0 and 2.
            for (int i = 0; i < control.menuItems.size(); ++i)
                if (!control.menuItems[i].isEmpty())
                    box->addItem(control.menuItems[i], control.minimum + i);
            // A current value missing from the items leaves no entry selected; activated fires
            // only on the user's choice, not on this call.
            box->setCurrentIndex(box->findData(control.value));
            connect(box, &QComboBox::activated, this, [this, control, box](int index) {
                const int value = box->itemData(index).toInt();
                QMetaObject::invokeMethod(
                    this, [this, control, value] { Set(control, value); }, Qt::QueuedConnection);
            });
            editor = box;
            break;
        }
        case V4l2Control::Kind::Button: {
            auto* button = new QPushButton(control.name, form_);
            // A button control is triggered by writing 1.
            connect(button, &QPushButton::clicked, this, [this, control] {
                QMetaObject::invokeMethod(
                    this, [this, control] { Set(control, 1); }, Qt::QueuedConnection);
            });
            editor = button;
            break;
        }
        }
        // The driver name becomes the object name Editor() looks up; read-only or inactive
        // controls show but cannot be edited.
        editor->setObjectName(control.name);
        editor->setEnabled(!control.readOnly && !control.inactive);
        // A button already carries its name, so its row gets no label.
        form->addRow(control.kind == V4l2Control::Kind::Button ? QString() : control.name + ":",
                     editor);
    }
    rebuilding_ = false;
}

void ShowVideoSourceSettings(QWidget* parent, const QString& devicePath) {
    TVideoSourceDialog dialog(
        [devicePath] { return ReadV4l2Controls(devicePath); },
        [devicePath](uint32_t id, int value) { return SetV4l2Control(devicePath, id, value); },
        parent);
    dialog.exec();
}

// For a range with no listed rates: MinFrameRate 0, FrameRate 5, MaxFrameRate 30 give low 5 and
// high 30, so 5, 7.5, 10, 15, 20, 25, 30 before the limits below apply. A range with no positive
// end yields no rates; one where high equals low yields just that rate.
std::vector<double> OfferedFrameRates(const TVideoFormatInfo& capability) {
    std::vector<double> rates;
    if (!capability.FrameRates.empty()) {
        // A camera that lists its rates takes those alone: a rate between them is refused.
        rates = capability.FrameRates;
        std::sort(rates.begin(), rates.end());
    } else {
        const double low =
            capability.MinFrameRate > 0 ? capability.MinFrameRate : capability.FrameRate;
        const double high = std::max(capability.MaxFrameRate, capability.FrameRate);
        if (high <= 0)
            return rates;
        rates.push_back(low);
        for (double rate : {5.0, 7.5, 10.0, 15.0, 20.0, 25.0, 30.0, 50.0, 60.0})
            if (rate > low && rate < high)
                rates.push_back(rate);
        if (high > low)
            rates.push_back(high);
    }
    // Another rate would be stored as 25 by the control, not as the rate chosen.
    std::erase_if(rates, [](double rate) {
        return rate < TVideoCapture::MinFrameRate || rate > TVideoCapture::MaxFrameRate;
    });
    return rates;
}

namespace {
QString SizeText(const TVideoFormatInfo& format) {
    return QStringLiteral("%1 x %2").arg(format.Width).arg(format.Height);
}
} // namespace

TVideoFormatDialog::TVideoFormatDialog(std::vector<TVideoFormatInfo> capabilities, int current,
                                       double currentRate, QWidget* parent)
    : QDialog(parent), capabilities_(std::move(capabilities)) {
    setWindowTitle(QStringLiteral("Video Format Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FormatBox = new QComboBox(this);
    SizeBox = new QComboBox(this);
    RateBox = new QComboBox(this);
    form->addRow(QStringLiteral("Format:"), FormatBox);
    form->addRow(QStringLiteral("Size:"), SizeBox);
    form->addRow(QStringLiteral("Frames per second:"), RateBox);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Nothing in it grows: at a fixed size the window manager adds no resize handle, which
    // showed as an empty strip under the buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // One entry per subtype, in the order the capabilities list them.
    for (const TVideoFormatInfo& format : capabilities_)
        if (FormatBox->findText(format.SubType) < 0)
            FormatBox->addItem(format.SubType);
    // An out-of-range current capability leaves the first format selected.
    if (current >= 0 && current < int(capabilities_.size()))
        FormatBox->setCurrentIndex(FormatBox->findText(capabilities_[size_t(current)].SubType));
    FillSizes(current);
    FillRates(currentRate);
    // Connected after the first filling, so the initial values set up here trigger no refill.
    connect(FormatBox, &QComboBox::currentIndexChanged, this, [this] {
        // Keep the size when the new format offers it too.
        const QString size = SizeBox->currentText();
        FillSizes(-1);
        const int index = SizeBox->findText(size);
        if (index >= 0)
            SizeBox->setCurrentIndex(index);
        FillRates(ChosenFrameRate());
    });
    connect(SizeBox, &QComboBox::currentIndexChanged, this,
            [this] { FillRates(ChosenFrameRate()); });
}

// The blocker keeps the rate box from refilling while sizes are cleared and added. A size listed
// twice keeps the first capability index; a preferred index not in the box (such as -1) selects
// the first size.
void TVideoFormatDialog::FillSizes(int preferredCapability) {
    const QSignalBlocker block(SizeBox);
    SizeBox->clear();
    const QString subType = FormatBox->currentText();
    for (int i = 0; i < int(capabilities_.size()); ++i) {
        const TVideoFormatInfo& format = capabilities_[size_t(i)];
        if (format.SubType == subType && SizeBox->findText(SizeText(format)) < 0)
            SizeBox->addItem(SizeText(format), i);
    }
    const int index = SizeBox->findData(preferredCapability);
    SizeBox->setCurrentIndex(index >= 0 ? index : 0);
}

// The preferred rate matches within 1e-6; otherwise the last, highest rate is chosen. With no
// rates the index becomes -1 and ChosenFrameRate reports 0.
void TVideoFormatDialog::FillRates(double preferredRate) {
    const QSignalBlocker block(RateBox);
    RateBox->clear();
    const auto chosen = ChosenCapability();
    if (!chosen)
        return;
    int preferred = -1;
    for (double rate : OfferedFrameRates(capabilities_[size_t(*chosen)])) {
        if (std::abs(rate - preferredRate) < 1e-6)
            preferred = RateBox->count();
        RateBox->addItem(FormatGeneral(rate), rate);
    }
    RateBox->setCurrentIndex(preferred >= 0 ? preferred : RateBox->count() - 1);
}

// The size box's item data is the index into capabilities_ that FillSizes stored.
std::optional<int> TVideoFormatDialog::ChosenCapability() const {
    if (SizeBox->currentIndex() < 0)
        return std::nullopt;
    return SizeBox->currentData().toInt();
}

double TVideoFormatDialog::ChosenFrameRate() const {
    return RateBox->currentIndex() < 0 ? 0 : RateBox->currentData().toDouble();
}
