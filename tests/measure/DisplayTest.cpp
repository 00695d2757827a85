/*
 * Tests how the measuring window builds the work image on display from the original image, and how
 * it keeps the annotation and crop histories around that image. RebuildWorkImage is called
 * directly on a bare TMainFields to check the sizes it derives from a size item and an area, pixel
 * sharing at original size, and area-average output. The ImageDisplay tests drive the windows
 * through click handlers and key presses: undo and redo, refused resizes, making the image
 * permanent, rotation, the clipboard and the size keys. ShowImage must run before Annotate,
 * because annotations paint into the work image that ShowImage builds.
 */
#include "imaging/BitmapResize.h"
#include "measure/DisplayGeometry.h"
#include "measure/DisplaySizes.h"
#include "measure/WorkImageRebuild.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "platform/Errors.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every test image is BGR888, the format the rebuilt work image is expected to keep.
QImage Filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_BGR888);
    image.fill(color);
    return image;
}

// The measuring window over a program folder of its own.
class ImageDisplay : public ::testing::Test {
protected:
    void SetUp() override { CreateApplicationWindows({}); }
    void TearDown() override { DestroyApplicationWindows(); }
    // The size item is set before FormUpdate so that the RebuildNewImage rebuild fits the image to
    // that item.
    void ShowImage(const QImage& image, int fotoSizeItem = 0) {
        Main->OriginalImage = image;
        Main->FotoSize->setCurrentIndex(fotoSizeItem);
        Main->FormUpdate(RebuildNewImage);
    }
    // What a tool does: paint into the work image, then record the state.
    void Annotate(QColor color) {
        // Every later check reads pixel (0, 0), so the colour written here identifies which
        // recorded state undo or redo has restored.
        Main->WorkImage.setPixelColor(0, 0, color);
        Main->AnnotationHistory.Add(Main->WorkImage);
    }

    // Members are initialised in declaration order, so the temporary folder must exist before
    // programFolder reads its path.
    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
};

} // namespace

TEST(RebuildWorkImage, SizesAndHistories) {
    TMainFields main;
    // Without an original image there is nothing to rebuild, and the call returns false.
    EXPECT_FALSE(RebuildWorkImage(main, RebuildNewImage, 1, {1000, 600})) << "no image yet";
    main.OriginalImage = Filled(4000, 3000, Qt::gray);
    ASSERT_TRUE(RebuildWorkImage(main, RebuildNewImage, 1, {1000, 600}));
    // Item 1 fits the 4000 x 3000 image into the 1000 x 600 area; the result stays under the area
    // in both directions.
    EXPECT_EQ(main.WorkImage.size(), QSize(796, 596));
    // A new image records only the state on display, so there is nothing to undo yet, in either
    // history.
    EXPECT_EQ(main.AnnotationHistory.UndoCount(), 0) << "one entry: the state on display";
    QImage out;
    EXPECT_FALSE(main.CropHistory.Undo(out));

    main.UseWidth = false;
    // With UseWidth false, item 10's length is a height of 640. The width follows the 4:3 ratio:
    // 640 * 4 / 3 = 853.3, which becomes 853.
    ASSERT_TRUE(RebuildWorkImage(main, RebuildAreaAverage, 10, {1000, 600})); // Height = 640
    EXPECT_EQ(main.WorkImage.size(), QSize(853, 640));
    EXPECT_EQ(main.WorkImage.format(), QImage::Format_BGR888);
}

TEST(RebuildWorkImage, OriginalSizeSharesTheOriginalAndAreaAverageIsOnePass) {
    TMainFields main;
    QImage original = Filled(300, 200, Qt::gray);
    // The varied diagonal stops a uniform grey from matching any resize by chance.
    for (int x = 0; x < 300; ++x)
        original.setPixelColor(x, x % 200, QColor(x % 256, 40, 200));
    main.OriginalImage = original;
    ASSERT_TRUE(RebuildWorkImage(main, RebuildNewImage, 0, {1000, 600}));
    // At item 0 the work image shares the original's pixels. The write at 79 detaches the work
    // image, so the original stays grey.
    EXPECT_EQ(main.WorkImage.constBits(), main.OriginalImage.constBits())
        << "no copy until one of them changes";
    main.WorkImage.setPixelColor(1, 0, Qt::red);
    EXPECT_EQ(main.OriginalImage.pixelColor(1, 0), QColor(Qt::gray));

    for (const int item : {0, 1}) {
        SCOPED_TRACE(item);
        // For both items, in a 200 x 150 area, the result must equal one AreaAverageResize pass
        // from the original into an image of the same size.
        ASSERT_TRUE(RebuildWorkImage(main, RebuildAreaAverage, item, {200, 150}));
        QImage expected = Filled(main.WorkImage.width(), main.WorkImage.height(), Qt::black);
        AreaAverageResize(original, expected);
        EXPECT_EQ(main.WorkImage, expected);
        EXPECT_EQ(main.WorkImage.format(), QImage::Format_BGR888);
    }
}

