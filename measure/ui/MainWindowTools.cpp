// The measuring window's tools: the mouse over the image, the rubber bands, the tool
// buttons and the result labels. Geometry and painting are in measure/ToolGeometry and
// measure/ToolDrawing; bands are drawn and erased only through XorDraw.

#include "FotoView.h"
#include "MainWindow.h"
#include "MeasurementListWindow.h"
#include "measure/Calibration.h"
#include "measure/LengthFormat.h"
#include "measure/ToolDrawing.h"
#include "measure/ToolGeometry.h"
#include "platform/NumberFormat.h"
#include "platform/Prompts.h"

#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QToolButton>

namespace {

constexpr int MinimumDrag = 3; // pixels; shorter drags measure nothing

// Button glyphs of the tool modes, drawn rather than shipped as pictures.
enum class Glyph { ArrowPx, ArrowUnit, DotPx, DotUnit, Circle, Oval };

// The unit beside the arrow or dot, 9 pixels high, centred in a 16 x 12 box at box's top
// left. It is the interface's own font scaled down: a font of its own size would cost the
// start a font of its own for two letters.
void DrawUnit(QPainter& painter, QPoint box, const QString& unit) {
    // The factor shrinks the interface font to 9 pixels, so a 12-pixel font gives 0.75. max(1, …)
    // keeps the division away from zero.
    const double scale = 9.0 / std::max(1, QFontInfo(painter.font()).pixelSize());
    painter.save();
    // The origin moves to the centre of the 16 x 12 box. The rectangle below is given in unscaled
    // units, so after scaling it covers that box exactly.
    painter.translate(box.x() + 8, box.y() + 6);
    painter.scale(scale, scale);
    painter.drawText(QRectF(-8 / scale, -6 / scale, 16 / scale, 12 / scale), Qt::AlignCenter, unit);
    painter.restore();
}

// Each glyph is drawn on a 32 x 24 transparent pixmap, the icon size the buttons are set to.
QIcon GlyphIcon(Glyph glyph) {
    QPixmap pixmap(32, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // The pixel variants are labelled "px"; every other glyph gets "µm", though only the unit
    // variants draw it.
    const QString unit = glyph == Glyph::ArrowPx || glyph == Glyph::DotPx ? QStringLiteral("px")
                                                                          : QStringLiteral("µm");
    switch (glyph) {
    case Glyph::ArrowPx:
    case Glyph::ArrowUnit:
        painter.drawLine(4, 20, 22, 4);
        painter.setBrush(Qt::black);
        painter.drawPolygon(QPolygon({{24, 2}, {14, 6}, {20, 12}}));
        DrawUnit(painter, {16, 12}, unit);
        break;
    case Glyph::DotPx:
    case Glyph::DotUnit:
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPoint(10, 10), 4, 4);
        DrawUnit(painter, {16, 12}, unit);
        break;
    case Glyph::Circle:
        painter.drawEllipse(QPoint(16, 12), 9, 9);
        break;
    case Glyph::Oval:
        painter.drawEllipse(QPoint(16, 12), 13, 7);
        break;
    }
    return QIcon(pixmap);
}

// Both arrays are indexed by ArrowpxImageTag in the same order (arrow in px, arrow in units, dot
// in px, dot in units), so a mode's caption and glyph stay paired.
const char* const ArrowModeAction[] = {"Draw Arrow. Position in px", "Draw Arrow. Position in µm",
                                       "Draw Dot. Position in px", "Draw Dot. Position in µm"};
const Glyph ArrowModeGlyph[] = {Glyph::ArrowPx, Glyph::ArrowUnit, Glyph::DotPx, Glyph::DotUnit};

} // namespace

// ---- Set-up ---------------------------------------------------------------------------

