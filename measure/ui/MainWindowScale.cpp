// Scale bars and text labels: they float over the image, where the user drags them,
// toggles the scale's text or edits the label, until something commits them into the work
// image. Layout, placement and painting come from the measure core.

#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"

#include "measure/Calibration.h"
#include "measure/McSystemAccess.h"
#include "measure/ScaleBar.h"
#include "platform/NumberFormat.h"
#include "platform/Prompts.h"
#include "platform/ui/QtPrompts.h"
#include "settings/FontAndTextDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Hands the overlays' mouse events to the window before any other filter sees them.
class OverlayFilter final : public QObject {
public:
    // The window passed as parent owns the filter, so the filter is deleted with it; every event
    // sent to a widget the filter is installed on goes through handler_ first.
    OverlayFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> handler)
        : QObject(parent), handler_(std::move(handler)) {}
    // Returning true swallows the event, so the watched overlay never gets it; false lets Qt
    // deliver it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override { return handler_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> handler_;
};

// Only these four types count, so wheel, hover and paint events reach the overlays untouched;
// OverlayMouseEvent checks the same set again.
bool IsOverlayMouseEvent(const QEvent* event) {
    const auto type = event->type();
    return type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
           type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
}

// The device pixel ratio makes the pixmap take its size divided by the ratio in device-independent
// pixels. At ratio 2, a 200-pixel-wide bitmap fills 100 units, one screen pixel per bitmap pixel.
QPixmap ImagePixmap(const QImage& image, double scale) {
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// fill(0) makes all 121 pixels transparent before the green disc is painted over the full 11 x 11
// box. The result is the centre marker that OverlayMouseEvent shows during a drag.
QImage LimeCircle() {
    QImage image(11, 11, QImage::Format_ARGB32);
    image.fill(0);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    painter.drawEllipse(QRect(0, 0, 11, 11));
    return image;
}

} // namespace

// ImgLabel must already exist, since its filter is installed below, so BuildTools has to run
// before this. All three labels are children of Foto and stay hidden until a scale bar or drag
// needs them.
void TMain::BuildOverlays() {
    ScaleImage = new QLabel(Foto);
    ScaleImage->setObjectName(QStringLiteral("ScaleImage"));
    // Keeps the scale bitmap's transparent pixels see-through, so the image shows between the bar
    // and its text.
    ScaleImage->setAttribute(Qt::WA_TranslucentBackground);
    ScaleImage->hide();
    PosLabel = new QLabel(Foto);
    PosLabel->setObjectName(QStringLiteral("PosLabel"));
    PosLabel->setAlignment(Qt::AlignRight);
    // The label paints its own Window-coloured box, so the position readout stays legible over any
    // part of the image.
    PosLabel->setForegroundRole(QPalette::WindowText);
    PosLabel->setBackgroundRole(QPalette::Window);
    PosLabel->setAutoFillBackground(true);
    PosLabel->hide();
    PosShape = new QLabel(Foto);
    PosShape->setObjectName(QStringLiteral("PosShape"));
    PosShape->setPixmap(QPixmap::fromImage(LimeCircle()));
    PosShape->resize(11, 11);
    PosShape->hide();
    auto* filter = new OverlayFilter(this, [this](QObject* watched, QEvent* event) {
        // Only mouse events concern the overlays. The others pass without touching the
        // window: the overlays still get some while they are deleted, after its destructor.
        if (!IsOverlayMouseEvent(event))
            return false;
        if (watched == ScaleImage)
            return OverlayMouseEvent(ScaleImage, event);
        if (watched == ImgLabel)
            return OverlayMouseEvent(ImgLabel, event);
        return false;
    });
    ScaleImage->installEventFilter(filter);
    // This filter is installed after the one BuildTools put on ImgLabel, and Qt calls the most
    // recently installed filter first. When this one returns true, the window's own filter never
    // sees that mouse event.
    ImgLabel->installEventFilter(filter);
    // The burn-in hook paints the floating scale bar into WorkImage. The discard hook hides it and
    // zeroes its tag, so a later CommitScaleBar paints nothing.
    SetBurnInOverlays([this] { CommitScaleBar(); });
    SetDiscardOverlays([this] {
        ScaleImage->hide();
        ScaleImageTag = 0;
    });
}