TEST_F(ImageDisplay, UndoAndRedoWriteIntoTheWorkImageItself) {
    // Item 1 fits the image, so the work image owns its own buffer, separate from the original's.
    ShowImage(Filled(400, 300, Qt::white), 1); // fitted: not shared with the original
    ASSERT_NE(Main->WorkImage.constBits(), Main->OriginalImage.constBits());
    Annotate(Qt::red);
    Annotate(Qt::green);
    // Keeping the buffer address lets the checks prove that undo and redo copy into the existing
    // image rather than replacing it.
    const uchar* pixels = Main->WorkImage.constBits();
    Main->Undo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(Main->WorkImage.constBits(), pixels) << "undone in place";
    Main->Redo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(Main->WorkImage.constBits(), pixels) << "redone in place";
}

TEST_F(ImageDisplay, UndoAndRedoOverSeveralAnnotations) {
    ShowImage(Filled(40, 30, Qt::white));
    Annotate(Qt::red);
    Annotate(Qt::green);
    Annotate(Qt::blue);
    Main->Undo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::green));
    Main->Undo1Click();
    Main->Undo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::white));
    // After three undos past three annotations only the shown state is left, so this call changes
    // nothing.
    Main->Undo1Click(); // nothing left: the image stays
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::white));
    Main->Redo1Click();
    Main->Redo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::green));
    Main->ClearClick();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::white)) << "clear drops annotations";
}

// A fixed length across a very tall, narrow image asks for a bitmap none can be: the size
// is refused and the image on display, with its annotations and their undo, stays.
TEST_F(ImageDisplay, ASizeNoBitmapCanHaveKeepsTheImageOnDisplay) {
    // Turning the warning off keeps ResizeImageClick from waiting on a prompt.
    Main->WarningOnResize = false;
    const int width4608 = FotoSizeItemCount - 1;
    for (const bool useWidth : {true, false}) {
        Main->UseWidth = useWidth;
        // As tall as wide when the lengths are heights: 4608 x 69 million either way round.
        ShowImage(useWidth ? Filled(2, 30000, Qt::white) : Filled(30000, 2, Qt::white));
        Annotate(Qt::red);
        Annotate(Qt::green);
        const QSize shown = Main->WorkImage.size();
        Main->FotoSize->setCurrentIndex(width4608);
        // The refused size throws QuvarError, and the size, colour and undo history checked next
        // must all be unchanged.
        EXPECT_THROW(Main->ResizeImageClick(), QuvarError);
        EXPECT_EQ(Main->WorkImage.size(), shown);
        EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::green));
        Main->Undo1Click();
        EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::red));
    }
}

TEST_F(ImageDisplay, MakePermanentKeepsAnnotationsAndLeavesNoCropToUndo) {
    ShowImage(Filled(40, 30, Qt::white), 0);
    // This extra history entry holds the unannotated state beneath the red annotation.
    Main->AnnotationHistory.Add(Main->WorkImage);
    Annotate(Qt::red);
    Main->FixImageClick();
    EXPECT_EQ(Main->ImageState, ImageFromComment);
    EXPECT_EQ(Main->OriginalImage.pixelColor(0, 0), QColor(Qt::red));
    const QImage before = Main->OriginalImage;
    // After FixImageClick there is no crop left to undo, so the original stays as it was.
    Main->UndoSelectArea1Click();
    EXPECT_EQ(Main->OriginalImage, before);
    Main->Undo1Click();
    EXPECT_EQ(Main->WorkImage.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ImageDisplay, ResizeWarningUntilItsBoxIsTicked) {
    ShowImage(Filled(40, 30, Qt::white));
    // The first warning box is answered unticked and the second ticked, so the third click shows
    // no box: two boxes are shown.
    prompts.dontShowAgain = {false, true};
    Main->ResizeImageClick();
    Main->ResizeImageClick();
    Main->ResizeImageClick();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].text,
              "All measurements will be lost on resize!\n\rFirst set the right size, then "
              "perform measurements\n\rNOTE: The image will be saved in this format");
    EXPECT_FALSE(Main->WarningOnResize);
}

