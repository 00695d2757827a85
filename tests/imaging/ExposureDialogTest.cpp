/*
 * Tests of the exposure correction dialog drive it as a user would. Each test loads a synthetic
 * image into the main window and presses E to open the modal dialog, then runs its checks from a
 * timer that fires while the dialog is shown. Inside the dialog, the tests move the seven sliders,
 * click buttons and compare the main window's work image with CorrectExposure applied to a copy of
 * the original. After the dialog closes, they check what OK, Return, Cancel, Esc and closing leave
 * behind: the original image, the adjustment tag, the floating label and undo with Ctrl+U. The
 * fixture creates and destroys the application windows for every test, and points the program
 * folder at a temporary directory for the test's lifetime.
 */
#include "imaging/ui/ExposureDialog.h"
#include "imaging/ExposureCorrection.h"
#include "measure/DisplaySizes.h"
#include "measure/WorkImageRebuild.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Grey levels left to right, a pure white block at the left top.
QImage TestImage() {
    // In Format_BGR888 each pixel takes three bytes in blue, green, red order. At 320 pixels a row
    // is 960 bytes, a multiple of four, so no row padding follows.
    QImage image(320, 200, QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const bool white = x < 20 && y < 20;
            // The blue byte ramps across the columns: x * 255 / 319 maps 0..319 onto 0..255, so x
            // = 160 gives 127.
            row[3 * x] = white ? 255 : uint8_t(x * 255 / 319);
            row[3 * x + 1] = white ? 255 : uint8_t(y);
            // The red byte falls from 200 at the top to 101 at y = 199 (199 / 2 = 99 in integer
            // division).
            row[3 * x + 2] = white ? 255 : uint8_t(200 - y / 2);
        }
    }
    return image;
}

