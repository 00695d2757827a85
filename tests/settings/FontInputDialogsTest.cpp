/*
 * Drives the font dialog and the label-input dialog through AppFontAndTextDialogs and checks what
 * each call returns and writes back. A zero-delay timer scripts each dialog from inside the modal
 * loop that the call under test starts. The fixture builds the application windows before each
 * test and destroys them afterwards. It also holds a temporary program folder and scripted prompts
 * for the length of the test. The style-index helpers are checked on their own. A last test, run
 * without the windows, checks that every request reports cancel and leaves its text argument
 * alone.
 */
#include "measure/ui/ApplicationWindows.h"
#include "settings/FontAndTextDialogs.h"
#include "settings/ui/FontDialog.h"
#include "settings/ui/InputDialog.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The fixture's windows make the SimpleFontDialog and InputDialog pointers usable; the tests
// assert they are non-null before relying on them.
class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override { CreateApplicationWindows({}); }
    void TearDown() override { DestroyApplicationWindows(); }
    // Runs whileShown once the dialog is up, inside its modal loop.
    static void WhenShown(QDialog* dialog, std::function<void()> whileShown) {
        // The timer only fires once an event loop runs, which here is the dialog's modal loop, so
        // WhenShown must be called before the call that shows the dialog. Passing the dialog as
        // the context object drops the callback if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog, whileShown] {
            EXPECT_TRUE(dialog->isVisible());
            whileShown();
        });
    }

    // The members are declared in this order so that the temporary directory exists before
    // ScopedProgramFolder takes its path, and it outlives that folder scope on destruction.
    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
};

// The default colour 0x0000FF has its low byte set, and the dialog previews it as Qt red. ColorRef
// therefore keeps red in the lowest byte and blue in the highest.
FontRecord Font(const QString& name, int style, ColorRef color = 0x0000FF, int size = 14) {
    FontRecord font;
    font.Name = name;
    font.Style = style;
    font.Color = color;
    font.Size = size;
    return font;
}

} // namespace

// Only the bold and italic bits pick the index: italic adds 1 and bold adds 2. Underline and
// strike-out have no effect, so underline alone is index 0 and all four bits give 3.
TEST(FontStyleIndex, BoldAndItalicOnly) {
    struct Case {
        int bits;
        int index;
        const char* name;
    } cases[] = {
        {0, 0, "Regular"},
        {StyleItalic, 1, "Italic"},
        {StyleBold, 2, "Bold"},
        {StyleBold | StyleItalic, 3, "Bold Italic"},
        {StyleUnderline, 0, "Regular"},
        {StyleBold | StyleItalic | StyleUnderline | StyleStrikeOut, 3, "Bold Italic"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StyleIndexOf(c.bits), c.index) << c.bits;
        EXPECT_EQ(StyleName(c.index), c.name);
        // Re-applying a value's own index must return the value unchanged, strike-out and
        // underline included.
        EXPECT_EQ(WithStyleIndex(c.bits, c.index), c.bits) << "the other bits stay";
    }
    // WithStyleIndex swaps only the bold and italic bits. Underline plus bold set to index 1
    // becomes underline plus italic.
    EXPECT_EQ(WithStyleIndex(StyleUnderline | StyleBold, 1), StyleUnderline | StyleItalic);
}