void TMain::BuildTools() {
    // MLabel shows the live value during a drag. ImgLabel is the floating result or text label
    // that waits to be committed.
    MLabel = new QLabel(Foto);
    MLabel->setObjectName(QStringLiteral("MLabel"));
    MLabel->hide();
    ImgLabel = new QLabel(Foto);
    ImgLabel->setObjectName(QStringLiteral("ImgLabel"));
    for (QLabel* label : {MLabel, ImgLabel}) {
        // The image area's dark background role would otherwise give the labels the
        // light text role: white text, whatever colour the settings give.
        label->setForegroundRole(QPalette::WindowText);
        label->setBackgroundRole(QPalette::Window);
    }
    ImgLabel->setCursor(Qt::PointingHandCursor);
    ImgLabel->hide();
    ImgLabel->installEventFilter(this);

    // With tracking on, moves without a button also reach FotoMouseMove, which MoveCropFrame
    // needs.
    Foto->setMouseTracking(true);
    Foto->OnMouseDown = [this](QMouseEvent* e, QPoint p) {
        FotoMouseDown(e->button(), e->modifiers(), p.x(), p.y());
    };
    Foto->OnMouseMove = [this](QMouseEvent* e, QPoint p) {
        FotoMouseMove(e->buttons(), e->modifiers(), p.x(), p.y());
    };
    Foto->OnMouseUp = [this](QMouseEvent* e, QPoint p) {
        FotoMouseUp(e->button(), e->modifiers(), p.x(), p.y());
    };

    // The filters let the window see presses on these buttons before the buttons handle them.
    for (QToolButton* b : {Calibrate, Measure, Closteriometer, ArrowButton, CircleButton})
        b->installEventFilter(this);
    // Only Calibrate and the list button also act on clicked; the other tool buttons act only
    // through the press filter.
    connect(Calibrate, &QToolButton::clicked, this, [this] { CalibrateClick(); });
    connect(MakeListButton, &QToolButton::clicked, this, [this] { MakeListButtonClick(); });
    MakeListButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    MakeListButton->setIconSize(QSize(24, 24));
    UpdateListButtonGlyph();
    ArrowButton->setIcon(GlyphIcon(Glyph::ArrowPx));
    CircleButton->setIcon(GlyphIcon(Glyph::Circle));
    for (QToolButton* b : {ArrowButton, CircleButton}) {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(32, 24));
    }
}

bool TMain::ToolEventFilter(QObject* watched, QEvent* event) {
    // The tool buttons act on mouse down of any button, as their captions and glyphs change
    // before the button is released; the second click of a quick pair cycles a mode too.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // The static_cast is valid because only press and double-click events reach this line.
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (QToolButton* b : {Calibrate, Measure, Closteriometer, ArrowButton, CircleButton})
            if (watched == b) {
                SpeedButtonMouseDown(b, mouse->button());
                // A left press goes on to the button, so it shows as checked. Presses with other
                // buttons are swallowed after acting, and the button stays as it was.
                return mouse->button() != Qt::LeftButton;
            }
    }
    // Every event on ImgLabel, not only mouse events, is handed to DragResultLabel, which decides
    // whether to consume it.
    if (watched == ImgLabel)
        return DragResultLabel(event);
    return false;
}

// ---- Tool buttons ---------------------------------------------------------------------

void TMain::SetAction(const QString& text) {
    Action->setText(text);
    Action->setToolTip(text);
}

// ToolMeasure, and any value not listed, maps to the Measure button.
QToolButton* TMain::ToolButtonOf(ActiveToolValue tool) const {
    switch (tool) {
    case ToolCalibrate:
        return Calibrate;
    case ToolClosteriometer:
        return Closteriometer;
    case ToolArrowOrDot:
        return ArrowButton;
    case ToolCircleOrOval:
        return CircleButton;
    case ToolMeasure:
        break;
    }
    return Measure;
}

void TMain::SelectTool(ActiveToolValue tool) {
    ActiveTool = tool;
    ToolButtonOf(tool)->setChecked(true);
}

void TMain::SelectMeasureTool() {
    SelectTool(ToolMeasure);
}

