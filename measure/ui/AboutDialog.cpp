/*
 * Builds the about box as one centred column: title, authors, version, creation text, a link to
 * the web page, a picture button for the pictures page and an OK button that accepts the dialog.
 * The constructor creates and lays out every widget, connects the link and the button to handlers
 * that hand the matching page address to the desktop's URL handler, and calls FormCreate last to
 * fill the version and creation labels. The two address constants feed the link text, the button's
 * tooltip and both handlers.
 */
#include "AboutDialog.h"

#include "measure/MainFields.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kWebPage = "https://quvar.org";
const char* const kPicturesPage = "https://quvar.org/pictures";

// A microscope drawn in the text colour, so the box needs no image file or format plugin.
QPixmap MicroscopePicture(const QColor& ink, qreal devicePixelRatio) {
    // The drawing uses 64 logical units. The pixmap holds side times the ratio in device pixels,
    // so at ratio 2 it is 128 x 128 and still shows at 64 x 64.
    const int side = 64;
    QPixmap picture(QSize(side, side) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    // Only the strokes show; the button's own background stays visible around them.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const auto stroke = [&](QPointF a, QPointF b, qreal width) {
        p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
    };
    stroke({20, 3}, {23, 10}, 7);  // eyepiece
    stroke({23, 9}, {31, 31}, 8);  // tube
    stroke({31, 31}, {33, 38}, 4); // objective
    stroke({16, 41}, {42, 41}, 4); // stage
    QPainterPath arm(QPointF(42, 54));
    arm.cubicTo(QPointF(56, 44), QPointF(54, 20), QPointF(30, 19));
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arm);
    // The knob and the foot are filled shapes: the pen is dropped and the ink becomes the brush.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(50, 36), 4, 4);           // focus knob
    p.drawRoundedRect(QRectF(12, 53, 42, 8), 3, 3); // foot
    return picture;
}

} // namespace

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("<b>QUVAR</b><br>Photography and measurement "
                                            "through the microscope"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* authors = new QLabel(QStringLiteral("Written by the QUVAR developers"));
    authors->setAlignment(Qt::AlignCenter);
    layout->addWidget(authors);
    VersionLabel = new QLabel;
    VersionLabel->setObjectName("VersionLabel");
    CreationLabel = new QLabel;
    CreationLabel->setObjectName("CreationLabel");
    // Both %1 markers take the same argument, so the link target and its visible text are one
    // address.
    WebLabel = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebPage));
    WebLabel->setObjectName("WebLabel");
    // The label does not open the link itself; a click emits linkActivated, and WebLabelClick
    // opens the page.
    WebLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    for (QLabel* label : {VersionLabel, CreationLabel, WebLabel}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    connect(WebLabel, &QLabel::linkActivated, this, [this] { WebLabelClick(); });
    PictureButton = new QToolButton;
    PictureButton->setObjectName("PictureButton");
    PictureButton->setText(QStringLiteral("Pictures made with QUVAR"));
    // The colour and ratio are read once, at construction, so the icon matches the palette and
    // screen density of that moment.
    PictureButton->setIcon(
        MicroscopePicture(palette().color(QPalette::WindowText), devicePixelRatioF()));
    PictureButton->setIconSize(QSize(64, 64));
    PictureButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    PictureButton->setAutoRaise(true);
    PictureButton->setCursor(Qt::PointingHandCursor);
    PictureButton->setToolTip(QString::fromLatin1(kPicturesPage));
    connect(PictureButton, &QToolButton::clicked, this, [this] { PictureButtonClick(); });
    layout->addWidget(PictureButton, 0, Qt::AlignHCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // This comes after the labels exist, because FormCreate writes into VersionLabel and
    // CreationLabel.
    FormCreate();
}

void TAboutDlg::FormCreate() {
    VersionLabel->setText(QuvarVersionText());
    CreationLabel->setText(QStringLiteral("April 2023"));
}

void TAboutDlg::WebLabelClick() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebPage)));
}

void TAboutDlg::PictureButtonClick() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kPicturesPage)));
}