class ExposureDialog : public ::testing::Test {
protected:
    void SetUp() override {
        CreateApplicationWindows({});
        // The original must be set before FormUpdate, because the work image is rebuilt from it.
        // The original size keeps the work image pixel for pixel equal to TestImage, which the
        // comparisons rely on.
        Main->OriginalImage = TestImage();
        Main->FotoSize->setCurrentIndex(FotoSizeOriginal);
        Main->FormUpdate(RebuildNewImage);
        Main->show();
        // Without activation, the key clicks sent to Main would not be handled as the user's keys.
        QApplication::setActiveWindow(Main);
    }
    void TearDown() override { DestroyApplicationWindows(); }
    // Presses E as the user does; whileShown runs inside the dialog and closes it.
    void RunExposure(std::function<void()> whileShown) {
        // The key click below does not return while the modal dialog runs. This zero-delay timer
        // fires inside the dialog's loop, so whileShown sees the dialog open. The final reject
        // makes sure the key click returns even when a check failed.
        QTimer::singleShot(0, BCSForm, [whileShown] {
            EXPECT_TRUE(BCSForm->isVisible());
            whileShown();
            if (BCSForm->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                BCSForm->reject();
            }
        });
        QTest::keyClick(Main, Qt::Key_E);
    }
    // A check box takes a click on its box or text only, not on the empty rest of its row.
    static void Click(QAbstractButton* button) {
        const bool box = qobject_cast<QCheckBox*>(button);
        // x = 6 lands on the check indicator at the left of the row; other buttons are clicked at
        // their centre.
        QTest::mouseClick(button, Qt::LeftButton, {},
                          box ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    // The modal dialog took the activation; the key goes to the window again.
    static void CtrlU() {
        QApplication::setActiveWindow(Main);
        QTest::keyClick(Main, Qt::Key_U, Qt::ControlModifier);
    }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
};

ExposureSettings Strong() {
    // Values in SetBars order (brightness, contrast, saturation, gamma, red, green, blue). Each
    // lies inside the ranges checked in BarsTextsAndDefaults; brightness 384 is its maximum.
    return {384, 40, 400, 60, 20, -10, 0};
}

void SetBars(const ExposureSettings& s) {
    BCSForm->tbBright->setValue(s.Brightness);
    BCSForm->tbContrast->setValue(s.Contrast);
    BCSForm->tbSaturation->setValue(s.Saturation);
    BCSForm->tbGamma->setValue(s.Gamma);
    BCSForm->tbRed->setValue(s.Red);
    BCSForm->tbGreen->setValue(s.Green);
    BCSForm->tbBlue->setValue(s.Blue);
}

QImage CorrectedCopy(const QImage& image, const ExposureSettings& s, bool highlight) {
    // CorrectExposure changes the image it is given, so it works on a copy and the caller's image
    // stays as it was.
    QImage copy = image.copy();
    CorrectExposure(copy, s, highlight);
    return copy;
}

} // namespace

TEST_F(ExposureDialog, BarsTextsAndDefaults) {
    RunExposure([] {
        EXPECT_EQ(BCSForm->windowTitle(), "QUVAR Exposure Correction");
        EXPECT_EQ(BCSForm->size(), QSize(455, 268));
        struct Bar {
            QSlider* bar;
            int minimum, maximum, position, ticks;
        } bars[] = {
            {BCSForm->tbBright, 128, 384, 255, 16},   {BCSForm->tbContrast, -100, 100, 0, 10},
            {BCSForm->tbSaturation, 0, 512, 255, 16}, {BCSForm->tbGamma, -128, 255, 0, 32},
            {BCSForm->tbRed, -64, 64, 0, 16},         {BCSForm->tbGreen, -64, 64, 0, 16},
            {BCSForm->tbBlue, -64, 64, 0, 16},
        };
        for (const Bar& b : bars) {
            EXPECT_EQ(b.bar->minimum(), b.minimum) << b.bar->objectName().toStdString();
            EXPECT_EQ(b.bar->maximum(), b.maximum);
            EXPECT_EQ(b.bar->value(), b.position);
            EXPECT_EQ(b.bar->tickInterval(), b.ticks);
        }
        EXPECT_EQ(BCSForm->OverExposure->text(), "Show Overexposure");
        for (auto* button :
             {BCSForm->OK, BCSForm->Cancel, BCSForm->Reset, BCSForm->Store, BCSForm->Recall})
            EXPECT_TRUE(button->isVisible());
        // Moving no slider must leave the work image as SetUp rebuilt it.
        EXPECT_EQ(Main->WorkImage, TestImage()) << "opening computes no preview";
        Click(BCSForm->Cancel);
    });
}

TEST_F(ExposureDialog, PreviewWithOverexposureThenOkAndCtrlUGivesTheOriginalBack) {
    const QImage original = TestImage();
    RunExposure([&] {
        SetBars(Strong());
        EXPECT_EQ(Main->WorkImage, CorrectedCopy(original, Strong(), false));
        Click(BCSForm->OverExposure);
        const QImage preview = Main->WorkImage;
        EXPECT_EQ(preview, CorrectedCopy(original, Strong(), true));
        // Pixel (5, 5) lies in the 20 x 20 white block of TestImage.
        EXPECT_EQ(preview.pixelColor(5, 5), QColor(255, 0, 0)) << "white shows red";
        EXPECT_EQ(Main->OriginalImage, original) << "the preview leaves the original";
        Click(BCSForm->OK);
    });
    EXPECT_EQ(Main->ColorAdjustmentTag, 1);
    const QImage corrected = CorrectedCopy(original, Strong(), false);
    EXPECT_EQ(Main->OriginalImage, corrected) << "OK never highlights";
    EXPECT_EQ(Main->WorkImage, corrected) << "rebuilt from the corrected original";

    CtrlU();
    // The rows are compared byte by byte over 3 * width bytes, so undo must give back exactly the
    // bytes that were loaded, not an image that only compares equal.
    ASSERT_EQ(Main->OriginalImage.format(), original.format());
    ASSERT_EQ(Main->OriginalImage.size(), original.size());
    for (int y = 0; y < original.height(); ++y)
        ASSERT_EQ(0, memcmp(Main->OriginalImage.constScanLine(y), original.constScanLine(y),
                            size_t(3 * original.width())))
            << "row " << y;
    EXPECT_EQ(Main->WorkImage, original);
}

TEST_F(ExposureDialog, ReturnOnASliderIsOK) {
    const QImage original = TestImage();
    RunExposure([&] {
        SetBars(Strong());
        BCSForm->tbGamma->setFocus();
        // Return on a focused slider must act as OK: the dialog closes and the correction is
        // applied.
        QTest::keyClick(BCSForm->tbGamma, Qt::Key_Return);
        EXPECT_FALSE(BCSForm->isVisible());
    });
    EXPECT_EQ(Main->ColorAdjustmentTag, 1);
    EXPECT_EQ(Main->OriginalImage, CorrectedCopy(original, Strong(), false));
}

TEST_F(ExposureDialog, CancelRestoresAndRecordsNothing) {
    const QImage original = TestImage();
    RunExposure([&] {
        SetBars(Strong());
        EXPECT_NE(Main->WorkImage, original);
        Click(BCSForm->Cancel);
        EXPECT_EQ(Main->WorkImage, original) << "the backup, before any rebuild";
    });
    // The tag stays 0, unlike after OK, where it becomes 1.
    EXPECT_EQ(Main->ColorAdjustmentTag, 0);
    EXPECT_EQ(Main->OriginalImage, original);
    CtrlU();
    EXPECT_EQ(Main->OriginalImage, original) << "no history step to undo";
}

// Leaving the dialog without OK changes nothing: labels burnt in and a label still
// floating stay, whether Cancel, Esc or the title bar closes it.
TEST_F(ExposureDialog, LeavingWithoutOKKeepsTheAnnotations) {
    const std::function<void()> leave[] = {
        [] { Click(BCSForm->Cancel); },
        [] { QTest::keyClick(BCSForm, Qt::Key_Escape); },
        [] { BCSForm->close(); },
    };
    for (size_t i = 0; i < std::size(leave); ++i) {
        Main->InsertLabelClick(2);
        Main->InsertLabelClick(6); // burns the copyright label in; this one floats
        // The copy keeps this snapshot apart from later changes to the work image.
        const QImage annotated = Main->WorkImage.copy();
        ASSERT_NE(annotated, TestImage());
        RunExposure([&] {
            SetBars(Strong());
            // Each pass leaves the dialog in a different way; the label is inserted again first,
            // so every way is checked from the same state.
            leave[i]();
        });
        EXPECT_EQ(Main->WorkImage, annotated) << i;
        EXPECT_EQ(Main->ImgLabelTag, 1) << i;
        EXPECT_TRUE(Main->ImgLabel->isVisible()) << i;
        EXPECT_EQ(Main->OriginalImage, TestImage()) << i;
    }
}

TEST_F(ExposureDialog, ResetStoreAndRecall) {
    RunExposure([] {
        Click(BCSForm->Recall);
        const ExposureSettings recalled = BCSForm->Positions();
        EXPECT_EQ(recalled, (ExposureSettings{128, 0, 0, 0, 0, 0, 0}))
            << "Recall before Store: every bar to 0, brightness stops at 128";
        SetBars(Strong());
        Click(BCSForm->Store);
        Click(BCSForm->Reset);
        EXPECT_EQ(BCSForm->Positions(), ExposureSettings{});
        // Reset recomputes the preview from the default positions, not only the sliders.
        EXPECT_EQ(Main->WorkImage, CorrectedCopy(TestImage(), ExposureSettings{}, false));
        Click(BCSForm->Recall);
        EXPECT_EQ(BCSForm->Positions(), Strong());
        EXPECT_EQ(Main->WorkImage, CorrectedCopy(TestImage(), Strong(), false));
        Click(BCSForm->Cancel);
    });
    // The stored positions last between openings; the bars start at the defaults again.
    RunExposure([] {
        EXPECT_EQ(BCSForm->Positions(), ExposureSettings{});
        Click(BCSForm->Recall);
        EXPECT_EQ(BCSForm->Positions(), Strong());
        Click(BCSForm->Cancel);
    });
}