void TMain::SpeedButtonMouseDown(QToolButton* button, Qt::MouseButton mouseButton) {
    if (button == Calibrate) {
        SelectTool(ToolCalibrate);
        SetAction(QStringLiteral("Calibrate"));
    } else if (button == Measure) {
        SelectMeasureTool();
        SetAction(QStringLiteral("Measure"));
    } else if (button == Closteriometer) {
        SelectTool(ToolClosteriometer);
        SetAction(QStringLiteral("Closteriometry"));
    } else if (button == ArrowButton) {
        // A right press resets the unlisted arrow counter, so the next arrow or dot without an
        // active list is numbered 1.
        if (mouseButton == Qt::RightButton) {
            AppPrompts().Message(QStringLiteral("QUVAR"), QStringLiteral("Counter Reset"),
                                 MessageIcon::Information);
            ArrowButtonTag = 1;
        } else {
            ProcessArrowButton();
        }
    } else if (button == CircleButton) {
        ProcessCircleButton();
    }
    // Any tool button abandons a closteriometry waiting for its third point.
    ClosteriometerTag = 0;
}

// The first press only selects the tool. Each further press advances the mode and refreshes both
// the pixels-or-units flag and the glyph.
void TMain::ProcessArrowButton() {
    // The first press selects the tool, each further press steps its mode.
    if (ActiveTool == ToolArrowOrDot) {
        ArrowpxImageTag = NextArrowMode(ArrowpxImageTag);
        // ArrowAndDotResults reads this flag to choose between pixel and micrometre positions in
        // the list.
        PositionsInPixels = PositionInPixels(ArrowpxImageTag);
        ArrowButton->setIcon(GlyphIcon(ArrowModeGlyph[ArrowpxImageTag]));
    }
    SelectTool(ToolArrowOrDot);
    SetAction(QString::fromUtf8(ArrowModeAction[ArrowpxImageTag]));
}

void TMain::ProcessCircleButton() {
    if (ActiveTool == ToolCircleOrOval) {
        // The tag alternates between 0 for a circle and 1 for an oval.
        CircleButtonTag = CircleButtonTag == 0 ? 1 : 0;
        CircleButton->setIcon(GlyphIcon(CircleButtonTag == 1 ? Glyph::Oval : Glyph::Circle));
    }
    SelectTool(ToolCircleOrOval);
    SetAction(CircleButtonTag == 1 ? QStringLiteral("Draw Oval") : QStringLiteral("Draw Circle"));
}

void TMain::CalibrateClick() {
    // The scope operator calls the free function of the same name, not this method. If the user
    // declines, the Measure tool is selected again.
    if (::CalibrateClick(*this) == CalibrateChoice::Declined) {
        SelectMeasureTool();
        SetAction(QStringLiteral("Measure"));
    }
}

// ---- Rubber bands ---------------------------------------------------------------------

void TMain::ToggleBand() {
    // Drawing the same XOR band twice restores the pixels, so calling this once draws the band and
    // calling it again erases it. Only the changed region is repainted.
    QRegion changed;
    XorDraw(WorkImage, band_->Shape, band_->A, band_->B, band_->Width, band_->Colour, &changed);
    Foto->UpdateImageRegion(changed);
}

// The old band must be erased before band_ is replaced; otherwise its XOR pixels would stay in
// WorkImage. The pen width is at least 1.
void TMain::DrawBand(XorShape shape, QPoint a, QPoint b) {
    EraseBand();
    band_ = DrawnBand{shape, a, b, std::max(1, MeasurePenWidth), ToQColor(MeasurePenColor).rgb()};
    ToggleBand();
}

void TMain::EraseBand() {
    if (!band_)
        return;
    ToggleBand();
    band_.reset();
}

// A box at (10, 10) of size 20 x 20 gives corners (10, 10) and (30, 30).
void TMain::DrawEllipseBand(QRect box) {
    // The box as QPainter reads it: the outline spans x() to x() + width().
    DrawBand(XorShape::Ellipse, box.topLeft(), box.topLeft() + QPoint(box.width(), box.height()));
}

