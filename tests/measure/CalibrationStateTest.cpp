/*
 * Checks the measuring window's calibration logic. It covers how image state, chosen system and
 * objective, capture-width ratio and display size give micrometres per pixel. It covers how a
 * two-point calibration is stored back per capture pixel, how comments in images are read or
 * rejected, and how the objective panel is laid out. Most tests call the core routines on a bare
 * TMainFields, with a FakePanel recording what the window would show and ScriptedPrompts answering
 * dialogs. The later fixtures run the real main window, with a calibration file written into a
 * temporary program folder before the windows are created so they load it.
 */
#include "measure/Calibration.h"
#include "measure/ImageCalibrationState.h"
#include "measure/ObjectivePanel.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"

#include "imaging/ImageComment.h"
#include "imaging/ImageFiles.h"
#include "settings/MCSystems.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The panel as the window keeps it: every layout goes through the core routines.
struct FakePanel : McPanelView {
    // Records each call the core routines make on the panel view; ShowObjectivePanel and
    // UnknownSystemClick also run the real routines on the same fields and keep the last
    // ObjectivePanel, so tests see both the call and its result.
    explicit FakePanel(TMainFields& main) : Main(main) {}
    void ShowObjectivePanel(int system) override {
        shownSystems.push_back(system);
        last = ::ShowObjectivePanel(Main, system, 20);
    }
    void SetMCLabelWarning(bool on) override { warnings.push_back(on); }
    void UnknownSystemClick() override {
        ++unknownClicks;
        last = ::UnknownSystemClick(Main);
    }
    void ShowComment(const QString& text) override { comment = text; }

    TMainFields& Main;
    std::vector<int> shownSystems;
    std::vector<bool> warnings;
    int unknownClicks = 0;
    QString comment;
    ObjectivePanel last;
};

// The caption is the magnification followed by " X", so 10 gives "10 X"; in these tests a negative
// cal marks an estimate and 0 an uncalibrated objective.
ObjCal Objective(double magnification, double cal) {
    return {magnification, QString::number(magnification) + QStringLiteral(" X"), cal};
}

// Objectives are stored in order and counted in NrOfObjectives as they are added.
TMCsystem System(const QString& name, int captureWidth, std::initializer_list<ObjCal> objectives) {
    TMCsystem system;
    system.Name = name;
    system.CaptureWidth = captureWidth;
    for (const ObjCal& o : objectives)
        system.Objectives[size_t(system.NrOfObjectives++)] = o;
    return system;
}

// A black image of the given width and half that height.
QImage Image(int width) {
    QImage image(width, width / 2, QImage::Format_BGR888);
    image.fill(0);
    return image;
}

class CalibrationState : public ::testing::Test {
protected:
    // ProgramFolder ends with a slash because file names such as CalibrationFileName are appended
    // to it directly.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        Main.ProgramFolder = folder.path() + QStringLiteral("/");
    }
    // An image originalWidth wide shown displayWidth wide.
    void Show(int originalWidth, int displayWidth) {
        Main.OriginalImage = Image(originalWidth);
        Main.WorkImage = Image(displayWidth);
    }
    // Fills indices 0 upward and sets the count; record -1 is left as it was.
    void Configure(std::initializer_list<TMCsystem> systems) {
        int i = 0;
        for (const TMCsystem& s : systems)
            Main.MCSystems[i++] = s;
        Main.NrOfMCSystems = i;
    }
    // Micrometres per displayed pixel for the current state of Main.
    double Effective() const { return EffectiveCalibration(Main).MicrometresPerPixel; }

    QTemporaryDir folder;
    ScriptedPrompts prompts;
    TMainFields Main;
    // Declared after Main so the reference it keeps refers to an already constructed object.
    FakePanel panel{Main};
};

} // namespace

// ---- Effective calibration --------------------------------------------------------------

TEST_F(CalibrationState, EffectiveCalibrationOverTheStates) {
    // 10X measured 0.5 and 40X estimated 0.125 at capture width 4000; 4X not calibrated.
    const TMCsystem bench = System(QStringLiteral("Bench"), 4000,
                                   {Objective(10, 0.5), Objective(40, -0.125), Objective(4, 0)});
    // One row: image state, system in use (-1 is the image's own record), chosen objective,
    // capture-width ratio, the image's objective index and its Cal, then the expected value and
    // notice.
    struct Case {
        int state;
        int system;
        int objective;
        double ratio;
        int imageObjective;
        double imageObjectiveCal; // of record -1
        double expected;
        CalibrationNotice notice;
    };
    // The value is Cal x original width x ratio / displayed width: row one 0.5 x 2000 x 2 / 1000 =
    // 2.0, row two 0.125 x 2000 / 1000 = 0.25, row three 0.5 x 1000 / 1000 = 0.5.
    const Case cases[] = {
        // 2000 pixels shown 1000 wide: 0.5 x 4000 / 1000.
        {ImageFreshCapture, 0, 0, 2.0, 0, 0.5, 2.0, CalibrationNotice::Hidden},
        {ImageAssumed, 0, 1, 1.0, 0, 0.5, 0.25, CalibrationNotice::Estimate},
        {ImageUnknownSystem, 0, 0, 0.5, 0, 0.5, 0.5, CalibrationNotice::Hidden},
        {ImageAssumed, 0, 2, 1.0, 0, 0.5, 0, CalibrationNotice::NotCalibrated},
        // From the comment: 0.3 per original pixel with objective 0, shown at half size,
        // then scaled by the chosen objective against the image's own.
        {ImageFromComment, -1, 0, 1.0, 0, 0.5, 0.6, CalibrationNotice::Hidden},
        {ImageFromComment, -1, 1, 1.0, 0, 0.5, 0.15, CalibrationNotice::Estimate},
        // The image's objective holds an estimate: its magnitude counts.
        {ImageFromComment, -1, 1, 1.0, 0, -0.5, 0.15, CalibrationNotice::Estimate},
        // Nothing to scale by: not calibrated instead of a division by zero.
        {ImageFromComment, -1, 1, 1.0, 0, 0, 0, CalibrationNotice::NotCalibrated},
        {ImageFromComment, -1, 1, 1.0, 7, 0.5, 0, CalibrationNotice::NotCalibrated},
    };
    Configure({bench});
    Show(2000, 1000);
    // For the comment rows: 0.3 x 2000/1000 = 0.6 with objective 0; choosing the 40X multiplies by
    // 0.125/0.5, giving 0.15.
    Main.ImageCalibration = 0.3;
    for (const Case& c : cases) {
        // Record -1 is rebuilt on every row so one row's objective Cal does not carry into the
        // next.
        Main.MCSystems[-1] = bench;
        Main.MCSystems[-1].Objectives[0].Cal = c.imageObjectiveCal;
        Main.ImageState = c.state;
        Main.CurrentMCSystem = c.system;
        // With system -1 this sets the objective chosen on the image's own record.
        Main.MCSystems[c.system].CurrentObjective = c.objective;
        Main.CaptureWidthRatio = c.ratio;
        Main.ImageObjective = c.imageObjective;
        const auto result = EffectiveCalibration(Main);
        EXPECT_DOUBLE_EQ(result.MicrometresPerPixel, c.expected) << c.state << " " << c.objective;
        EXPECT_EQ(result.Notice, c.notice) << c.state << " " << c.objective;
    }

    // Without a displayed image the notice is Unchanged and the value 0.
    Main.WorkImage = QImage();
    EXPECT_EQ(EffectiveCalibration(Main).Notice, CalibrationNotice::Unchanged);
    EXPECT_EQ(Effective(), 0);
}