// Foto converts the overlay's widget position into image pixels, which are the coordinates that
// compositing and clamping use.
QPoint TMain::OverlayImagePos(const QWidget* overlay) const {
    return Foto->ImagePoint(overlay->pos());
}

// A 1 x 1 image rectangle is mapped to widget space and its top-left taken, so the overlay starts
// where that image pixel starts. This is the inverse of OverlayImagePos, apart from rounding.
void TMain::MoveOverlay(QWidget* overlay, QPoint imageTopLeft) {
    overlay->move(Foto->WidgetRect(QRect(imageTopLeft, QSize(1, 1))).topLeft().toPoint());
}

// The scale bar and bitmap labels report their bitmap's size. A text result label has only its
// widget, so its size is scaled back by the device ratio: a 50 x 20 widget at ratio 1.5 gives 75 x
// 30 image pixels.
QSize TMain::OverlayImageSize(const QWidget* overlay) const {
    if (overlay == ScaleImage)
        return scaleBitmap_.size();
    if (!labelBitmap_.isNull())
        return labelBitmap_.size();
    const double scale = Foto->devicePixelRatioF();
    return {int(RoundHalfEven(overlay->width() * scale)),
            int(RoundHalfEven(overlay->height() * scale))};
}

// ---- Scale bar ------------------------------------------------------------------------

void TMain::InsertScaleClick(int tag) {
    // Scale bars are inserted only while no other mode, such as a crop or free area, is in
    // progress.
    if (MeasureMode != ModeTools)
        return;
    // Any label or scale bar still floating is painted into the image first, so inserting a new
    // bar never drops an older one.
    CommitLabel();
    CommitScaleBar();
    if (WorkImage.isNull())
        return;
    ScaleLength = ScaleLengthFromTag(tag, LengthUnit);
    // A refused render has already told the user why, and nothing is shown.
    if (!RenderScaleBar())
        return;
    ++ScaleImageTag;
    // The margin depends on the image height. The placement is computed in image pixels and
    // converted to a widget position by MoveOverlay.
    const int margin = ScaleMargin(*this, WorkImage.height());
    MoveOverlay(ScaleImage,
                ScalePlacement(ScalePosition, WorkImage.size(), scaleBitmap_.size(), margin));
    ScaleImage->setCursor(Qt::PointingHandCursor);
    ScaleImage->show();
    ScaleImage->raise();
    // Clears any earlier drag state, so a right click on the new bar re-renders it instead of
    // being taken for part of a drag.
    OverlayDragging = false;
}

// CurrentCalibration is updated even when the render is refused. A refusal returns before the
// bitmap and tag are touched, so the bar on screen stays as it was.
bool TMain::RenderScaleBar() {
    const double c = EffectiveCalibration(*this).MicrometresPerPixel;
    CurrentCalibration = c;
    const ScaleBarImage bar =
        RenderScaleBitmap(*this, ScaleLength, ScaleImageTag, c, WorkImage.size());
    if (bar.Refusal != ScaleRefusal::None) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             bar.Refusal == ScaleRefusal::NotCalibrated
                                 ? QStringLiteral("Image is not calibrated")
                                 : QStringLiteral("Not possible. Scale is wider than image"),
                             MessageIcon::None);
        return false;
    }
    // The tag carries the bar's text state from one render to the next: a render started from this
    // tag, as a right click does, gets the state that the previous render returned.
    ScaleImageTag = bar.Text.State;
    scaleBitmap_ = bar.Image;
    const QPixmap pixmap = ImagePixmap(scaleBitmap_, Foto->devicePixelRatioF());
    ScaleImage->setPixmap(pixmap);
    // Resizing to the pixmap's device-independent size makes the label exactly as large as the
    // bar, with no padding that would shift the hit area.
    ScaleImage->resize(pixmap.deviceIndependentSize().toSize());
    return true;
}