// With Ctrl held, the end snaps to an axis through the start point.
void TMain::DrawLineRubberBand(int X, int Y, bool ctrl) {
    const QPoint start(RubberBand.X1, RubberBand.Y1);
    QPoint end(X, Y);
    if (ctrl)
        end = SnapToAxis(start, end);
    const double d = Distance(start, end);
    // Below 3 pixels the previous band and value stay on screen unchanged.
    if (d < MinimumDrag)
        return;
    CurrentCalibration = EffectiveCalibration(*this).MicrometresPerPixel;
    DrawBand(XorShape::Line, start, end);
    // The value sits beside the mouse where it is now, not where it was.
    RubberBand.X2 = end.x();
    RubberBand.Y2 = end.y();
    ShowLiveValue(FormatLengthWithUnit(*this, d * CurrentCalibration));
}

// The band is drawn from a copy of RubberBand, and RubberBand takes the new end only afterwards.
void TMain::DrawEllipseRubberBand(int X, int Y) {
    TRubberBand next = RubberBand;
    next.X2 = X;
    next.Y2 = Y;
    if (CircleButtonTag == 0) {
        const int r = CircleRadius(next);
        DrawEllipseBand(CircleBounds({next.X1, next.Y1}, r));
        // A radius of 0 or 1 shows no value. The value uses CurrentCalibration as it was last set.
        if (r > 1)
            ShowLiveValue(FormatLengthWithUnit(*this, r * CurrentCalibration));
    } else {
        DrawEllipseBand(EllipseBoundsForOval(next));
        // Ovals get no result label, so the flag makes the mouse-up record an undo step instead.
        PushHistoryOnMouseUp = true;
    }
    RubberBand = next;
}

// ---- Mouse ----------------------------------------------------------------------------

void TMain::FotoMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y) {
    // Ctrl with any button crops to the free area and skips everything else.
    if (shift & Qt::ControlModifier) {
        CropToFreeArea();
        return;
    }
    // Floating overlays are painted in before the press is handled, so a new measurement never
    // lands underneath them.
    BurnInPendingOverlays();
    MLabel->hide();
    MLabel->clear();
    // A right press cancels a running mode; in tools mode it opens the crop size menu, with Alt
    // passed on.
    if (button == Qt::RightButton) {
        if (MeasureMode != ModeTools)
            CancelMode();
        else
            ShowCropSizeMenu(shift & Qt::AltModifier);
        return;
    }
    // Every press that is not a right press is handled here, whichever button it is.
    switch (MeasureMode) {
    case ModeFreeArea:
        StartFreeArea(X, Y);
        break;
    case ModeTools:
        StartMeasurement(X, Y);
        break;
    case ModeCropPixels:
    case ModeCropUnits:
        ExecuteCrop();
        break;
    default:
        break;
    }
}

void TMain::StartMeasurement(int X, int Y) {
    // A band left from an earlier drag is erased before the new one starts.
    EraseBand();
    MouseIsDown = true;
    // Tag 1 means the chord and its bisector are drawn; this press is the third point, which the
    // mouse-up measures as tag 2.
    if (ClosteriometerTag == 1)
        ClosteriometerTag = 2;
    // The band starts with zero length at the press point.
    RubberBand = {X, Y, X, Y};
}

void TMain::FotoMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int X, int Y) {
    // Busy keeps MoveCropFrame from being entered again while it is still running.
    if (Busy)
        return;
    Busy = true;
    MoveCropFrame(X, Y);
    Busy = false;
    if (!MouseIsDown || !(buttons & Qt::LeftButton))
        return;
    // Bands belong to the tools only: the free area draws its own rectangle.
    if (MeasureMode != ModeTools)
        return;
    // Dots draw no band; arrows, lines and ellipses do.
    const bool arrowWithBand = ActiveTool == ToolArrowOrDot && !IsDot(ArrowpxImageTag);
    if (ActiveTool != ToolArrowOrDot || arrowWithBand) {
        if (ActiveTool == ToolCircleOrOval)
            DrawEllipseRubberBand(X, Y);
        else
            DrawLineRubberBand(X, Y, shift & Qt::ControlModifier);
    }
}