TEST_F(CalibrationState, IndicesFromFilesAreBounded) {
    Configure({System(QStringLiteral("A"), 2000, {Objective(10, 0.5), Objective(40, 0.1)})});
    Show(2000, 2000);
    Main.ImageState = ImageAssumed;
    Main.CaptureWidthRatio = 1.0;
    // An index past the two objectives; showing the panel resets it to 0, and 0.5 x 2000/2000
    // gives 0.5.
    Main.MCSystems[0].CurrentObjective = 9;
    const ObjectivePanel shown = ShowObjectivePanel(Main, 0, 20);
    EXPECT_EQ(Main.MCSystems[0].CurrentObjective, 0);
    EXPECT_TRUE(shown.Buttons[0].Checked);
    EXPECT_DOUBLE_EQ(Effective(), 0.5);

    // A capture system and a system in use beyond the configured ones are no systems.
    Main.DefaultMCSystem = 5;
    EXPECT_FALSE(ShowObjectivePanel(Main, 0, 20).CaptureSystem);
    Main.CurrentMCSystem = 3;
    EXPECT_EQ(EffectiveCalibration(Main).Notice, CalibrationNotice::NotCalibrated);
    EXPECT_EQ(ShowObjectivePanel(Main, 3, 20).Layout, PanelLayout::Hidden);
}

// ---- Two-point calibration ----------------------------------------------------------------

TEST_F(CalibrationState, TwoPointsOnAnImageShownAtHalfWidth) {
    // Runs once per length unit, with an input chosen per unit so both rounds store the same 0.25.
    for (const char* unit : {"\xC2\xB5m", "mm"}) {
        Configure({System(QStringLiteral("A"), 2000, {Objective(10, 0)})});
        Main.LengthUnit = QString::fromUtf8(unit);
        Main.CurrentMCSystem = 0;
        Main.ImageState = ImageAssumed;
        Main.CaptureWidthRatio = 1.0;
        Show(2000, 1000);
        prompts.inputs = {Main.LengthUnit == QStringLiteral("mm") ? QStringLiteral("0.05")
                                                                  : QStringLiteral("50")};
        // 100 displayed pixels on an image shown at half width are 200 image pixels; 50 over 200
        // is 0.25 per image pixel, stored as such with ratio 1, while the display measures 0.5 per
        // pixel.
        ASSERT_TRUE(CalibrateByTwoPoints(Main, 100, panel));
        EXPECT_DOUBLE_EQ(Main.MCSystems[0].Objectives[0].Cal, 0.25) << unit;
        EXPECT_EQ(Main.MCSystems[0].CaptureWidth, 2000);
        EXPECT_DOUBLE_EQ(Effective(), 0.5);
        EXPECT_DOUBLE_EQ(Main.CurrentCalibration, 0.5);
    }
    // The last prompt is the mm round's, since mm comes second.
    EXPECT_EQ(prompts.shown.back().caption, QStringLiteral("Calibration"));
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("The distance between points was 100 pixels\r\nEnter the real "
                             "distance in mm"));
    // Written at once, and only the configured systems.
    MCSystemTable stored;
    // LoadCalibration returns the number of systems read from the file the calibration wrote.
    ASSERT_EQ(LoadCalibration(stored, Main.ProgramFolder), 1);
    EXPECT_DOUBLE_EQ(stored[0].Objectives[0].Cal, 0.25);
}

TEST_F(CalibrationState, TwoPointsGiveEstimatesToUncalibratedObjectives) {
    Configure({System(QStringLiteral("A"), 2000,
                      {Objective(10, 0), Objective(40, 0), Objective(4, 2.0), Objective(0, 0)})});
    Main.CurrentMCSystem = 0;
    Main.ImageState = ImageAssumed;
    Main.CaptureWidthRatio = 1.0;
    Show(2000, 2000);
    prompts.inputs = {QStringLiteral("50")};
    // 50 over 100 pixels on an unscaled image gives 0.5 for the 10X. The uncalibrated 40X gets 0.5
    // x 10/40, stored negative as an estimate. The 4X keeps its 2.0, and the magnification-0
    // objective stays 0.
    ASSERT_TRUE(CalibrateByTwoPoints(Main, 100, panel));
    const auto& o = Main.MCSystems[0].Objectives;
    EXPECT_DOUBLE_EQ(o[0].Cal, 0.5);
    EXPECT_DOUBLE_EQ(o[1].Cal, -0.125);
    EXPECT_DOUBLE_EQ(o[2].Cal, 2.0);
    EXPECT_EQ(o[3].Cal, 0);
    // The panel is redrawn once, for system 0.
    EXPECT_EQ(panel.shownSystems, std::vector<int>{0});

    // A negative Cal reads as an estimate, a zero one as not calibrated.
    Main.MCSystems[0].CurrentObjective = 1;
    EXPECT_EQ(EffectiveCalibration(Main).Notice, CalibrationNotice::Estimate);
    Main.MCSystems[0].CurrentObjective = 3;
    EXPECT_EQ(EffectiveCalibration(Main).Notice, CalibrationNotice::NotCalibrated);
}