TEST_F(SmallDialogs, TheFontDialogOpensOnTheFontsStyle) {
    ASSERT_NE(SimpleFontDialog, nullptr);
    EXPECT_EQ(SimpleFontDialog->windowTitle(), "QUVAR Select Font");
    // No listed family may start with '@'.
    for (int i = 0; i < SimpleFontDialog->FontNamesListBox->count(); ++i)
        EXPECT_FALSE(SimpleFontDialog->FontNamesListBox->item(i)->text().startsWith('@'));
    // The test needs at least one installed family, because the dialog can only select a name that
    // is in its list.
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty()) << "no font installed";

    struct Case {
        int style;
        QString shown;
    } cases[] = {{StyleBold | StyleItalic, "Bold Italic"},
                 {StyleUnderline, "Regular"},
                 {StyleItalic | StyleStrikeOut, "Italic"}};
    for (const Case& c : cases) {
        // Upper-casing the family name checks that the dialog finds the list entry regardless of
        // case and shows the entry's own spelling.
        FontRecord font = Font(family.toUpper(), c.style);
        const FontRecord before = font;
        // Capturing c by reference is valid because SelectFont runs the modal loop, and with it
        // this callback, before the loop iteration ends.
        WhenShown(SimpleFontDialog, [&] {
            EXPECT_EQ(SimpleFontDialog->Style->text(), c.shown);
            EXPECT_EQ(SimpleFontDialog->StyleListBox->currentItem()->text(), c.shown);
            EXPECT_EQ(SimpleFontDialog->FontName->text(), family) << "found without regard to case";
            EXPECT_EQ(SimpleFontDialog->FontNamesListBox->currentItem()->text(), family);
            EXPECT_EQ(SimpleFontDialog->ExampleLabel->text(), "AaBbYyZz");
            EXPECT_EQ(SimpleFontDialog->ExampleLabel->font().bold(), bool(c.style & StyleBold));
            // The preview never shows underline, even though the style bits are otherwise carried
            // along.
            EXPECT_EQ(SimpleFontDialog->ExampleLabel->font().underline(), false);
            EXPECT_EQ(SimpleFontDialog->ExampleLabel->palette().color(QPalette::WindowText),
                      QColor(Qt::red));
            QTest::mouseClick(SimpleFontDialog->CancelBtn, Qt::LeftButton);
        });
        // Cancel makes SelectFont return false.
        EXPECT_FALSE(AppFontAndTextDialogs().SelectFont(font));
        EXPECT_EQ(font, before) << "cancel changes nothing";
    }
}

TEST_F(SmallDialogs, ATypedFontNameIsPreviewedAndHandedBack) {
    // The font starts with only underline, a green colour and size 17, so the test can show which
    // fields the dialog changes.
    FontRecord font = Font(QFontDatabase::families().value(0), StyleUnderline, 0x00FF00, 17);
    WhenShown(SimpleFontDialog, [] {
        QLineEdit* name = SimpleFontDialog->FontName;
        name->selectAll();
        // selectAll followed by typing replaces the whole name. The preview follows the typed
        // family even though it is not installed.
        QTest::keyClicks(name, "No Such Typeface");
        EXPECT_EQ(SimpleFontDialog->ExampleLabel->font().family(), "No Such Typeface");
        QListWidget* styles = SimpleFontDialog->StyleListBox;
        // Row 2 of the style list is "Bold", matching StyleName for index 2.
        QTest::mouseClick(styles->viewport(), Qt::LeftButton, {},
                          styles->visualItemRect(styles->item(2)).center());
        EXPECT_EQ(SimpleFontDialog->Style->text(), "Bold");
        EXPECT_TRUE(SimpleFontDialog->ExampleLabel->font().bold());
        // The preview shows Navy as QColor(0, 0, 128), and it is handed back as ColorRef 0x800000
        // because of the red-low byte order.
        SimpleFontDialog->ColorBox->setCurrentIndex(SimpleFontDialog->ColorBox->findText("Navy"));
        EXPECT_EQ(SimpleFontDialog->ExampleLabel->palette().color(QPalette::WindowText),
                  QColor(0, 0, 128));
        QTest::mouseClick(SimpleFontDialog->OKbtn, Qt::LeftButton);
    });
    ASSERT_TRUE(AppFontAndTextDialogs().SelectFont(font));
    EXPECT_EQ(font.Name, "No Such Typeface");
    // Only the bold and italic bits come from the chosen style, so the underline bit already in
    // the font stays set.
    EXPECT_EQ(font.Style, StyleBold | StyleUnderline) << "underline is not the dialog's to drop";
    EXPECT_EQ(font.Color, 0x800000u);
    EXPECT_EQ(font.Size, 17) << "the dialog never sets the size";

    // A name not installed opens with no list selection and is handed back as it was.
    WhenShown(SimpleFontDialog, [] {
        EXPECT_EQ(SimpleFontDialog->FontNamesListBox->currentRow(), -1);
        EXPECT_EQ(SimpleFontDialog->FontName->text(), "No Such Typeface");
        EXPECT_EQ(SimpleFontDialog->ColorBox->currentText(), "Navy");
        QTest::mouseClick(SimpleFontDialog->OKbtn, Qt::LeftButton);
    });
    ASSERT_TRUE(AppFontAndTextDialogs().SelectFont(font));
    EXPECT_EQ(font.Name, "No Such Typeface");

    // A colour outside the list is kept as it is.
    font.Color = 0x123456;
    // No control is touched, so OK hands back the values the dialog opened with.
    WhenShown(SimpleFontDialog, [] { QTest::mouseClick(SimpleFontDialog->OKbtn, Qt::LeftButton); });
    ASSERT_TRUE(AppFontAndTextDialogs().SelectFont(font));
    EXPECT_EQ(font.Color, 0x123456u);
}