void TMain::FotoMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y) {
    (void)button;
    MLabel->hide();
    MLabel->clear();
    FreeAreaDragging = false;
    Foto->unsetCursor();
    // A release with no press started here, or one already handled, does nothing more.
    if (!MouseIsDown)
        return;
    MouseIsDown = false;
    // Whatever the band shows goes first: the result is drawn where the mouse was let go.
    EraseBand();
    RubberBand.X2 = X;
    RubberBand.Y2 = Y;
    if (MeasureMode == ModeFreeArea) {
        StartFreeAreaFrame();
        return;
    }
    const QPoint start(RubberBand.X1, RubberBand.Y1);
    const QPoint end(X, Y);
    // Short drags are ignored here only for the Measure tool. The other tools run their own checks
    // below.
    if (ActiveTool == ToolMeasure && Distance(start, end) < MinimumDrag)
        return;
    if (MeasureMode != ModeTools)
        return;
    // LabelKind 0 marks a result label, so EditLabelText uses the smaller scale font and the
    // result background for it.
    LabelKind = 0;
    const QPen pen = MeasurePen(*this);
    const bool ctrl = shift & Qt::ControlModifier;

    if (ActiveTool == ToolCalibrate) {
        const bool calibrated = CalibrateByTwoPoints(*this, Distance(start, end), *this);
        if (calibrated)
            NotCalibrated->hide();
        ShowCalibration();
        // Measure follows every calibration drag, also a cancelled or refused one, and the
        // Action box says so.
        SelectMeasureTool();
        SetAction(QStringLiteral("Measure"));
        if (calibrated)
            TellUnstoredCalibration(*this);
    } else if (ActiveTool == ToolMeasure) {
        if (ctrl) {
            const QPoint snapped = SnapToAxis(start, end);
            RubberBand.X2 = snapped.x();
            RubberBand.Y2 = snapped.y();
        }
        // With Ctrl the line runs to the snapped end, and FinishLengthMeasurement measures that
        // same end.
        PaintLine(WorkImage, start, {RubberBand.X2, RubberBand.Y2}, pen);
        FinishLengthMeasurement();
    } else if (ActiveTool == ToolArrowOrDot) {
        if (!IsDot(ArrowpxImageTag)) {
            // The distance is rounded before the check: 2.6 becomes 3 and is drawn, while 2.5
            // becomes 2 and is ignored.
            if (RoundHalfEven(Distance(start, end)) < MinimumDrag)
                return;
            DrawArrow(ctrl);
        } else {
            // A dot uses only the press point. The band end is set one pixel down and right of it.
            RubberBand.X2 = RubberBand.X1 + 1;
            RubberBand.Y2 = RubberBand.Y1 + 1;
            DrawDot();
        }
    } else if (ActiveTool == ToolCircleOrOval) {
        // A shape without a result label is recorded here, also when no move drew its band.
        if (CircleButtonTag == 1) {
            PaintEllipse(WorkImage, EllipseBoundsForOval(RubberBand), pen);
            PushHistoryOnMouseUp = true;
        } else {
            const int r = CircleRadius(RubberBand);
            PaintEllipse(WorkImage, CircleBounds(start, r), pen);
            if (r > 1)
                ShowResultLabel(QStringLiteral("D = ") +
                                FormatLengthWithUnit(*this, 2 * r * CurrentCalibration));
            else
                PushHistoryOnMouseUp = true;
        }
    } else if (ActiveTool == ToolClosteriometer) {
        // Tag 2 is the third point. MeasureCurvature records its own undo step, so this path
        // returns before the common history push.
        if (ClosteriometerTag == 2) {
            MeasureCurvature(X, Y);
            Foto->ImageChanged();
            return;
        }
        // Tag 1 does nothing on release. It turns into 2 only at the next press.
        if (ClosteriometerTag == 0) {
            // A chord too short to measure is ignored like a short line.
            if (Distance(start, end) < MinimumDrag)
                return;
            // Small circles of radius 2 mark the chord's ends.
            PaintEllipse(WorkImage, CircleBounds(start, 2), pen);
            PaintEllipse(WorkImage, CircleBounds(end, 2), pen);
            PaintLine(WorkImage, start, end, pen);
            FinishLengthMeasurement();
            DrawChordBisector();
        }
    }
    // At most one undo step is recorded per release, and the flag is cleared for the next one.
    if (PushHistoryOnMouseUp) {
        AnnotationHistory.Add(WorkImage);
        PushHistoryOnMouseUp = false;
    }
    Foto->ImageChanged();
}

