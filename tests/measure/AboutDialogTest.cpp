/*
 * Drives the About box through the real main window and checks its picture button and web label. A
 * timer callback queued before the menu action runs inside the modal box's event loop, inspects
 * the box, clicks the button and label, and closes it. Web pages go to a URL handler instead of a
 * browser.
 */
#include "measure/ui/AboutDialog.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Takes the web pages the program opens instead of a browser.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    // Registered for https, so pages opened through QDesktopServices reach Open by name; the
    // destructor removes it again for later tests.
    OpenedPages() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    ~OpenedPages() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    Q_INVOKABLE void Open(const QUrl& url) { pages.push_back(url.toString()); }
    QStringList pages;
};

// Counts pixels more than half opaque, so a transparent, empty icon gives 0 against the threshold
// of 300.
int InkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

} // namespace

// "&About..." shows the box modally; its picture button, with its caption under the picture,
// opens the second web page as the link opens the first.
TEST(AboutBox, ThePictureButtonShowsItsPictureAndCaptionAndOpensAPage) {
    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
    OpenedPages opened;
    CreateApplicationWindows({});
    bool seen = false;
    // With delay 0 this runs once events are processed, which happens inside the modal loop the
    // trigger below starts, so the box is already shown.
    QTimer::singleShot(0, [&] {
        TAboutDlg* about = AboutDlg.IfMade();
        ASSERT_NE(about, nullptr);
        // Whatever fails, the box closes and the test goes on.
        struct Closing {
            TAboutDlg* box;
            ~Closing() { box->reject(); }
        } closing{about};
        ASSERT_TRUE(about->isVisible());
        QToolButton* button = about->PictureButton;
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), QStringLiteral("Pictures made with QUVAR"));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        const QImage picture =
            button->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_GT(InkedPixels(picture), 300) << "a picture, not an empty square";
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(opened.pages, QStringList{QStringLiteral("https://quvar.org/pictures")});
        emit about->WebLabel->linkActivated(QStringLiteral("https://quvar.org"));
        EXPECT_EQ(opened.pages.size(), 2);
        EXPECT_EQ(opened.pages.value(1), QStringLiteral("https://quvar.org"));
        seen = true;
        about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    // Blocks until the box closes.
    Main->findChild<QAction*>(QStringLiteral("About1"))->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(AboutDlg.IfMade(), nullptr) << "released when it closes";
    DestroyApplicationWindows();
}

#include "AboutDialogTest.moc"