// The wrap field accepts digit characters only. The test also checks that Cancel leaves both
// strings alone and OK writes both back.
TEST_F(SmallDialogs, TheInputDialogsWrapFieldTakesDigitsOnly) {
    ASSERT_NE(InputDialog, nullptr);
    QString text = "Old label";
    QString wrap = "40";
    WhenShown(InputDialog, [] {
        EXPECT_EQ(InputDialog->windowTitle(), "QUVAR Label");
        EXPECT_EQ(InputDialog->InfoLabel->text(), "Enter (Modify) the Label text:");
        EXPECT_EQ(InputDialog->InputText->text(), "Old label");
        EXPECT_EQ(InputDialog->Label2->text(),
                  "Wrap text after this amount of characters. 0 means no wrap.");
        InputDialog->InputText->selectAll();
        QTest::keyClicks(InputDialog->InputText, "New label");
        InputDialog->WordWrap->selectAll();
        // Each of "-", "a", "b" and "." is refused, so the seven keystrokes leave only "123".
        QTest::keyClicks(InputDialog->WordWrap, "-1a2b.3");
        EXPECT_EQ(InputDialog->WordWrap->text(), "123");
        QTest::mouseClick(InputDialog->Cancelbtn, Qt::LeftButton);
    });
    EXPECT_FALSE(AppFontAndTextDialogs().InputTextAndWrap(
        "QUVAR Label", "Enter (Modify) the Label text:", text, wrap));
    EXPECT_EQ(text, "Old label");
    EXPECT_EQ(wrap, "40");

    WhenShown(InputDialog, [] {
        InputDialog->InputText->selectAll();
        QTest::keyClicks(InputDialog->InputText, "Sample 7");
        InputDialog->WordWrap->selectAll();
        // Zero is an accepted wrap value; the dialog's own label reads it as no wrap.
        QTest::keyClicks(InputDialog->WordWrap, "0");
        QTest::mouseClick(InputDialog->OKbtn, Qt::LeftButton);
    });
    EXPECT_TRUE(AppFontAndTextDialogs().InputTextAndWrap(
        "QUVAR Label", "Enter (Modify) the Label text:", text, wrap));
    EXPECT_EQ(text, "Sample 7");
    EXPECT_EQ(wrap, "0");
}

// This plain test has no fixture, so no application windows exist, and both requests return false.
TEST(FontAndTextDialogsWithoutWindows, EveryRequestIsCancelled) {
    FontRecord font;
    QString text = "a", wrap = "1";
    EXPECT_FALSE(AppFontAndTextDialogs().SelectFont(font));
    EXPECT_FALSE(AppFontAndTextDialogs().InputTextAndWrap("c", "p", text, wrap));
    EXPECT_EQ(text, "a");
}