// ---- Measurement list -----------------------------------------------------------------

void TMain::MakeListButtonClick() {
    MakeListButton->setChecked(false);
    // The caption depends on whether the list was already active; the list is made active in any
    // case.
    SetAction(LBForm->IsListActive() ? QStringLiteral("Show Measurement List")
                                     : QStringLiteral("Initialize Measurement List"));
    LBForm->SetListActive(true);
    UpdateListButtonGlyph();
    // Placed again once shown: only then is the width of its frame known.
    const auto place = [this] {
        const QRect main = frameGeometry();
        LBForm->move(main.left() + main.width() - LBForm->frameGeometry().width() - 5,
                     main.top() + 50);
    };
    // The form is placed before showing, so it does not appear elsewhere first, and placed again
    // once its frame is known. It sits 5 pixels inside the main window's right edge and 50 below
    // its top.
    place();
    LBForm->show();
    place();
    // Rows below 1 are moved to 1 before measurements are added.
    if (LBForm->CurrentRow() < 1)
        LBForm->SetCurrentRow(1);
}

void TMain::UpdateListButtonGlyph() {
    MakeListButton->setChecked(false);
    // The form's state is asked only when IfMade reports that the form exists.
    MakeListButton->setIcon(MakeListGlyph(LBForm.IfMade() && LBForm->IsListActive()));
}

// ---- Results --------------------------------------------------------------------------

bool TMain::ListIsActive() const {
    return LBForm.IfMade() && LBForm->IsListActive();
}

void TMain::FinishLengthMeasurement() {
    // The length uses the stored end, which is snapped when Ctrl was held.
    const double d = Distance({RubberBand.X1, RubberBand.Y1}, {RubberBand.X2, RubberBand.Y2});
    if (d < MinimumDrag)
        return;
    CurrentCalibration = EffectiveCalibration(*this).MicrometresPerPixel;
    // At 0.5 µm per pixel, a 100-pixel line gives 50 µm.
    const double micrometres = d * CurrentCalibration;
    if (ListIsActive()) {
        // The row number is read before the measurement is added. The label and the Action box
        // show that number, not the length.
        const int n = LBForm->CurrentRow();
        LBForm->AddMeasurement({FormatLength(*this, micrometres)});
        // Activating the main window returns focus from the list form.
        activateWindow();
        SetAction(QStringLiteral("Count: %1").arg(n));
        ShowResultLabel(QString::number(n));
    } else {
        const QString text = FormatLengthWithUnit(*this, micrometres);
        SetAction(QStringLiteral("Last Distance: ") + text);
        ShowResultLabel(text);
    }
}

void TMain::DrawArrow(bool ctrl) {
    // The tip is the press point and the tail the release point, so the arrow points back to where
    // the drag began.
    const QPoint tip(RubberBand.X1, RubberBand.Y1);
    QPoint tail(RubberBand.X2, RubberBand.Y2);
    if (ctrl) {
        tail = SnapToAxis(tip, tail);
        RubberBand.X2 = tail.x();
        RubberBand.Y2 = tail.y();
    }
    const auto arrow = ArrowGeometry(tip, tail, ArrowHeadLength);
    // If ArrowGeometry gives no arrow, nothing is painted and no result is recorded.
    if (!arrow)
        return;
    PaintArrow(WorkImage, *arrow, MeasurePen(*this), FillArrow);
    ArrowAndDotResults();
}