TEST_F(CalibrationState, TwoPointsStoreThroughTheImagesPixelScale) {
    // Values at 4000 pixels; every image is 2000 wide, shown 1000 wide: 50 µm over 100
    // display pixels is 0.25 µm per image pixel. What one image pixel spans of the capture
    // width decides the stored value, not the image's width: a lower-resolution frame
    // spans 2, a crop 1.
    const TMCsystem bench =
        System(QStringLiteral("Bench"), 4000, {Objective(10, 0), Objective(40, 0.1)});
    // fortyCal belongs to the system in use, which is record -1 for comment rows; imageCalibration
    // is the comment's value per image pixel with the 40X.
    struct Case {
        const char* name;
        int state;
        double ratio;
        double imageCalibration; // with the 40X objective, for state 3
        double fortyCal;         // of the system in use
        double stored;
        int captureWidth;
    };
    // Lower-resolution comment: 0.2 / 0.1 = 2 capture pixels per image pixel, so 0.25 / 2 = 0.125
    // is stored; with fortyCal 0 the full 4000 over the image's 2000 gives the same 2.
    const Case cases[] = {
        {"lower-resolution capture", ImageFreshCapture, 2.0, 0, 0.1, 0.125, 4000},
        {"cropped capture", ImageFreshCapture, 1.0, 0, 0.1, 0.25, 4000},
        {"cropped file", ImageAssumed, 1.0, 0, 0.1, 0.25, 4000},
        {"lower-resolution comment", ImageFromComment, 1.0, 0.2, 0.1, 0.125, 4000},
        {"cropped comment", ImageFromComment, 1.0, 0.1, 0.1, 0.25, 4000},
        // Nothing tells the scale: taken as a whole frame at the capture width.
        {"comment of an uncalibrated objective", ImageFromComment, 1.0, 0.2, 0, 0.125, 4000},
        // The unknown record takes the image's width.
        {"unknown system", ImageUnknownSystem, 0.0, 0, 0.1, 0.25, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure({bench});
        Main.MCSystems[-1] = bench;
        // Comment images measure on the image's own record -1, the others on configured system 0.
        Main.CurrentMCSystem = c.state == ImageFromComment ? -1 : 0;
        Main.MCSystems[Main.CurrentMCSystem].Objectives[1].Cal = c.fortyCal;
        Main.ImageState = c.state;
        Main.CaptureWidthRatio = c.ratio;
        Main.ImageObjective = 1;
        Main.ImageCalibration = c.imageCalibration;
        Show(2000, 1000);
        // Turns record -1 into the unknown system, whose capture width becomes the image's 2000.
        if (c.state == ImageUnknownSystem)
            UnknownSystemClick(Main);
        prompts.inputs = {QStringLiteral("50")};
        ASSERT_TRUE(CalibrateByTwoPoints(Main, 100, panel));
        const TMCsystem& s = Main.MCSystems[Main.CurrentMCSystem];
        EXPECT_EQ(s.CaptureWidth, c.captureWidth);
        EXPECT_DOUBLE_EQ(s.Objectives[0].Cal, c.stored);
        // Only a 40X value present before the calibration is required to stay unchanged.
        if (c.state != ImageUnknownSystem && c.fortyCal != 0) {
            EXPECT_DOUBLE_EQ(s.Objectives[1].Cal, c.fortyCal) << "a value keeps its meaning";
        }
        // Each image then measures 0.25 per image pixel x 2000/1000 = 0.5 per displayed pixel.
        EXPECT_DOUBLE_EQ(Effective(), 0.5) << "the image measures as calibrated";
        // A known scale stays; the unknown image's is its own width now.
        if (c.state != ImageFromComment) {
            // For the unknown system the ratio becomes 1 because its capture width now equals the
            // image width.
            EXPECT_DOUBLE_EQ(Main.CaptureWidthRatio, c.state == ImageUnknownSystem ? 1.0 : c.ratio);
        }
    }
}

TEST_F(CalibrationState, TwoPointsRefuseBadDistancesAndChangeNothing) {
    Configure({System(QStringLiteral("A"), 2000, {Objective(10, 0.5), Objective(40, 0)})});
    Main.CurrentMCSystem = 0;
    Main.ImageState = ImageAssumed;
    Main.CaptureWidthRatio = 1.0;
    Show(2000, 2000);
    const TMCsystem before = Main.MCSystems[0];
    // Negative, non-numeric, overflowing, infinite, empty and comma-decimal entries are each
    // refused with a second message after the input prompt; only the comma adds the decimal-point
    // hint.
    for (const char* text : {"-5", "abc", "1e999", "inf", "", "0,5"}) {
        prompts.shown.clear();
        prompts.inputs = {QString::fromLatin1(text)};
        EXPECT_FALSE(CalibrateByTwoPoints(Main, 100, panel)) << text;
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_TRUE(prompts.shown[1].text.contains(QStringLiteral("is not a valid distance")));
        EXPECT_EQ(prompts.shown[1].text.contains(QStringLiteral("Use a decimal point: 0.5")),
                  std::string_view(text) == "0,5")
            << text;
    }
    prompts.shown.clear();
    // A cancelled input is refused without a further message.
    prompts.inputs = {std::nullopt}; // Cancel
    EXPECT_FALSE(CalibrateByTwoPoints(Main, 100, panel));
    // A 2.9-pixel distance is refused before any prompt, so only the cancel's prompt is counted.
    EXPECT_FALSE(CalibrateByTwoPoints(Main, 2.9, panel)); // too short: nothing asked
    EXPECT_EQ(prompts.shown.size(), 1u);
    // No refusal changed the system or wrote a calibration file.
    EXPECT_EQ(Main.MCSystems[0], before);
    EXPECT_FALSE(QFile::exists(Main.ProgramFolder + CalibrationFileName()));

    // 0 removes the calibration and gives no estimates.
    prompts.inputs = {QStringLiteral("0")};
    // Entering 0 is accepted and clears the measured value; the uncalibrated 40X gets no estimate
    // from it.
    EXPECT_TRUE(CalibrateByTwoPoints(Main, 100, panel));
    EXPECT_EQ(Main.MCSystems[0].Objectives[0].Cal, 0);
    EXPECT_EQ(Main.MCSystems[0].Objectives[1].Cal, 0);
    EXPECT_EQ(EffectiveCalibration(Main).Notice, CalibrationNotice::NotCalibrated);

    // Without an original image the routine reports that and asks for no distance.
    Main.OriginalImage = QImage();
    prompts.shown.clear();
    EXPECT_FALSE(CalibrateByTwoPoints(Main, 100, panel));
    EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("Load image in measuring window first")});
}

TEST_F(CalibrationState, CalibrateToolAsksBeforeReplacingAMeasuredValue) {
    Configure({System(QStringLiteral("A"), 2000, {Objective(10, 0.5), Objective(40, -0.125)}),
               System(QStringLiteral(" Unknown "), 2000, {Objective(10, 0.5)})});
    Main.CurrentMCSystem = 0;
    // With no image the tool stops at once and says so.
    EXPECT_EQ(CalibrateClick(Main), CalibrateChoice::NoImage);
    EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("No image available")});

    Show(2000, 1000);
    prompts.shown.clear();
    // One answer per call below: No declines, Yes proceeds.
    prompts.answers = {Answer::No, Answer::Yes};
    EXPECT_EQ(CalibrateClick(Main), CalibrateChoice::Declined);
    // The measured 0.5 asks for confirmation, printed with six decimals.
    EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("The calibration value of this "
                                                          "objective is 0.500000\n\rDo you "
                                                          "really want to change that?")});
    EXPECT_EQ(CalibrateClick(Main), CalibrateChoice::Proceed);

    prompts.shown.clear();
    // A negative Cal is an estimate and is replaced without asking.
    Main.MCSystems[0].CurrentObjective = 1; // an estimate
    EXPECT_EQ(CalibrateClick(Main), CalibrateChoice::Proceed);
    // The spaced " Unknown " system also proceeds without a question, so neither call prompted.
    Main.CurrentMCSystem = 1; // shown as "???"
    EXPECT_EQ(CalibrateClick(Main), CalibrateChoice::Proceed);
    EXPECT_TRUE(prompts.shown.empty());
}