// A zero tag or a hidden bar means nothing is pending. The tag is still zeroed, so every path
// leaves the bar uncommitted-free.
void TMain::CommitScaleBar() {
    if (ScaleImageTag == 0 || ScaleImage->isHidden()) {
        ScaleImageTag = 0;
        return;
    }
    ScaleImage->hide();
    ScaleImage->unsetCursor();
    // The bitmap is composited at the overlay's position in image pixels. Only the returned
    // rectangle is redrawn, and the result becomes a new undo step.
    Foto->UpdateImageRect(CompositeOverlay(WorkImage, scaleBitmap_, OverlayImagePos(ScaleImage)));
    AnnotationHistory.Add(WorkImage);
    ScaleImageTag = 0;
}

// The pen colour and tag are saved because a refused render must leave both exactly as they were.
// The text state is pre-flipped so that the render's own handling of the state leaves the text as
// it is shown.
void TMain::ToggleScaleColour() {
    const ColorRef pen = ScalePenColor;
    const int state = ScaleImageTag;
    ScalePenColor = ToggledScalePenColour(ScalePenColor);
    ScaleImageTag = PreFlipScaleTextState(ScaleImageTag, ShowScaleText);
    if (!RenderScaleBar()) {
        ScalePenColor = pen;
        ScaleImageTag = state;
    }
}

// ---- Labels ---------------------------------------------------------------------------

void TMain::ShowLabelBitmap(const QString& text, const QFont& font, const QColor& colour,
                            std::optional<QColor> background) {
    // The text is kept as rendered, padding and line breaks included, so EditLabelText can offer
    // it again.
    labelText_ = text;
    labelBitmap_ = RenderLabelBitmap(text, font, colour, background);
    const QPixmap pixmap = ImagePixmap(labelBitmap_, Foto->devicePixelRatioF());
    // A result label styled by StyleValueLabel may still fill its background. Turning that off
    // lets the bitmap's own background, or its transparency, show.
    ImgLabel->setAutoFillBackground(false);
    ImgLabel->setPixmap(pixmap);
    ImgLabel->resize(pixmap.deviceIndependentSize().toSize());
}

void TMain::InsertLabelClick(int tag) {
    // A crop frame or free area drawn by inversion would otherwise stay in the image.
    if (MeasureMode != ModeTools)
        return;
    CommitLabel();
    CommitScaleBar();
    if (WorkImage.isNull())
        return;
    // MeasureMode holds the label tag only while this method runs; it is set back to ModeTools
    // before returning.
    MeasureMode = tag;
    // LabelKind later tells EditLabelText which font and wrap length belong to this label.
    LabelKind = tag;
    QString text;
    FontRecord font;
    int placement = 0;
    if (tag == ModeCopyrightLabel) {
        text = WithCopyrightSign(CopyrightText);
        font = CopyrightFont;
        placement = CopyrightPosition;
    } else if (tag == ModeTextLabel) {
        text = WrapLabelText(QStringLiteral("Right Click to Enter Text"), WrapLength);
        font = LabelFont;
        placement = LabelPosition;
    } else {
        const TMCsystem* system = CurrentSystem(*this);
        // The objective index is used only after ObjectiveInUse accepts it, and a missing system
        // or empty name falls back to "Unknown".
        if (system && ObjectiveInUse(*system, system->CurrentObjective))
            text = system->Objectives[size_t(system->CurrentObjective)].ObjStr;
        if (text.isEmpty())
            text = QStringLiteral("Unknown");
        font = ScaleFont;
        placement = ObjectiveLabelPosition;
    }
    text = ItalicPadded(text, font.Style & StyleItalic);
    // Inserted labels start unwrapped; a wrap length is stored only once EditLabelText is used.
    LabelWrap = 0;
    ShowLabelBitmap(text, font.ToQFont(), ToQColor(font.Color), std::nullopt);
    // A tag of 1 marks a pending label that CommitLabel or CommitLabelBitmap will paint in.
    ImgLabelTag = 1;
    // Placements below 4 switch on the centre snap in OverlayMouseEvent. Result labels use 4,
    // which leaves it off.
    OverlayPlacement = placement;
    const QPoint at = LabelPlacement(placement, WorkImage.size(), labelBitmap_.size());
    MoveOverlay(ImgLabel, at);
    ImgLabel->setCursor(Qt::PointingHandCursor);
    ImgLabel->show();
    ImgLabel->raise();
    // The tooltip gives the left edge and the bottom edge: placed at (10, 300) with a height of
    // 40, it reads "10  340 px".
    ImgLabel->setToolTip(
        QStringLiteral("%1  %2 px").arg(at.x()).arg(at.y() + labelBitmap_.height()));
    MeasureMode = ModeTools;
    OverlayDragging = false;
}

