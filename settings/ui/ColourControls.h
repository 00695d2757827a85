#pragma once
// The colour lists of the Preferences pages and the font previews: the sixteen standard
// colours, and a colour that is none of them shown as "Custom" so that OK keeps it.

#include "settings/FontRecord.h"

#include <QLabel>

class QComboBox;
class QWidget;

QComboBox* ColourBox(QWidget* parent);
void SelectColour(QComboBox* box, ColorRef colour);
ColorRef SelectedColour(const QComboBox* box);

// The preview label shows font: typeface, size, style and colour, light text on the darker
// background so that a white font stays visible.
void ShowFontIn(QLabel* preview, const FontRecord& font);

// A one-line preview that shows its whole text: a font too large for the label is drawn
// smaller, centred, rather than cut at both ends. Its font stays the one asked for.
class FittedTextLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