void TMain::DrawDot() {
    PaintDot(WorkImage, {RubberBand.X1, RubberBand.Y1}, MeasurePen(*this));
    ArrowAndDotResults();
}

void TMain::ArrowAndDotResults() {
    int n;
    if (ListIsActive()) {
        n = LBForm->CurrentRow();
        // Positions are the press point, given in image pixels or converted to micrometres with
        // the current calibration.
        if (PositionsInPixels) {
            LBForm->AddMeasurement(
                {QString::number(RubberBand.X1), QString::number(RubberBand.Y1)});
        } else {
            const double cal = EffectiveCalibration(*this).MicrometresPerPixel;
            LBForm->AddMeasurement({FormatLength(*this, RubberBand.X1 * cal),
                                    FormatLength(*this, RubberBand.Y1 * cal)});
        }
        activateWindow();
    } else {
        // Without an active list, the counter is post-incremented, so after a reset the labels
        // read 1, 2, 3 and so on.
        n = ArrowButtonTag++;
    }
    ShowResultLabel(QString::number(n));
}

void TMain::DrawChordBisector() {
    // The chord is kept in chord_ until MeasureCurvature uses it for the third point.
    chord_ = ChordBisectorOf({RubberBand.X1, RubberBand.Y1}, {RubberBand.X2, RubberBand.Y2},
                             WorkImage.width());
    PaintLine(WorkImage, chord_.Line.p1(), chord_.Line.p2(), MeasurePen(*this));
    // Tag 1 makes the next press the third point.
    ClosteriometerTag = 1;
}

void TMain::MeasureCurvature(int X, int Y) {
    const auto arc = MeasureCurvatureGeometry(chord_, {X, Y});
    if (arc) {
        PaintArc(WorkImage, *arc, MeasurePen(*this));
        // The arc's pixel radius times micrometres per pixel gives the radius that is shown and
        // listed.
        const double rho = arc->Radius * EffectiveCalibration(*this).MicrometresPerPixel;
        const QFont font = MeasureTextFont(*this, WorkImage.height());
        PaintCurvatureTexts(
            WorkImage,
            MeasureText(*this, QStringLiteral("Radius = ") + FormatLengthWithUnit(*this, rho)),
            MeasureText(*this, QStringLiteral("Curvature = %1 degrees").arg(arc->AngleDegrees)),
            font);
        if (ListIsActive()) {
            LBForm->AddMeasurement(
                {FormatMeasureValue(arc->AngleDegrees), FormatLength(*this, rho)});
            activateWindow();
        }
    }
    // A third point on the chord's midpoint has no finite radius: the closteriometry is
    // abandoned without drawing.
    ClosteriometerTag = 0;
    SelectMeasureTool();
    MeasureMode = ModeTools;
    // An undo step is recorded only when something was drawn.
    if (arc)
        AnnotationHistory.Add(WorkImage);
}

// ---- Labels ---------------------------------------------------------------------------

QSize TMain::StyleValueLabel(QLabel* label, const QString& text) {
    // The widget font is the image font divided by the device ratio: a 24-pixel image font at
    // ratio 2 gives a 12-pixel widget font. The label then looks as the text will look once
    // painted into the image. The lower bound on the ratio keeps the division away from zero.
    const QFont imageFont = MeasureTextFont(*this, WorkImage.height());
    const QString shown = MeasureText(*this, text.trimmed());
    const double scale = std::max(Foto->devicePixelRatioF(), 1e-3);
    QFont font = imageFont;
    font.setPixelSize(std::max(1, int(RoundHalfEven(font.pixelSize() / scale))));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ToQColor(ScaleFont.Color));
    colours.setColor(QPalette::Window, ToQColor(UnitBackColor));
    // Only when the settings changed, not at every move.
    if (label->palette() != colours)
        label->setPalette(colours);
    label->setAutoFillBackground(!UnitTransparancy);
    if (label->font() != font)
        label->setFont(font);
    label->setText(shown);
    label->adjustSize();
    // The returned size is the text's size in image pixels, measured with the unscaled font, which
    // is what the placement functions expect.
    return LabelSize(shown, imageFont);
}

