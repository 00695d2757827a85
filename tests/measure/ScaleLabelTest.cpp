/*
 * Tests the scale bar and text labels that the measuring window lays over an image and then burns
 * into it. The fixture calibrates objective 10 at 0.5 µm per pixel, leaves objective 40
 * uncalibrated, loads a 1000 × 750 patterned image at full size, fixes the scale bar's style and
 * keeps a clean copy. Pixel checks then compare saved or committed images against that copy.
 * ScriptedLabelInput stands in for the text-and-wrap input box, replaying queued answers and
 * recording each call.
 */
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"
#include "settings/FontAndTextDialogs.h"
#include "settings/MCSystems.h"
#include "support/ScopeAProgramFolder.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>

namespace {

// Installed as the application's font and text dialogs on construction, and reset to null on
// destruction.
class ScriptedLabelInput final : public FontAndTextDialogs {
public:
    ScriptedLabelInput() { SetAppFontAndTextDialogs(this); }
    ~ScriptedLabelInput() override { SetAppFontAndTextDialogs(nullptr); }
    // Font selection is always refused.
    bool SelectFont(FontRecord&) override { return false; }
    // Each call is recorded as caption|prompt|text|wrap with the values passed in; an empty queue
    // counts as Cancel and leaves text and wrap untouched, otherwise the front answer replaces
    // both.
    bool InputTextAndWrap(const QString& caption, const QString& prompt, QString& text,
                          QString& wrap) override {
        asked.push_back(caption + u'|' + prompt + u'|' + text + u'|' + wrap);
        if (answers.empty())
            return false;
        text = answers.front().first;
        wrap = answers.front().second;
        answers.pop_front();
        return true;
    }
    std::deque<std::pair<QString, QString>> answers;
    QStringList asked;
};

// The measuring window with a 1000 x 750 image of a system calibrated at 0.5 µm per pixel,
// shown at its original size.
class ScaleLabel : public ::testing::Test {
protected:
    void SetUp() override {
        // The second objective has calibration 0, which the refusal test uses for its uncalibrated
        // case.
        quvartest::SaveScopeA(program.path(), 1000,
                              {{10, QStringLiteral("10 plan"), 0.5}, {40, QString(), 0}});
        CreateApplicationWindows({});
        // The windows install the real dialogs.
        SetAppFontAndTextDialogs(&labelInput);
        QImage image(1000, 750, QImage::Format_BGR888);
        for (int y = 0; y < 750; ++y)
            for (int x = 0; x < 1000; ++x)
                image.setPixel(x, y, qRgb(150 + x % 50, 170 + y % 40, 120));
        path = program.path() + QStringLiteral("/sample.png");
        ASSERT_TRUE(image.save(path));
        Main->resize(1400, 900);
        Main->WarningOnResize = false;
        Main->LoadImageFile(path);
        // If loading gave another size, index 0 of the size box and a resize bring the image back
        // to 1000 × 750.
        if (Main->WorkImage.size() != QSize(1000, 750)) {
            Main->FotoSize->setCurrentIndex(0);
            Main->ResizeImageClick();
        }
        ASSERT_EQ(Main->WorkImage.size(), QSize(1000, 750));
        // A 6-pixel margin and a 2-pixel black line (pen 0), with text on a transparent
        // background; the pixel positions checked below follow from these values.
        Main->ScaleAsPercentage = false;
        Main->ScaleMarginPx = 6;
        Main->ScaleWidthPx = 2;
        Main->ScalePosition = 0;
        Main->ScaleType = 1;
        Main->ScalePenColor = 0;
        Main->ShowScaleText = true;
        Main->ScaleTransparent = true;
        // Taken after loading, so it is the image the overlays get burned into.
        clean = Main->WorkImage.copy();
    }
    void TearDown() override { DestroyApplicationWindows(); }
    void Trigger(const char* name) {
        // Actions are looked up by object name, so a missing action fails here and names itself.
        QAction* item = Main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        item->trigger();
    }
    // Maps the overlay's position in the view to image pixels.
    QPoint ImagePos(QWidget* overlay) const { return Main->Foto->ImagePoint(overlay->pos()); }
    // Columns of row y that differ from the clean image.
    std::vector<int> ChangedColumns(const QImage& image, int y) const {
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != clean.pixel(x, y))
                columns.push_back(x);
        return columns;
    }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    QString path;
    ScriptedPrompts prompts;
    ScriptedLabelInput labelInput;
    QImage clean;
};

} // namespace