// The bitmap is painted in only when it is pending and visible. Hiding, zeroing the tag and
// nulling the bitmap happen on every path, so OverlayImageSize and CommitLabel afterwards treat
// ImgLabel as a text label.
void TMain::CommitLabelBitmap() {
    if (ImgLabelTag == 1 && !ImgLabel->isHidden()) {
        ImgLabel->hide();
        ImgLabel->unsetCursor();
        Foto->UpdateImageRect(CompositeOverlay(WorkImage, labelBitmap_, OverlayImagePos(ImgLabel)));
        AnnotationHistory.Add(WorkImage);
    }
    ImgLabel->hide();
    ImgLabelTag = 0;
    labelBitmap_ = QImage();
}

void TMain::EditLabelText() {
    const AskingWindow asking(this); // the label editor belongs here, whichever window is active
    // A text result label has no bitmap, so its widget text is edited instead.
    QString text = labelBitmap_.isNull() ? ImgLabel->text() : labelText_;
    // Old line breaks are removed because wrapping is applied again below from the entered length.
    text.remove(u'\r');
    text.remove(u'\n');
    // Free text labels offer the shared WrapLength, while the other kinds offer their own
    // LabelWrap.
    QString wrap = QString::number(LabelKind == ModeTextLabel ? WrapLength : LabelWrap);
    if (!AppFontAndTextDialogs().InputTextAndWrap(QStringLiteral("QUVAR Label"),
                                                  QStringLiteral("Enter (Modify) the Label text:"),
                                                  text, wrap))
        return;
    // Cancelling the dialog or entering a non-integer wrap length leaves the label unchanged.
    const std::optional<int32_t> length = ParseInteger(wrap.trimmed());
    if (!length) {
        AppPrompts().Message(QStringLiteral("QUVAR"),
                             QStringLiteral("'%1' is not a valid integer value").arg(wrap),
                             MessageIcon::Error);
        return;
    }
    text = WithCopyrightSign(text);
    FontRecord font = LabelKind == ModeCopyrightLabel ? CopyrightFont
                      : LabelKind == ModeTextLabel    ? LabelFont
                                                      : ScaleFont;
    // LabelKind 0 is a result label, which is drawn at 70% of the scale font in integer
    // arithmetic: size 20 becomes 14.
    if (LabelKind == 0)
        font.Size = font.Size * 70 / 100;
    text = ItalicPadded(text, font.Style & StyleItalic);
    // Only the non-text kinds store the entered length; a free text label uses it for this edit
    // alone.
    if (LabelKind != ModeTextLabel)
        LabelWrap = *length;
    // A length of 0 or less leaves the text unwrapped.
    if (*length > 0)
        text = WrapLabelText(text, *length);
    // A result label keeps its own background; the others stay transparent.
    const std::optional<QColor> background = LabelKind == 0 && !UnitTransparancy
                                                 ? std::optional<QColor>(ToQColor(UnitBackColor))
                                                 : std::nullopt;
    ShowLabelBitmap(text, font.ToQFont(), ToQColor(font.Color), background);
    // The new bitmap may be larger than the old one, so its position is clamped again to keep it
    // inside the image, 5 pixels from the edges.
    MoveOverlay(ImgLabel, ClampOverlay(OverlayImagePos(ImgLabel), labelBitmap_.size(),
                                       WorkImage.size(), VisibleImageRect(), 5));
}

// ---- Dragging -------------------------------------------------------------------------

QRect TMain::VisibleImageRect() const {
    // The viewport's top-left is expressed in Foto coordinates. It is negative when the Foto is
    // smaller than the viewport, so it is clamped to 0. The rectangle starts at the first visible
    // image pixel and is as large as the whole image.
    const QPoint origin = Foto->mapFrom(MeasureBox->viewport(), QPoint(0, 0));
    const QPoint topLeft =
        Foto->ImagePoint(QPointF(std::max(origin.x(), 0), std::max(origin.y(), 0)));
    return {topLeft, WorkImage.size()};
}