// ---- Reading the comment on loading ---------------------------------------------------------

namespace {

// Splits comment text at CRLF into the lines a loaded image's comment gives CommentLines here.
QStringList LoadedLines(const QString& text) {
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

TEST_F(CalibrationState, ACommentWrittenIsReadBackAsTheImagesCalibration) {
    // Saved from a 1000-pixel display of a 2000-pixel capture: 0.5 µm per saved pixel.
    Configure({System(QStringLiteral("Bench"), 2000, {Objective(10, 0.25), Objective(40, 0)})});
    Main.CurrentMCSystem = 0;
    Main.CurrentCalibration = 0.5;
    Main.SampleDate = QDate(2024, 5, 17);
    // Both parts are filled before assembling, so the text holds location, date and the bench's
    // record with calibration 0.5.
    FillSystemComment(Main, QStringLiteral("Pond 3"), QStringLiteral("52.1N"));
    FillMCSystemComment(Main);
    const QString text = AssembleCommentLines(Main);

    Main.MCSystems[0].CaptureWidth = 3000; // no width match: only the comment can tell
    Main.CommentLines = LoadedLines(text);
    Main.SampleDate = QDate();
    Show(1000, 500);
    // Reads the comment into record -1 and ImageCalibration, takes date and location from it, and
    // shows the panel once for -1.
    DecideImageCalibration(Main, panel);
    EXPECT_EQ(Main.ImageState, ImageFromComment);
    EXPECT_EQ(Main.CurrentMCSystem, -1);
    EXPECT_EQ(Main.MCSystems[-1].Name, QStringLiteral("Bench"));
    EXPECT_EQ(Main.ImageCalibration, 0.5);
    EXPECT_EQ(Main.SampleDate, QDate(2024, 5, 17));
    EXPECT_EQ(Main.ImageLocation, QStringLiteral("Pond 3"));
    EXPECT_EQ(panel.comment, CommentText(LoadedLines(text)));
    EXPECT_EQ(panel.shownSystems, std::vector<int>{-1});
    EXPECT_EQ(Main.CaptureWidthRatio, 1.0);
    // 0.5 per saved pixel on an image shown at 500 of 1000 pixels is 1.0 per displayed pixel.
    EXPECT_DOUBLE_EQ(Main.CurrentCalibration, 1.0); // shown at half size
    // Finishing a comment-calibrated image does not fall back to the unknown system.
    FinishImageCalibration(Main, panel);
    EXPECT_EQ(panel.unknownClicks, 0);

    // The other objective of the image's system is measured in proportion.
    Main.MCSystems[-1].Objectives[1].Cal = 0.0625;
    // 0.0625 against the image objective's 0.25 scales 0.5 to 0.125 per image pixel, 0.25 per
    // displayed pixel at half size; the label shows the objective's own value.
    EXPECT_EQ(ObjectiveClick(Main, 1).Calibration->Text, QStringLiteral("0.062500"));
    EXPECT_DOUBLE_EQ(Effective(), 0.25);
}

TEST_F(CalibrationState, ABrokenCommentLeavesNothingOfItselfBehind) {
    // The previous image's own system and calibration.
    const TMCsystem previous = System(QStringLiteral("Old"), 1000, {Objective(10, 0.7)});
    // Record -1 and ImageCalibration from an earlier image, which the failed comment must leave as
    // they are.
    Main.MCSystems[-1] = previous;
    Main.ImageCalibration = 0.7;
    Main.ImageObjective = 0;
    Configure({System(QStringLiteral("Bench"), 2000, {Objective(10, 0.25)})});
    Show(2000, 1000);

    // A well-formed section for another system, preceded by the same header lines a written
    // comment starts with.
    QStringList comment =
        MCSystemCommentSection(System(QStringLiteral("New"), 2000, {Objective(4, 1.0)}), 0, 1.0);
    comment.prepend(QStringLiteral("SampleDate = 2024-05-17"));
    comment.prepend(QString());
    comment.prepend(QString());
    comment.prepend(QStringLiteral("[QUVARSystemComment]"));
    // The count 40 disagrees with the single objective written, which makes the section
    // unreadable.
    comment.replace(comment.indexOf(QStringLiteral("NrOfObjectives = 1")),
                    QStringLiteral("NrOfObjectives = 40"));
    Main.CommentLines = comment;
    DecideImageCalibration(Main, panel);

    // Nothing of the broken section was kept and no message shown: the image counts as having no
    // comment.
    EXPECT_EQ(Main.MCSystems[-1], previous);
    EXPECT_EQ(Main.ImageCalibration, 0.7);
    // Taken as an image without comment: the configured system of its width.
    EXPECT_EQ(Main.ImageState, ImageAssumed);
    EXPECT_EQ(Main.CurrentMCSystem, 0);
    EXPECT_TRUE(Main.CommentLines.isEmpty());
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(CalibrationState, CorruptCommentsInBothLayoutsAreReportedAndTheLoadGoesOn) {
    const QString corrupt =
        QStringLiteral("QUVAR information in image is corrupt.\n\rSelect an MC-system manually.");
    // Two comments per layout: too short, with a date that does not parse (wrong order or month
    // 13), or with no date line.
    const QStringList comments[] = {
        {QStringLiteral("[QUVARSystemComment]"), QStringLiteral("Pond"),
         QStringLiteral("SampleDate = 17.05.2024")},
        {QStringLiteral("[QUVARSystemComment]"), QStringLiteral("Pond"), QStringLiteral("x"),
         QStringLiteral("SampleDate = 2024-13-01"), QStringLiteral("[QUVARMCSystemComment]")},
        {QStringLiteral("QUVARUserComment"), QStringLiteral("Pond")},
        {QStringLiteral("QUVARUserComment"), QStringLiteral("Pond"), QStringLiteral("x"),
         QStringLiteral("no date")},
    };
    for (const QStringList& comment : comments) {
        prompts.shown.clear();
        Main.CommentLines = comment;
        Show(1234, 1234);
        // Each comment gets the same message and leaves the image as unknown system.
        DecideImageCalibration(Main, panel);
        EXPECT_EQ(prompts.Texts(), QStringList{corrupt}) << comment.join(u'|').toStdString();
        EXPECT_EQ(Main.ImageState, ImageUnknownSystem);
        // Finishing turns record -1 into the unknown system.
        FinishImageCalibration(Main, panel);
        EXPECT_EQ(Main.MCSystems[-1].Name, QStringLiteral("Unknown"));
    }
}

TEST_F(CalibrationState, UserCommentLayoutReadsTheWholeComment) {
    // The user-comment layout: two free lines, the date, then key = value lines naming the system,
    // capture width, image objective, its value per pixel and the objectives.
    Main.CommentLines = {
        QStringLiteral("QUVARUserComment"),
        QStringLiteral("Pond 3"),
        QStringLiteral("52.1N"),
        QStringLiteral("SampleDate = 2019-03-04"),
        QStringLiteral("microscope = Old"),
        QStringLiteral("CaptureWidth = 800"),
        QStringLiteral("ImageObj = 0"),
        QStringLiteral("um/pixel = 0.4"),
        QStringLiteral("cal1 = 9"), // counted: one objective
        QStringLiteral("obj0 = 10"),
        QStringLiteral("cal0 = 0.4"),
    };
    Show(800, 800);
    DecideImageCalibration(Main, panel);
    EXPECT_EQ(Main.ImageState, ImageFromComment);
    EXPECT_EQ(Main.MCSystems[-1].Name, QStringLiteral("Old"));
    EXPECT_EQ(Main.MCSystems[-1].Objectives[0].ObjStr, QStringLiteral("10 X"));
    EXPECT_EQ(Main.SampleDate, QDate(2019, 3, 4));
    // The two free lines before the date become the system comment.
    EXPECT_EQ(Main.SystemCommentLines.size(), 2);
    // 0.4 per image pixel on an 800-pixel image shown at 800.
    EXPECT_DOUBLE_EQ(Effective(), 0.4);
}

TEST_F(CalibrationState, ImageWithoutCommentTakesTheFirstSystemOfItsWidth) {
    // Two systems share width 3000; the first of them, index 1, is taken.
    Configure({System(QStringLiteral("Narrow"), 1000, {Objective(10, 0.5)}),
               System(QStringLiteral("Wide A"), 3000, {Objective(10, 0.3)}),
               System(QStringLiteral("Wide B"), 3000, {Objective(10, 0.2)})});
    // A comment without the program's headers counts as none.
    Main.CommentLines = {QStringLiteral("JFIF picture")};
    Show(3000, 1500);
    DecideImageCalibration(Main, panel);
    EXPECT_EQ(Main.ImageState, ImageAssumed);
    EXPECT_EQ(Main.CurrentMCSystem, 1);
    // The panel warning is raised once for the assumed system.
    EXPECT_EQ(panel.warnings, std::vector<bool>{true});
    EXPECT_EQ(Main.CaptureWidthRatio, 1.0);
    FinishImageCalibration(Main, panel);
    EXPECT_EQ(prompts.Texts(),
              QStringList{QStringLiteral(
                  "No calibration info found in this file.\n\rThe system assumes the photo was "
                  "made with the following settings: Wide A\n\rThis might be WRONG.")});
    // 0.3 x 3000/1500 = 0.6 per displayed pixel.
    EXPECT_DOUBLE_EQ(Effective(), 0.6);

    // Ticking "Don't show this window again" silences it.
    prompts.dontShowAgain = {true};
    FinishImageCalibration(Main, panel);
    EXPECT_FALSE(Main.WarningOnExternalFile);
}

TEST_F(CalibrationState, UncalibratedImageObjectiveEndsAsUnknownSystem) {
    // The section's image objective is the 40X, which has no value, so the comment's 0.1 cannot be
    // scaled to any objective.
    Main.CommentLines = LoadedLines(CommentText(MCSystemCommentSection(
        System(QStringLiteral("Bench"), 2000, {Objective(10, 0.5), Objective(40, 0)}), 1, 0.1)));
    Main.CommentLines.prepend(QStringLiteral("SampleDate = 2024-05-17"));
    Main.CommentLines.prepend(QString());
    Main.CommentLines.prepend(QString());
    Main.CommentLines.prepend(QStringLiteral("[QUVARSystemComment]"));
    Show(2000, 1000);
    DecideImageCalibration(Main, panel);
    EXPECT_EQ(Main.ImageState, ImageUnknownSystem);
    FinishImageCalibration(Main, panel);
    // Finishing calls the unknown-system routine once; with an image loaded its ratio is 0 and the
    // calibration 0.
    EXPECT_EQ(panel.unknownClicks, 1);
    EXPECT_EQ(Main.CurrentMCSystem, -1);
    EXPECT_EQ(Main.MCSystems[-1].Name, QStringLiteral("Unknown"));
    EXPECT_EQ(Main.CaptureWidthRatio, 0.0);
    EXPECT_EQ(Main.CurrentCalibration, 0);
    EXPECT_EQ(panel.warnings, (std::vector<bool>{true, false}));
}

// ---- The panel ----------------------------------------------------------------------------

TEST_F(CalibrationState, PanelCaptionsFontsAndLayouts) {
    Configure({System(QStringLiteral("Bench"), 2000,
                      {Objective(10, 0.5), Objective(40, -0.125), Objective(4, 0)}),
               System(QStringLiteral("Unknown"), 2000, {Objective(10, 0.5)})});
    Main.MCSystems[0].Objectives[0].ObjStr = QStringLiteral("  10 plan ");
    Main.MCSystems[0].CurrentObjective = 1;

    // The third argument is how many buttons fit: three objectives with room for 3 give buttons,
    // with room for 2 a drop-down.
    const ObjectivePanel buttons = ShowObjectivePanel(Main, 0, 3);
    ASSERT_EQ(buttons.Layout, PanelLayout::Buttons);
    ASSERT_EQ(buttons.Buttons.size(), 3u);
    // Captions are trimmed; a measured objective is bold, an estimate regular, an uncalibrated one
    // italic.
    EXPECT_EQ(buttons.Buttons[0].Caption, QStringLiteral("10 plan"));
    EXPECT_EQ(buttons.Buttons[0].Font, ObjectiveFont::Bold);
    EXPECT_EQ(buttons.Buttons[1].Font, ObjectiveFont::Regular);
    EXPECT_TRUE(buttons.Buttons[1].Checked);
    EXPECT_EQ(buttons.Buttons[2].Caption, QStringLiteral("4 X  "));
    EXPECT_EQ(buttons.Buttons[2].Font, ObjectiveFont::Italic);
    // The current objective's estimate counts by its magnitude, 0.125.
    EXPECT_EQ(Main.CurrentCalibration, 0.125);
    EXPECT_EQ(buttons.Calibration->Text, QStringLiteral("0.125000"));

    const ObjectivePanel combo = ShowObjectivePanel(Main, 0, 2);
    ASSERT_EQ(combo.Layout, PanelLayout::Combo);
    EXPECT_EQ(combo.ComboItems.size(), 3);
    EXPECT_EQ(combo.ComboIndex, 1);
    // The drop-down marks an estimated objective as calculated.
    EXPECT_EQ(combo.ObjInfo, QStringLiteral("Calculated Calibration"));

    EXPECT_EQ(ShowObjectivePanel(Main, 1, 20).Buttons[0].Caption, QStringLiteral("???"));

    // The menu lists record -1 first as Unknown with tag -1, then each configured system tagged
    // with its index.
    const auto menu = BuildMCSystemMenu(Main);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].Caption, QStringLiteral("Unknown"));
    EXPECT_EQ(menu[0].Tag, -1);
    EXPECT_EQ(menu[2].Tag, 1);
}

TEST_F(CalibrationState, CaptureSystemFollowsAnObjectiveChosenOnASystemOfItsName) {
    Configure({System(QStringLiteral("Bench"), 2000, {Objective(10, 0.5), Objective(40, 0.1)})});
    Main.DefaultMCSystem = 0;
    Main.MCSystems[-1] = Main.MCSystems[0]; // the image's own record, read from a comment
    Main.CurrentMCSystem = -1;
    Main.ImageState = ImageAssumed;
    // The image's record has system 0's name, so choosing the 40X on it also sets system 0's
    // objective and the capture-system label.
    const ObjectivePanel chosen = ObjectiveClick(Main, 1);
    EXPECT_EQ(Main.MCSystems[0].CurrentObjective, 1);
    EXPECT_EQ(chosen.NonDefaultObjective, true);
    EXPECT_EQ(chosen.CaptureSystem->ObjectiveLabel, QStringLiteral("40 X"));
    // The 40X's 0.1 becomes the calibration.
    EXPECT_EQ(Main.CurrentCalibration, 0.1);
    // In the assumed state the layout is left as is; in the comment state the shown system's
    // buttons are redrawn.
    EXPECT_EQ(chosen.Layout, PanelLayout::Unchanged);

    Main.ImageState = ImageFromComment; // redraws the buttons of the system shown
    EXPECT_EQ(ObjectiveClick(Main, 0).Layout, PanelLayout::Buttons);
    EXPECT_EQ(ShowObjectivePanel(Main, -1, 20).NonDefaultObjective, false);
}

TEST_F(CalibrationState, ChoosingASystemChangesTheImageState) {
    Configure({System(QStringLiteral("Bench"), 4000, {Objective(10, 0.5)}),
               System(QStringLiteral("Unknown"), 2000, {Objective(10, 0.5)}),
               System(QStringLiteral("No width"), 0, {Objective(10, 0.5)})});
    Show(2000, 2000);
    // Rows: state before, system chosen, state after, ratio after, each from ratio 0.25 on a
    // 2000-pixel image; a fresh capture on the 4000-wide system gets 4000/2000 = 2, on the system
    // without width 1, and the assumed image keeps 0.25.
    const std::tuple<int, int, int, double> cases[] = {
        {ImageUnknownSystem, 0, ImageAssumed, 1.0},
        {ImageFromComment, 0, ImageFreshCapture, 1.0},
        {ImageFreshCapture, 0, ImageFreshCapture, 2.0},
        {ImageFreshCapture, 2, ImageFreshCapture, 1.0},
        {ImageAssumed, 0, ImageAssumed, 0.25},
        {ImageUnknownSystem, 1, ImageUnknownSystem, 1.0},
    };
    for (const auto& [state, k, expectedState, expectedRatio] : cases) {
        Main.ImageState = state;
        Main.CaptureWidthRatio = 0.25;
        const ObjectivePanel shown = SelectDeviceClick(Main, k, 20);
        EXPECT_EQ(Main.CurrentMCSystem, k);
        EXPECT_EQ(Main.ImageState, expectedState) << state << " " << k;
        EXPECT_EQ(Main.CaptureWidthRatio, expectedRatio) << state << " " << k;
        EXPECT_EQ(shown.MicCamWarning, false);
    }

    // The unknown system shows one button, takes the image width as capture width and leaves the
    // ratio 0; without an original image the ratio is 1.
    const ObjectivePanel unknown = UnknownSystemClick(Main);
    EXPECT_EQ(unknown.Layout, PanelLayout::SingleButton);
    EXPECT_EQ(Main.CaptureWidthRatio, 0.0);
    EXPECT_EQ(Main.MCSystems[-1].CaptureWidth, 2000);
    Main.OriginalImage = QImage();
    UnknownSystemClick(Main);
    EXPECT_EQ(Main.CaptureWidthRatio, 1.0);

    Show(640, 640);
    // Turns record -1 into a one-objective system at the image width and marks the image as
    // calibrated from a comment.
    MakeSimpleSystem(Main);
    EXPECT_EQ(Main.ImageState, ImageFromComment);
    EXPECT_EQ(Main.MCSystems[-1].Objectives[0].ObjStr, QStringLiteral("1 X "));
    EXPECT_EQ(Main.MCSystems[-1].CaptureWidth, 640);
    // The chosen capture-width index is stored and the caption returned with a "Capture: " prefix.
    EXPECT_EQ(CaptureWidthClick(Main, 3, QStringLiteral("Width = 160")),
              QStringLiteral("Capture: Width = 160"));
    EXPECT_EQ(Main.CaptureImageSize, 3);
}

namespace {

// The real window at its default and minimum size with one system of five objectives, the
// fifth not calibrated, captured 1600 pixels wide.
class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the windows are created, so the window starts with this single system.
        MCSystemTable table;
        table[0] = System(QStringLiteral("Olympus"), 1600,
                          {Objective(4, 0.625), Objective(10, 0.25), Objective(20, 0.125),
                           Objective(40, 0.0625), Objective(100, 0)});
        SaveCalibration(table, 1, program.path() + QStringLiteral("/"));
        CreateApplicationWindows({});
        Main->resize(1146, 768);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
        // Lets pending layout events run so sizes and visibility are final.
        QApplication::processEvents();
    }
    void TearDown() override { DestroyApplicationWindows(); }
    QString SavedImage(const QString& name, int width) {
        const QString path = images.path() + QStringLiteral("/") + name;
        EXPECT_TRUE(Image(width).save(path));
        return path;
    }
    static QRect InWindow(const QWidget* widget) {
        // The widget's rectangle in main-window coordinates, so rectangles of widgets with
        // different parents compare.
        return {widget->mapTo(Main, QPoint(0, 0)), widget->size()};
    }
    // A radio button takes clicks on its circle and caption only, not on its whole width.
    static QPoint OnTheCaption() {
        const QRadioButton* button = Main->ObjectiveButtons.front();
        // 8 pixels in and halfway down, on the circle or caption.
        return {8, button->height() / 2};
    }
    static std::vector<QRect> VisibleButtons() {
        std::vector<QRect> shown;
        for (const QRadioButton* button : Main->ObjectiveButtons)
            if (button->isVisible())
                shown.push_back(InWindow(button));
        return shown;
    }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    QTemporaryDir images;
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(PanelWindow, AsManyObjectiveButtonsAsTheRuleCountsFitAtTheMinimumSize) {
    ASSERT_EQ(Main->size(), QSize(1146, 768));
    EXPECT_GE(Main->ObjectiveButtonsFit, 5);
    EXPECT_FALSE(Main->ObjectivesBox->isVisible()) << "five objectives show as buttons";
    EXPECT_EQ(VisibleButtons().size(), 5u);

    // A system with exactly as many objectives as the rule counts: every button lies inside
    // the objective group, and the group inside the panel.
    const int fit = Main->ObjectiveButtonsFit;
    ASSERT_LT(fit, ObjectiveButtonCount);
    TMCsystem& system = Main->MCSystems[0];
    // Fills indices up to fit inclusive, so raising the count to fit + 1 further down finds a
    // filled entry.
    for (int i = system.NrOfObjectives; i <= fit; ++i)
        system.Objectives[size_t(i)] = Objective(i + 1, 0.1);
    system.NrOfObjectives = fit;
    Main->ShowObjectivePanel(0);
    QApplication::processEvents();
    const std::vector<QRect> buttons = VisibleButtons();
    ASSERT_EQ(buttons.size(), size_t(fit));
    // At this size each button must lie within the group and the group within the left panel.
    const QRect group = InWindow(Main->ObjectiveRBox);
    for (const QRect& button : buttons)
        EXPECT_TRUE(group.contains(button))
            << button.y() << " in " << group.y() << "+" << group.height();
    EXPECT_TRUE(InWindow(Main->LeftPanel).contains(group));

    // One objective more than fit switches to the drop-down.
    system.NrOfObjectives = fit + 1;
    Main->ShowObjectivePanel(0);
    EXPECT_FALSE(Main->ObjectivesBox->isHidden()) << "one more gives the drop-down";
}

TEST_F(PanelWindow, NotCalibratedIsBoldAndMovesNoObjectiveButton) {
    // A 1600-pixel image matches the saved system's width.
    Main->LoadImageFile(SavedImage(QStringLiteral("capture.png"), 1600));
    QApplication::processEvents();
    // The 10X is calibrated, so the warning stays hidden while the button rectangles are taken.
    QTest::mouseClick(Main->ObjectiveButtons[1], Qt::LeftButton, {}, OnTheCaption());
    QApplication::processEvents();
    ASSERT_FALSE(Main->NotCalibrated->isVisible());
    const std::vector<QRect> before = VisibleButtons();
    ASSERT_EQ(before.size(), 5u);

    // The 100X has no value; the bold warning must appear without shifting any button.
    QTest::mouseClick(Main->ObjectiveButtons[4], Qt::LeftButton, {}, OnTheCaption());
    QApplication::processEvents();
    ASSERT_TRUE(Main->NotCalibrated->isVisible());
    EXPECT_EQ(Main->NotCalibrated->text(), QStringLiteral("Not Calibrated!"));
    EXPECT_TRUE(Main->NotCalibrated->font().bold());
    EXPECT_EQ(VisibleButtons(), before) << "the next click hits the objective it aims at";
}

TEST_F(PanelWindow, AnImageOfUnknownSystemShowsNoValueOfThePreviousImage) {
    Main->LoadImageFile(SavedImage(QStringLiteral("capture.png"), 1600));
    // The text the label shows for a value of 0, used for comparison.
    const QString none = ShowCalibration(*Main, 0.0).Text;
    ASSERT_NE(Main->Calibration->text(), none);
    ASSERT_FALSE(Main->NotCalibrated->isVisible());

    // A 1000-pixel image matches no system, so the previous image's value must leave both the
    // label and CurrentCalibration.
    Main->LoadImageFile(SavedImage(QStringLiteral("other.png"), 1000));
    EXPECT_TRUE(Main->NotCalibrated->isVisible());
    EXPECT_EQ(Main->Calibration->text(), none);
    EXPECT_EQ(Main->CurrentCalibration, 0.0);
}

namespace {

// The measuring window with "Scope B", captured 2000 x 1500: its 10X objective holds an old
// value and its 40X none. The user calibrates on an image made some way, then opens a full
// frame of the same system and measures.
class CalibrateOnTheWindow : public ::testing::Test {
protected:
    // Writes the one-system table, then creates and shows the window; tenCal sets the 10X value, 0
    // leaving it uncalibrated.
    void Open(double tenCal = 0.8) {
        MCSystemTable table;
        table[0] =
            System(QStringLiteral("Scope B"), 2000, {Objective(10, tenCal), Objective(40, 0)});
        SaveCalibration(table, 1, Program());
        CreateApplicationWindows({});
        Main->resize(1400, 900);
        Main->WarningOnResize = false;
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    }
    void TearDown() override { DestroyApplicationWindows(); }
    QString Program() const { return program.path() + QStringLiteral("/"); }
    static QImage Frame(int width, int height) {
        QImage image(width, height, QImage::Format_BGR888);
        image.fill(QColor(180, 190, 200));
        return image;
    }
    void LoadFile(const QImage& image) {
        // A numbered name gives each load its own file.
        const QString path = program.path() + QStringLiteral("/frame%1.png").arg(files++);
        ASSERT_TRUE(image.save(path));
        Main->LoadImageFile(path);
    }
    // Taken from the preview: the frame is handed over without a file.
    static void Capture(const QImage& frame) {
        // The frame is held and then loaded with an empty name, as the preview hands it over.
        Main->HoldFrame(frame);
        Main->LoadFrame(QString());
    }
    static void Trigger(const char* name) {
        QAction* item = Main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        item->trigger();
    }
    // An 800 x 600 frame, clicked in the middle of the image.
    static void Crop800() {
        // Picks the format and the 800 width, then places the frame by moving to and clicking the
        // middle of the image.
        Main->PictureFormatClick(2);
        Trigger("W800");
        const QPoint middle(Main->WorkImage.width() / 2, Main->WorkImage.height() / 2);
        QTest::mouseMove(Main->Foto, middle - QPoint(5, 5));
        QTest::mouseMove(Main->Foto, middle);
        QTest::mouseClick(Main->Foto, Qt::LeftButton, {}, middle);
    }
    // The Calibrate tool, then two points pixels apart said to be 200 µm apart.
    void Calibrate(int pixels) {
        prompts.inputs = {QStringLiteral("200")};
        QTest::mouseClick(Main->Calibrate, Qt::LeftButton);
        Drag(pixels);
        // The 200 was consumed, so the distance prompt appeared.
        ASSERT_TRUE(prompts.inputs.empty()) << "the distance was asked";
    }
    static void Drag(int pixels) {
        // A horizontal drag from (100,100), with a move halfway so the view follows it as a drag.
        const QPoint from(100, 100), to(100 + pixels, 100);
        QTest::mousePress(Main->Foto, Qt::LeftButton, {}, from);
        QTest::mouseMove(Main->Foto, (from + to) / 2);
        QTest::mouseMove(Main->Foto, to);
        QTest::mouseRelease(Main->Foto, Qt::LeftButton, {}, to);
    }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
    int files = 0;
};

} // namespace

TEST_F(CalibrateOnTheWindow, AValueMadeOnAnyImageOfTheSystemMeasuresTheNextFullFrameRight) {
    struct Case {
        const char* name;
        std::function<void()> make;
        QSize image;       // the image calibrated on
        int pixelsOf200um; // 400 on every image at the capture's scale
    };
    // At full-frame scale 200 spans 400 pixels on each image; the half-resolution frame's pixels
    // span two, so 200.
    const Case cases[] = {
        {"full frame", [&] { LoadFile(Frame(2000, 1500)); }, {2000, 1500}, 400},
        {"turned",
         [&] {
             LoadFile(Frame(2000, 1500));
             Trigger("Rotate90");
         },
         {1500, 2000},
         400},
        {"cropped",
         [&] {
             LoadFile(Frame(2000, 1500));
             Crop800();
         },
         {800, 600},
         400},
        {"cropped fresh capture",
         [&] {
             Capture(Frame(2000, 1500));
             Crop800();
         },
         {800, 600},
         400},
        {"turned and made permanent",
         [&] {
             LoadFile(Frame(2000, 1500));
             Trigger("Rotate90");
             Trigger("FixImage");
         },
         {1500, 2000},
         400},
        // Each of its pixels spans two of a full frame.
        {"lower-resolution full frame", [&] { Capture(Frame(1000, 750)); }, {1000, 750}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new window on a newly written table with the 10X at 0.8.
        Open();
        c.make();
        ASSERT_EQ(Main->OriginalImage.size(), c.image);
        ASSERT_EQ(Main->WorkImage.size(), c.image) << "shown at its original size";

        // The old 0.8 brings the replace question, answered Yes.
        prompts.answers = {Answer::Yes}; // replace the old value
        Calibrate(c.pixelsOf200um);
        // After calibrating, the Measure tool is active, so the next drag measures.
        EXPECT_TRUE(Main->Measure->isChecked());
        Drag(c.pixelsOf200um);
        EXPECT_EQ(Main->Action->text().toStdString(), "Last Distance: 200")
            << "the image calibrated on measures";

        MCSystemTable stored;
        ASSERT_EQ(LoadCalibration(stored, Program()), 1);
        // 200 over 400 full-frame pixels is 0.5 in every case; the 40X estimate 0.5 x 10/40 is
        // stored negative.
        EXPECT_DOUBLE_EQ(stored[0].Objectives[0].Cal, 0.5) << "per pixel of a full frame";
        EXPECT_DOUBLE_EQ(stored[0].Objectives[1].Cal, -0.125) << "the 40X estimate";

        // A new full frame matches by width and measures 400 pixels as 200 with the stored value.
        LoadFile(Frame(2000, 1500));
        ASSERT_EQ(Main->ImageState, ImageAssumed);
        Drag(400);
        EXPECT_EQ(Main->Action->text().toStdString(), "Last Distance: 200");
        // Destroyed here so the next case's Open creates the windows anew.
        DestroyApplicationWindows();
    }
}

// A new system's objectives hold no values yet: its images open as "Unknown", and a
// calibration goes to the image's own record, which is never stored.
TEST_F(CalibrateOnTheWindow, ACalibrationKeptForTheImageOnlySaysSoOnceAndHowToKeepIt) {
    // The 10X at 0 leaves the system without values, so a 2000-wide image opens as unknown.
    Open(0);
    const QString told = QStringLiteral(
        "This calibration holds for this image only.\n\rTo keep it for the objective, choose "
        "the system under \"Microscope and Camera\" first, then calibrate.");
    const QString asked = QStringLiteral("The distance between points was 200 pixels\r\nEnter "
                                         "the real distance in ") +
                          Main->LengthUnit;
    LoadFile(Frame(2000, 1500));
    ASSERT_EQ(Main->ImageState, ImageUnknownSystem);
    prompts.shown.clear();
    Calibrate(400);
    // The distance prompt, then the notice that the value holds for this image only.
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, told);
    EXPECT_EQ(prompts.shown[1].icon, MessageIcon::Information);
    EXPECT_TRUE(Main->NotCalibrated->isHidden()) << "shown measuring when it is told";
    Drag(400);
    EXPECT_EQ(Main->Action->text().toStdString(), "Last Distance: 200");

    // Once for the image: calibrating it again, or removing the value, says nothing.
    prompts.shown.clear();
    // A second calibration and a removal by 0 each ask only for the distance.
    Calibrate(200);
    prompts.inputs = {QStringLiteral("0")};
    QTest::mouseClick(Main->Calibrate, Qt::LeftButton);
    Drag(200);
    EXPECT_EQ(prompts.Texts(), QStringList({asked, asked}));
    MCSystemTable stored;
    ASSERT_EQ(LoadCalibration(stored, Program()), 1);
    // None of these reached the stored table.
    EXPECT_EQ(stored[0].Objectives[0].Cal, 0) << "nothing was stored";

    // The next image is told again; chosen under "Microscope and Camera", it keeps the value.
    LoadFile(Frame(2000, 1500));
    prompts.shown.clear();
    Calibrate(400);
    EXPECT_EQ(prompts.Texts().value(1), told);
    Main->MCSystemMenu->actions().at(1)->trigger();
    ASSERT_EQ(Main->CurrentMCSystem, 0);
    prompts.shown.clear();
    Calibrate(400);
    // With system 0 chosen and its 10X at 0, no replace question or notice comes, and 0.5 is
    // stored.
    EXPECT_EQ(prompts.shown.size(), 1u) << "only the distance is asked";
    ASSERT_EQ(LoadCalibration(stored, Program()), 1);
    EXPECT_DOUBLE_EQ(stored[0].Objectives[0].Cal, 0.5);
}
