/*
 * Fills the colour drop-downs and paints the font previews of the Preferences pages. ColourBox
 * stores each colour's value as item data; SelectColour finds that value or appends a "Custom"
 * item so an unlisted colour still shows, and SelectedColour reads the value back. ShowFontIn sets
 * a label's font and colours. FittedTextLabel paints its text scaled down, never up, to fit its
 * width.
 */
#include "ColourControls.h"

#include "settings/PrefPages.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace {

struct NamedColour {
    const char* Name;
    ColorRef Color;
};
constexpr NamedColour StandardColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF}};

QIcon ColourIcon(ColorRef colour) {
    QPixmap swatch(16, 12);
    swatch.fill(ToQColor(colour));
    return QIcon(swatch);
}

} // namespace

QComboBox* ColourBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const NamedColour& c : StandardColours)
        box->addItem(ColourIcon(c.Color), QString::fromLatin1(c.Name), uint(c.Color));
    return box;
}

void SelectColour(QComboBox* box, ColorRef colour) {
    int index = box->findData(uint(colour));
    // An unlisted colour is appended as "Custom" and selected, so SelectedColour hands it back
    // unchanged.
    if (index < 0) {
        box->addItem(ColourIcon(colour), QStringLiteral("Custom"), uint(colour));
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

ColorRef SelectedColour(const QComboBox* box) {
    return ColorRef(box->currentData().toUInt());
}

void ShowFontIn(QLabel* preview, const FontRecord& font) {
    preview->setFont(font.ToQFont());
    QPalette palette = preview->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    const QPalette system = QApplication::palette();
    // IsLightText picks the darker system colour behind light text, so a white font stays
    // readable.
    palette.setColor(QPalette::Window, IsLightText(font.Color) ? system.color(QPalette::Dark)
                                                               : system.color(QPalette::Button));
    preview->setPalette(palette);
    preview->setAutoFillBackground(true);
}

void FittedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    constexpr int margin_px = 4; // the text never touches the preview's edges
    // The room is the contents less 4 pixels on the left and right; the height is not reduced.
    const QRectF room = contentsRect().adjusted(margin_px, 0, -margin_px, 0);
    const QFontMetricsF metrics(font());
    const QString shown = text();
    const QSizeF size(metrics.boundingRect(shown).width(), metrics.height());
    // PreviewShrink gives a factor of at most 1: text twice as wide as the room is drawn at half
    // size or smaller, and text that fits is drawn at full size.
    const double scale = PreviewShrink(size, room.size());
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Translating to the room's centre before scaling makes the text shrink about the centre, so
    // it stays centred at any factor.
    painter.translate(room.center());
    painter.scale(scale, scale);
    // The box is centred on the origin at the unscaled text size; TextDontClip keeps glyphs that
    // overhang the measured box.
    const QRectF box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, shown);
}