// The readout goes 2 pixels left of the overlay. If that would cross the widget's left edge, it
// goes 2 pixels right of the overlay instead, 3 pixels below the overlay's top.
void TMain::PlacePosLabel(const QWidget* overlay) {
    PosLabel->adjustSize();
    int left = overlay->x() - 2 - PosLabel->width();
    if (left < 0)
        left = overlay->x() + overlay->width() + 2;
    PosLabel->move(left, overlay->y() + 3);
}

bool TMain::OverlayMouseEvent(QLabel* overlay, QEvent* event) {
    if (!IsOverlayMouseEvent(event))
        return false;
    const auto type = event->type();
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool scale = overlay == ScaleImage;
    const QPoint mousePoint = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // A right click outside a drag re-renders the scale bar or opens the label editor. The
        // event is consumed either way.
        if (mouse->button() == Qt::RightButton && !OverlayDragging) {
            if (scale)
                RenderScaleBar();
            else
                EditLabelText();
            return true;
        }
        // The press point is kept in overlay coordinates, so during the drag the overlay holds the
        // same offset to the mouse.
        OverlayDragStart = mousePoint;
        OverlayDragging = true;
        PlacePosLabel(overlay);
        PosLabel->show();
        PosLabel->raise();
        return true;
    }
    const QSize image = WorkImage.size();
    const QSize size = OverlayImageSize(overlay);
    // The centre snap applies to the scale bar and to labels placed with values below 4, and never
    // to result labels.
    const bool centreRule = scale || OverlayPlacement < 4;
    if (type == QEvent::MouseMove) {
        if (!OverlayDragging || !(mouse->buttons() & Qt::LeftButton))
            return true;
        const QPoint before = OverlayImagePos(overlay);
        // The readout shows the position before this move, measured from the image's left and
        // bottom edges. On a 1000-pixel-high image, an overlay at y 900 with height 40 is 60 from
        // the bottom; x 250 in percent reads 25.0 %.
        const int fromBottom = image.height() - (before.y() + size.height());
        if (scale && ScaleAsPercentage)
            PosLabel->setText(QStringLiteral("%1 %\n%2 %")
                                  .arg(100.0 * before.x() / image.width(), 0, 'f', 1)
                                  .arg(100.0 * fromBottom / image.height(), 0, 'f', 1));
        else
            PosLabel->setText(QStringLiteral("%1 px\n%2 px").arg(before.x()).arg(fromBottom));
        // Holding Ctrl lets the scale bar reach the image edge; labels always keep 5 pixels.
        const int margin = scale ? (QApplication::keyboardModifiers() & Qt::ControlModifier
                                        ? 0
                                        : ScaleMargin(*this, image.height()))
                                 : 5;
        // The mouse in Foto coordinates, minus the grab offset, gives the overlay's new widget
        // top-left, which is then converted to image pixels for clamping.
        const QPoint moved = Foto->ImagePoint(overlay->mapToParent(mousePoint) - OverlayDragStart);
        const QPoint held = ClampOverlay(moved, size, image, VisibleImageRect(), margin);
        MoveOverlay(overlay, held);
        PlacePosLabel(overlay);
        // Near the centre only the green marker appears, 11 pixels above and left of the overlay;
        // the snap itself waits for the release.
        if (centreRule && NearImageCentre(held.x(), size.width(), image.width())) {
            PosShape->move(overlay->pos() - QPoint(11, 11));
            PosShape->show();
            PosShape->raise();
        } else {
            PosShape->hide();
        }
        return true;
    }
    // Any remaining event is a release. Near the centre, the overlay is set to the exact middle:
    // an image 1000 wide with an overlay 200 wide puts it at x 400.
    OverlayDragging = false;
    const QPoint at = OverlayImagePos(overlay);
    if (centreRule && NearImageCentre(at.x(), size.width(), image.width()))
        MoveOverlay(overlay, {(image.width() - size.width()) / 2, at.y()});
    PosShape->hide();
    PosLabel->hide();
    return true;
}