// Uses the same mapping as MoveOverlay: the label's top-left lands where the given image pixel
// starts.
void TMain::PlaceLabel(QLabel* label, QPoint imageTopLeft) {
    label->move(Foto->WidgetRect(QRect(imageTopLeft, QSize(1, 1))).topLeft().toPoint());
}

void TMain::ShowLiveValue(const QString& text) {
    // An empty or blank value hides the live label rather than showing an empty box.
    if (text.trimmed().isEmpty()) {
        MLabel->hide();
        return;
    }
    const QSize size = StyleValueLabel(MLabel, text);
    PlaceLabel(MLabel, LiveLabelPosition(RubberBand, size, WorkImage.size(),
                                         ActiveTool == ToolCircleOrOval));
    MLabel->show();
}

void TMain::ShowResultLabel(const QString& text) {
    // A label still floating is painted in first, so only one label is ever pending.
    CommitLabel();
    const QSize size = StyleValueLabel(ImgLabel, text);
    PlaceLabel(ImgLabel, ResultLabelPosition(RubberBand, size, WorkImage.size(),
                                             ActiveTool == ToolCircleOrOval));
    ImgLabel->show();
    ImgLabel->raise();
    ImgLabelTag = 1;
    // Placement 4 turns off the centre snap in OverlayMouseEvent for result labels.
    OverlayPlacement = 4;
}

bool TMain::DragResultLabel(QEvent* event) {
    const auto type = event->type();
    // Double clicks and every other event type pass on to ImgLabel.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The grab point is in label coordinates. Each left-button move places the label so that this
    // point stays under the mouse.
    if (type == QEvent::MouseButtonPress)
        labelGrab_ = mouse->position().toPoint();
    else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton))
        ImgLabel->move(ImgLabel->mapToParent(mouse->position().toPoint()) - labelGrab_);
    return true;
}

void TMain::CommitLabel() {
    // A bitmap label is committed by CommitLabelBitmap, which also clears the bitmap.
    if (!labelBitmap_.isNull()) {
        CommitLabelBitmap();
        return;
    }
    // A missing or hidden text label paints nothing; the tag is still zeroed.
    if (ImgLabelTag != 1 || ImgLabel->isHidden()) {
        ImgLabelTag = 0;
        return;
    }
    const QString text = ImgLabel->text();
    const QPoint topLeft = Foto->ImagePoint(ImgLabel->pos());
    const std::optional<QColor> background =
        UnitTransparancy ? std::nullopt : std::optional<QColor>(ToQColor(UnitBackColor));
    // The text is painted at the label's image position with the unscaled image font and the
    // result colours, and only the rectangle that PaintLabel returns is redrawn.
    Foto->UpdateImageRect(PaintLabel(WorkImage, topLeft, text,
                                     MeasureTextFont(*this, WorkImage.height()),
                                     ToQColor(ScaleFont.Color), background));
    ImgLabel->hide();
    ImgLabelTag = 0;
    AnnotationHistory.Add(WorkImage);
}

// Nothing is painted and no undo step is recorded; the pending label and any label bitmap are
// simply dropped.
void TMain::DiscardLabel() {
    ImgLabel->hide();
    ImgLabelTag = 0;
    labelBitmap_ = QImage();
    // The rebuild that discards the label also takes the chord of a closteriometry waiting
    // for its third point: its arc would be drawn for a chord no longer shown, perhaps in
    // pixels of another size.
    ClosteriometerTag = 0;
}