TEST_F(ScaleLabel, FiftyMicrometreBarIsExactlyAHundredPixelsInTheSavedPng) {
    // 50 µm at 0.5 µm per pixel is 100 pixels; tag 2 marks a bar with its text.
    Trigger("InsertScale3"); // F4: 50 µm
    ASSERT_FALSE(Main->ScaleImage->isHidden());
    EXPECT_EQ(Main->ScaleImageTag, 2);
    const QPoint at = ImagePos(Main->ScaleImage);
    // The overlay sits 6 pixels, the margin, from the left and from the bottom, so its bottom is
    // at 744.
    EXPECT_EQ(at.x(), 6);
    EXPECT_EQ(at.y() + Main->ScaleImage->height(), 750 - 6);

    const QString saved = program.path() + QStringLiteral("/scaled.png");
    prompts.files.push_back(FileDialogResult{saved, -1});
    // Saving burns the overlay in and hides it, so the tag drops to 0.
    Main->SaveImageAsClick(0);
    EXPECT_TRUE(Main->ScaleImage->isHidden());
    EXPECT_EQ(Main->ScaleImageTag, 0);
    const QImage file(saved);
    ASSERT_EQ(file.size(), QSize(1000, 750));
    // The bar's two rows end 4 above the overlay's bottom, which is 6 above the image's.
    for (int y : {738, 739}) {
        const auto columns = ChangedColumns(file, y);
        ASSERT_EQ(columns.size(), 100u) << y;
        // Columns 10 to 109: the bar starts 4 inside the overlay's left edge at 6 and is exactly
        // 100 wide.
        EXPECT_EQ(columns.front(), 10);
        EXPECT_EQ(columns.back(), 109);
        EXPECT_EQ(file.pixel(10, y), qRgb(0, 0, 0));
    }
    // Row 737 may hold text pixels but never a full bar, and row 740 is untouched.
    EXPECT_TRUE(ChangedColumns(file, 737).size() < 100u);
    EXPECT_TRUE(ChangedColumns(file, 740).empty());
    // The text above it, black only: no grey halo of the key colour.
    int textPixels = 0;
    for (int y = 700; y < 737; ++y)
        for (int x : ChangedColumns(file, y)) {
            EXPECT_EQ(file.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
            ++textPixels;
        }
    EXPECT_GT(textPixels, 20);
}

TEST_F(ScaleLabel, RefusalsShowTheirMessageAndNoOverlay) {
    // A scale of equal width is still accepted; undo takes the overlay away again.
    Trigger("InsertScale6"); // 500 µm: exactly the image's width
    EXPECT_FALSE(Main->ScaleImage->isHidden());
    Main->Undo1Click();

    Main->LengthUnit = QStringLiteral("mm");
    // That is twice the image's width, so the scale is refused with a message.
    Trigger("InsertScale1"); // 1 mm: 2000 pixels
    EXPECT_TRUE(Main->ScaleImage->isHidden());
    EXPECT_EQ(prompts.Texts().back(), QStringLiteral("Not possible. Scale is wider than image"));

    Main->LengthUnit = QString::fromUtf8("µm");
    // Objective 40 has calibration 0, so any scale is refused and the tag stays 0.
    Main->ObjectiveButtons[1]->click();
    Trigger("InsertScale0");
    EXPECT_TRUE(Main->ScaleImage->isHidden());
    EXPECT_EQ(prompts.Texts().back(), QStringLiteral("Image is not calibrated"));
    EXPECT_EQ(Main->ScaleImageTag, 0);
}

TEST_F(ScaleLabel, CommitThenUndoGivesBackTheImageByteForByte) {
    Trigger("InsertScale4");
    Trigger("InsertCopyright");
    Main->Undo1Click(); // burns both in, then steps back over the label
    Main->Undo1Click();
    // Compared after conversion to one format, so only pixel values count.
    EXPECT_EQ(Main->WorkImage.convertToFormat(QImage::Format_BGR888),
              clean.convertToFormat(QImage::Format_BGR888));
    // Redo brings the burned-in result back.
    Main->Redo1Click();
    EXPECT_NE(Main->WorkImage.convertToFormat(QImage::Format_BGR888),
              clean.convertToFormat(QImage::Format_BGR888));
}

TEST_F(ScaleLabel, RightClickTogglesTextAndKSwitchesThePen) {
    Trigger("InsertScale3");
    const int withText = Main->ScaleImage->height();
    // Right-click toggles the text: tag 1 is the bar alone, tag 2 the bar with text, and the
    // height returns with the text.
    QTest::mouseClick(Main->ScaleImage, Qt::RightButton, {}, {5, 5});
    EXPECT_EQ(Main->ScaleImageTag, 1);
    QTest::mouseClick(Main->ScaleImage, Qt::RightButton, {}, {5, 5});
    EXPECT_EQ(Main->ScaleImageTag, 2);
    EXPECT_EQ(Main->ScaleImage->height(), withText);

    // The pen switches between black and white while the text setting stays.
    Trigger("ToggleCropColor");
    EXPECT_EQ(Main->ScalePenColor, 0xFFFFFFu);
    EXPECT_EQ(Main->ScaleImageTag, 2) << "the text stays";
    Main->Copy1Click();
    // Once committed, the bar's pixel at (10, 739), where the first test found black, is white.
    EXPECT_EQ(Main->WorkImage.pixel(10, 739), qRgb(255, 255, 255));
    // A new bar keeps the white pen until the next toggle turns it back to black.
    Trigger("InsertScale3");
    Trigger("ToggleCropColor");
    EXPECT_EQ(Main->ScalePenColor, 0u);
}

TEST_F(ScaleLabel, DraggingIsHeldInsideAndSnapsToTheCentre) {
    Trigger("InsertScale3");
    QLabel* scale = Main->ScaleImage;
    const int w = scale->width();
    QTest::mousePress(scale, Qt::LeftButton, {}, {5, 5});
    // A drag far past the bottom-right corner shows the position label, and the drop is held
    // inside the margin.
    QTest::mouseMove(scale, {5 + 2000, 5 + 500});
    EXPECT_FALSE(Main->PosLabel->isHidden());
    QTest::mouseRelease(scale, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(ImagePos(scale).x() + w, 1000 - 6) << "right edge kept 6 inside";

    const QPoint start = ImagePos(scale);
    // Aims 10 pixels right of the centred position; at original size widget pixels equal image
    // pixels, so the drop snaps to (1000 - w) / 2, and the centre marker shows during the drag.
    const int towardsCentre = (1000 - w) / 2 + 10 - start.x();
    QTest::mousePress(scale, Qt::LeftButton, {}, {5, 5});
    QTest::mouseMove(scale, {5 + towardsCentre, 5});
    EXPECT_FALSE(Main->PosShape->isHidden());
    QTest::mouseRelease(scale, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(ImagePos(scale).x(), (1000 - w) / 2);
    EXPECT_TRUE(Main->PosShape->isHidden());
    EXPECT_TRUE(Main->PosLabel->isHidden());
}

TEST_F(ScaleLabel, CopyrightLabelSitsFivePixelsFromLeftAndBottom) {
    // Position 0 puts the label at the bottom-left, 5 pixels in.
    Main->CopyrightText = QStringLiteral("(c) Lab");
    Main->CopyrightPosition = 0;
    Trigger("InsertCopyright");
    ASSERT_FALSE(Main->ImgLabel->isHidden());
    EXPECT_EQ(Main->MeasureMode, ModeTools);
    const QPoint at = ImagePos(Main->ImgLabel);
    EXPECT_EQ(at.x(), 5);
    EXPECT_EQ(at.y() + Main->ImgLabel->height(), 750 - 5);
    Main->Copy1Click();
    EXPECT_TRUE(Main->ImgLabel->isHidden());
    // Painted inside the label's rectangle only.
    const QRect box(at, Main->ImgLabel->size());
    int inside = 0;
    // Every changed pixel of the committed image must lie within the label's rectangle, and more
    // than 20 must change.
    for (int y = 0; y < 750; ++y)
        for (int x = 0; x < 1000; ++x)
            if (Main->WorkImage.pixel(x, y) != clean.pixel(x, y)) {
                ASSERT_TRUE(box.contains(x, y)) << x << "," << y;
                ++inside;
            }
    EXPECT_GT(inside, 20);
}

TEST_F(ScaleLabel, RightClickEditsAndWrapsTheLabel) {
    Main->WrapLength = 0;
    Trigger("InsertLabel");
    const int oneLine = Main->ImgLabel->height();
    // Answers a new text and wrap 10; the input box receives the current text and wrap 0.
    labelInput.answers.push_back({QStringLiteral("a label of (c) several words"), "10"});
    QTest::mouseClick(Main->ImgLabel, Qt::RightButton, {}, {3, 3});
    ASSERT_EQ(labelInput.asked.size(), 1);
    EXPECT_EQ(labelInput.asked[0], QStringLiteral("QUVAR Label|Enter (Modify) the Label "
                                                  "text:|Right Click to Enter Text|0"));
    // Wrapped at 10, the text spans at least three lines, and the label stays inside the 5-pixel
    // margin.
    EXPECT_GE(Main->ImgLabel->height(), 3 * oneLine);
    EXPECT_EQ(Main->WrapLength, 0) << "a text label's wrap applies to this text only";
    const QPoint at = ImagePos(Main->ImgLabel);
    EXPECT_LE(at.y() + Main->ImgLabel->height(), 750 - 5);
    EXPECT_GE(at.y(), 5);

    // Cancel leaves it as it is.
    const QSize before = Main->ImgLabel->size();
    // No answer is queued, so the input returns false.
    QTest::mouseClick(Main->ImgLabel, Qt::RightButton, {}, {3, 3});
    EXPECT_EQ(Main->ImgLabel->size(), before);
}

TEST_F(ScaleLabel, ObjectiveLabelWithoutTextReadsUnknown) {
    // Objective 40 has an empty text, so the label's text reads Unknown.
    Main->ObjectiveButtons[1]->click();
    Trigger("InsertObjectiveLabel");
    ASSERT_FALSE(Main->ImgLabel->isHidden());
    QTest::mouseClick(Main->ImgLabel, Qt::RightButton, {}, {3, 3});
    ASSERT_EQ(labelInput.asked.size(), 1);
    EXPECT_TRUE(labelInput.asked[0].contains(QStringLiteral("|Unknown|")));
}

TEST_F(ScaleLabel, NothingIsInsertedWhileAFrameIsShown) {
    // The crop frame and free area set the mode and draw by inversion.
    Main->MeasureMode = ModeCropPixels;
    Trigger("InsertLabel");
    Trigger("InsertScale3");
    EXPECT_TRUE(Main->ImgLabel->isHidden());
    EXPECT_TRUE(Main->ScaleImage->isHidden());
    // The mode stays as set: the insertions neither showed overlays nor switched to tools.
    EXPECT_EQ(Main->MeasureMode, ModeCropPixels);
    Main->MeasureMode = ModeTools;
}