TEST_F(ImageDisplay, RotationKeepsTheCalibrationState) {
    QImage image = Filled(5, 3, Qt::white);
    image.setPixelColor(4, 0, Qt::red); // top right
    ShowImage(image);
    Main->ImageState = ImageFromComment;
    Main->ImageCalibration = 0.25;
    Main->CaptureWidthRatio = 1.0;
    // A clockwise turn sends (x, y) to (H - 1 - y, x): with H = 3, the red pixel at (4, 0) moves
    // to (2, 4).
    Main->Rotate90Click();
    EXPECT_EQ(Main->OriginalImage.size(), QSize(3, 5));
    EXPECT_EQ(Main->OriginalImage.pixelColor(2, 4), QColor(Qt::red)) << "clockwise";
    Main->Rotate270Click();
    // Two 270-degree turns make a net 270 from the original, a counter-clockwise quarter turn that
    // puts the red pixel at (0, 0).
    Main->Rotate270Click();
    EXPECT_EQ(Main->OriginalImage.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(Main->ImageState, ImageFromComment);
    EXPECT_EQ(Main->ImageCalibration, 0.25);
    EXPECT_EQ(Main->CaptureWidthRatio, 1.0);
}

TEST_F(ImageDisplay, PasteTakesTheClipboardPictureAndCopyPutsTheWorkImage) {
    // The pasted picture is expected to arrive as BGR888.
    QApplication::clipboard()->setImage(Filled(12, 9, Qt::blue));
    Main->Paste1Click();
    EXPECT_EQ(Main->OriginalImage.size(), QSize(12, 9));
    EXPECT_EQ(Main->OriginalImage.format(), QImage::Format_BGR888);
    EXPECT_EQ(Main->WorkImage.pixelColor(3, 3), QColor(Qt::blue));

    Annotate(Qt::red);
    // Copy takes the work image, annotations included, not the original.
    Main->Copy1Click();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(Qt::red));

    QApplication::clipboard()->clear();
    Main->Paste1Click(); // no picture: nothing happens
    EXPECT_EQ(Main->OriginalImage.size(), QSize(12, 9));
}

TEST_F(ImageDisplay, ExposureCorrectionWithoutAnImage) {
    Main->ExposureCorrectionClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "No image available");
}

TEST_F(ImageDisplay, SingleKeysChooseTheDisplaySize) {
    ShowImage(Filled(1200, 900, Qt::white));
    Main->WarningOnResize = false;
    // The window is shown and made active so that the key clicks reach it.
    Main->show();
    QApplication::setActiveWindow(Main);
    struct Case {
        Qt::Key key;
        int item;
        int width;
    };
    // Each key selects a size item: 9 gives item 12 at 800 wide, 0 gives item 13 at 960, 3 gives
    // item 5 at 320, and G gives item 0 at the original 1200.
    for (const Case c : {Case{Qt::Key_9, 12, 800}, Case{Qt::Key_0, 13, 960},
                         Case{Qt::Key_3, 5, 320}, Case{Qt::Key_G, 0, 1200}}) {
        QTest::keyClick(Main, c.key);
        EXPECT_EQ(Main->FotoSize->currentIndex(), c.item) << c.key;
        EXPECT_EQ(Main->WorkImage.width(), c.width) << c.key;
    }
    QTest::keyClick(Main, Qt::Key_F);
    EXPECT_EQ(Main->FotoSize->currentIndex(), 1);
    EXPECT_LT(Main->WorkImage.width(), 1200);
}

TEST_F(ImageDisplay, FitToWindowGivesOneSizeWhetherOrNotScrollBarsShow) {
    Main->WarningOnResize = false;
    // This window size leaves the 3000 x 2000 original larger than the measuring area, so scroll
    // bars appear.
    Main->resize(1146, 768);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    QApplication::setActiveWindow(Main);
    ShowImage(Filled(3000, 2000, Qt::white), FotoSizeOriginal);
    // Processing events lets the scroll area lay out and update its bars before they are checked.
    QApplication::processEvents();
    ASSERT_TRUE(Main->MeasureBox->horizontalScrollBar()->isVisible()) << "larger than the area";

    QTest::keyClick(Main, Qt::Key_F);
    QApplication::processEvents();
    const QSize first = Main->WorkImage.size();
    EXPECT_FALSE(Main->MeasureBox->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Main->MeasureBox->verticalScrollBar()->isVisible());
    // The second fit runs with the scroll bars already gone, so the viewport is larger; the size
    // must still come out the same.
    QTest::keyClick(Main, Qt::Key_F);
    QApplication::processEvents();
    EXPECT_EQ(Main->WorkImage.size(), first);
    // The expected size is computed from the viewport once the bars are hidden.
    EXPECT_EQ(first, WorkImageSize(FotoSizeFitToWindow, {3000, 2000},
                                   Main->MeasureBox->viewport()->size(), true))
        << "the whole area without scroll bars";
}
