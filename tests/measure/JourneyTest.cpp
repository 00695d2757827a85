// Whole working steps through the real windows, one after the other: capture, measure,
// crop, turn, Preferences, save, reopen. Each step holds alone; these walks check that the
// image on display keeps its picture, its system and its history while other windows work.

#include "capture/FolderMon.h"
#include "imaging/ImageFiles.h"
#include "imaging/ui/ExposureDialog.h"
#include "measure/Calibration.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"
#include "measure/ui/SaveWithOptionsDialog.h"
#include "settings/MCSystems.h"
#include "settings/ui/PreferencesDialog.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Two systems: "Scope A" (capture width 640; 4 X default, 10 X) is the capture system,
// "Scope B" (capture width 1280; 20 X) is the other.
class Journey : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(PhotoFolder()));
        ASSERT_TRUE(QDir().mkpath(Cam()));
        MCSystemTable systems;
        systems[0].Name = QStringLiteral("Scope A");
        systems[0].CaptureWidth = 640;
        systems[0].NrOfObjectives = 2;
        systems[0].Objectives[0] = {4, QStringLiteral("4 X"), 1.25};
        systems[0].Objectives[1] = {10, QStringLiteral("10 X"), 0.5};
        systems[1].Name = QStringLiteral("Scope B");
        systems[1].CaptureWidth = 1280;
        systems[1].NrOfObjectives = 1;
        systems[1].Objectives[0] = {20, QStringLiteral("20 X"), 0.3};
        SaveCalibration(systems, 2, program.path() + QStringLiteral("/"));
        QFile ini(program.path() + QStringLiteral("/Quvar.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Directories]\r\nPhotoDir=" + QFile::encodeName(PhotoFolder()) +
                  "\r\n[DSLR-CAM]\r\nFromCameraDir=" + QFile::encodeName(Cam()) +
                  "\r\n[Miscellaneous]\r\nWarningOnExternalFile=0\r\n");
        ini.close();
        CreateApplicationWindows({});
        Main->WarningOnResize = false;
        Main->WarningOnExternalFile = false;
        Main->resize(1200, 800);
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
        QApplication::setActiveWindow(Main);
    }
    void TearDown() override { DestroyApplicationWindows(); }

    QString PhotoFolder() const { return root.path() + QStringLiteral("/photos"); }
    QString Cam() const { return root.path() + QStringLiteral("/cam"); }
    QString Unprocessed() const { return PhotoFolder() + QStringLiteral("/Unprocessed"); }

    static QImage Picture(int width, QColor colour) {
        QImage image(width, width * 3 / 4, QImage::Format_BGR888);
        image.fill(colour);
        return image;
    }
    // A frame of the capture system, taken as the preview window hands it over.
    void Capture(const QImage& frame) {
        Main->HoldFrame(frame);
        Main->LoadFrame(QString());
    }
    void Trigger(const char* name) {
        QAction* action = Main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    // Preferences, changed by edit while open, then closed with OK.
    void PreferencesOK(const std::function<void()>& edit = {}) {
        QTimer::singleShot(0, PrefDlg, [edit] {
            if (edit)
                edit();
            PrefDlg->OKBtn->click();
        });
        Trigger("ShowMeasurementTools");
    }
    static void ChooseCaptureSystem(int index) {
        PrefDlg->DefaultMCsystembox->setCurrentIndex(index);
        emit PrefDlg->DefaultMCsystembox->activated(index);
    }
    // Saves the image on display to name in the photo folder and gives the file's comment.
    QString Save(const QString& name) {
        const QString path = PhotoFolder() + u'/' + name;
        prompts.files.push_back(FileDialogResult{path, -1});
        Trigger("SavePhotoFolder");
        QImage image;
        QStringList comment;
        LoadImageWithComment(image, path, comment);
        return CommentText(comment);
    }
    double Effective() const { return EffectiveCalibration(*Main).MicrometresPerPixel; }
    QString SystemShown() const { return Main->MCSystems[Main->CurrentMCSystem].Name; }
    bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    QTemporaryDir root;
    QTemporaryDir staging;
    ScriptedPrompts prompts;
};

} // namespace

// A picture that lands in the camera folder while the save dialog is open is taken in only
// after the dialog: the file holds the image the user chose to save.
TEST_F(Journey, AnArrivalWaitsUntilTheSaveDialogIsAnswered) {
    Capture(Picture(640, Qt::darkGreen));
    Main->UseDSLR = true;
    Main->UpdateDSLRMode();
    ASSERT_TRUE(Main->FolderMonitor->IsActive());
    const QString arriving = staging.filePath(QStringLiteral("shot.jpg"));
    SaveImagePlain(Picture(320, Qt::red), arriving);
    bool taken = false;
    prompts.WhileAsked = [&](const ShownPrompt& shown) {
        if (shown.kind != QStringLiteral("save"))
            return;
        ASSERT_TRUE(QFile::rename(arriving, Cam() + QStringLiteral("/shot.jpg")));
        // As long as a user takes to type a name: the arrival is reported meanwhile.
        taken = WaitUntil([&] { return !QFileInfo::exists(Cam() + "/shot.jpg"); }, 1500);
    };
    const QString path = PhotoFolder() + QStringLiteral("/mine.jpg");
    prompts.files.push_back(FileDialogResult{path, -1});
    Trigger("SavePhotoFolder");
    prompts.WhileAsked = nullptr;
    EXPECT_FALSE(taken) << "the arrival replaced the image while the dialog was open";
    QImage saved;
    QStringList comment;
    LoadImageWithComment(saved, path, comment);
    EXPECT_EQ(saved.width(), 640);
    EXPECT_TRUE(CommentText(comment).contains(QStringLiteral("Scope A")));
    // Once the dialog is answered the arrival is taken in.
    EXPECT_TRUE(WaitUntil([&] { return Main->OriginalImage.width() == 320; }));
    EXPECT_TRUE(WaitUntil([&] { return QDir(Unprocessed()).entryList(QDir::Files).size() == 1; }));
}

// The same under a real modal dialog: Save With Options open while the picture arrives.
TEST_F(Journey, AnArrivalWaitsUntilAModalDialogIsClosed) {
    Capture(Picture(640, Qt::darkGreen));
    Main->UseDSLR = true;
    Main->UpdateDSLRMode();
    const QString arriving = staging.filePath(QStringLiteral("shot.jpg"));
    SaveImagePlain(Picture(320, Qt::red), arriving);
    int widthWhileOpen = 0;
    QTimer::singleShot(0, Main, [&] {
        QFile::rename(arriving, Cam() + QStringLiteral("/shot.jpg"));
        WaitUntil([&] { return !QFileInfo::exists(Cam() + "/shot.jpg"); }, 1500);
        widthWhileOpen = Main->OriginalImage.width();
        QApplication::activeModalWidget()->close();
    });
    Trigger("SaveUseOptions");
    EXPECT_EQ(widthWhileOpen, 640);
    EXPECT_TRUE(WaitUntil([&] { return Main->OriginalImage.width() == 320; }));
}

// Another capture system chosen in Preferences is for the next capture: the capture on
// display keeps its system, objective and calibration, on the panel and in its file.
TEST_F(Journey, ACaptureSystemChosenInPreferencesLeavesTheImageOnDisplayAsItWas) {
    Capture(Picture(640, Qt::darkGreen));
    Main->ObjectiveButtons[1]->click();
    ASSERT_DOUBLE_EQ(Effective(), 0.5);
    const QString first = Save(QStringLiteral("first.jpg"));
    ASSERT_TRUE(first.contains(QStringLiteral("Scope A;  Obj: 10 X;  um/pixel: 0.500000")))
        << first.toStdString();

    PreferencesOK([] { ChooseCaptureSystem(1); });
    ASSERT_EQ(Main->MCSystems[Main->DefaultMCSystem].Name, QStringLiteral("Scope B"));
    EXPECT_EQ(SystemShown(), QStringLiteral("Scope A"));
    EXPECT_DOUBLE_EQ(Effective(), 0.5);
    EXPECT_EQ(Main->Calibration->text(), QStringLiteral("0.500000"));
    const QString second = Save(QStringLiteral("second.jpg"));
    EXPECT_TRUE(second.contains(QStringLiteral("Scope A;  Obj: 10 X;  um/pixel: 0.500000")))
        << second.toStdString();

    // The next capture is of the system chosen.
    Capture(Picture(1280, Qt::darkBlue));
    EXPECT_EQ(SystemShown(), QStringLiteral("Scope B"));
    EXPECT_DOUBLE_EQ(Effective(), 0.3);
}

// OK without a change keeps the objective of the image on display; the next capture starts
// on the default objective.
TEST_F(Journey, PreferencesOKKeepsTheObjectiveOfTheImageOnDisplay) {
    struct Case {
        const char* name;
        std::function<void(Journey&)> show;
        double expected;
    };
    const Case cases[] = {
        {"fresh capture", [](Journey& t) { t.Capture(Picture(640, Qt::darkGreen)); }, 0.5},
        {"opened without comment",
         [](Journey& t) {
             const QString path = t.root.path() + QStringLiteral("/plain.png");
             ASSERT_TRUE(Picture(640, Qt::darkGreen).save(path));
             t.prompts.files.push_back(FileDialogResult{path, 0});
             Main->OpenImageClick(1);
         },
         0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(*this);
        Main->ObjectiveButtons[1]->click();
        ASSERT_DOUBLE_EQ(Effective(), 0.5);
        PreferencesOK();
        EXPECT_EQ(SystemShown(), QStringLiteral("Scope A"));
        EXPECT_EQ(Main->MCSystems[Main->CurrentMCSystem].CurrentObjective, 1);
        EXPECT_TRUE(Main->ObjectiveButtons[1]->isChecked());
        EXPECT_DOUBLE_EQ(Effective(), c.expected);
        EXPECT_EQ(Main->Calibration->text(), QStringLiteral("0.500000"));
        EXPECT_TRUE(Save(QStringLiteral("kept.jpg")).contains(QStringLiteral("Obj: 10 X")));
        Capture(Picture(640, Qt::darkBlue));
        EXPECT_EQ(Main->MCSystems[Main->CurrentMCSystem].CurrentObjective, 0);
        EXPECT_DOUBLE_EQ(Effective(), 1.25);
    }
}

// The system of the image on display edited in Preferences: the image keeps the objective
// and calibration it was taken with, on the panel and in its file, wherever its objective
// now is; with its objective deleted it keeps them as its own, as a deleted system does.
TEST_F(Journey, EditingTheImagesSystemInPreferencesLeavesTheImagesObjective) {
    struct Case {
        const char* name;
        std::function<void(Journey&)> edit;
    };
    const auto select = [](int row) { PrefDlg->ObjectivesBox->setCurrentRow(row); };
    const Case cases[] = {
        {"objective added",
         [](Journey& t) {
             t.prompts.inputs.push_back(QStringLiteral("40"));
             PrefDlg->AddObj->click();
         }},
        {"another objective made the default", [&](Journey&) { select(1); }},
        {"the objective before it deleted",
         [&](Journey& t) {
             select(0);
             t.prompts.answers.push_back(Answer::Yes);
             PrefDlg->DelObj->click();
         }},
        {"its label edited",
         [&](Journey& t) {
             select(1);
             t.prompts.inputs.push_back(QStringLiteral("10 X plan"));
             PrefDlg->RenameObjective->click();
         }},
        {"its objective deleted",
         [&](Journey& t) {
             select(1);
             t.prompts.answers.push_back(Answer::Yes);
             PrefDlg->DelObj->click();
         }},
    };
    const TMCsystem scopeA = Main->MCSystems[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture(Picture(640, Qt::darkGreen));
        Main->ObjectiveButtons[1]->click();
        ASSERT_DOUBLE_EQ(Effective(), 0.5);
        PreferencesOK([&] { c.edit(*this); });
        EXPECT_EQ(SystemShown(), QStringLiteral("Scope A"));
        EXPECT_DOUBLE_EQ(Effective(), 0.5);
        EXPECT_EQ(Main->Calibration->text(), QStringLiteral("0.500000"));
        const QString comment = Save(QStringLiteral("kept.jpg"));
        EXPECT_TRUE(comment.contains(QStringLiteral("Obj: 10 X;  um/pixel: 0.500000")))
            << comment.toStdString();
        Main->MCSystems[0] = scopeA; // as it was, for the next case
    }
}

// After Preferences OK the box "Microscope and Camera" names the objective the next capture
// starts on, while the image on display keeps its own.
TEST_F(Journey, AfterPreferencesOKTheCaptureLabelNamesTheNextCapturesObjective) {
    const auto barRed = [] {
        const QWidget* bar = Main->NonDefaultObjectiveIndicator;
        return bar->palette().color(QPalette::Window) == QColor(Qt::red);
    };
    Capture(Picture(640, Qt::darkGreen));
    Main->ObjectiveButtons[1]->click();
    ASSERT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("10 X"));
    ASSERT_TRUE(barRed());
    PreferencesOK();
    ASSERT_TRUE(Main->ObjectiveButtons[1]->isChecked());
    EXPECT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("4 X"));
    EXPECT_FALSE(barRed());
    // A resize lays the panel out again: the label stays.
    Main->resize(1300, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("4 X"));
    Capture(Picture(640, Qt::darkBlue));
    EXPECT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("4 X"));
    EXPECT_DOUBLE_EQ(Effective(), 1.25);

    // Choosing the objective on the image again means it is the one in the microscope.
    Main->ObjectiveButtons[1]->click();
    PreferencesOK();
    Main->ObjectiveButtons[1]->click();
    EXPECT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("10 X"));
    EXPECT_TRUE(barRed());
    Capture(Picture(640, Qt::darkBlue));
    EXPECT_DOUBLE_EQ(Effective(), 0.5);
}

// Preferences OK holds the default objective for the next capture while the image keeps
// its own; an image opened after that is taken as without the dialog: a file follows its
// own objective into the capture system, a file without comment is on the default one.
TEST_F(Journey, AnImageOpenedAfterPreferencesOKIsTakenAsWithoutIt) {
    Capture(Picture(640, Qt::darkGreen));
    Main->ObjectiveButtons[1]->click();
    Save(QStringLiteral("ten.jpg"));
    const QString plain = root.path() + QStringLiteral("/plain.png");
    ASSERT_TRUE(Picture(640, Qt::darkGreen).save(plain));
    struct Case {
        const char* name;
        QString path;
        int choice;
        double opened;  // um per pixel of the opened image
        double capture; // of the capture after it
        const char* label;
    };
    const Case cases[] = {
        {"file of the 10 X", PhotoFolder() + QStringLiteral("/ten.jpg"), 0, 0.5, 0.5, "10 X"},
        {"file without comment", plain, 1, 1.25, 1.25, "4 X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture(Picture(640, Qt::darkGreen));
        Main->ObjectiveButtons[1]->click();
        PreferencesOK();
        ASSERT_EQ(Main->MCSobjectivelabel->text(), QStringLiteral("4 X"));
        prompts.files.push_back(FileDialogResult{c.path, c.choice});
        Main->OpenImageClick(c.choice);
        EXPECT_DOUBLE_EQ(Effective(), c.opened);
        EXPECT_EQ(Main->MCSobjectivelabel->text(), QLatin1String(c.label));
        Capture(Picture(640, Qt::darkBlue));
        EXPECT_DOUBLE_EQ(Effective(), c.capture);
    }
}

// The system of the image on display deleted in Preferences: the image keeps its own
// system's name, magnification and calibration, as reopening a file saved before gives.
TEST_F(Journey, DeletingTheSystemOfTheImageOnDisplayKeepsItAsTheImagesOwn) {
    Capture(Picture(640, Qt::darkGreen));
    Main->ObjectiveButtons[1]->click();
    // Shown at half size: the calibration is of the pixels on display.
    Main->FotoSize->setCurrentIndex(
        Main->FotoSize->findText(QStringLiteral("320"), Qt::MatchContains));
    Main->ResizeImageClick();
    const double before = Effective();
    ASSERT_GT(before, 0);
    QString saved = Save(QStringLiteral("before.jpg"));

    prompts.answers.push_back(Answer::Yes);
    PreferencesOK([] {
        ChooseCaptureSystem(1);
        PrefDlg->NameBox->setCurrentIndex(0);
        emit PrefDlg->NameBox->activated(0);
        PrefDlg->DelMic->click();
    });
    ASSERT_EQ(Main->NrOfMCSystems, 1);
    ASSERT_EQ(Main->MCSystems[0].Name, QStringLiteral("Scope B"));
    EXPECT_EQ(Main->CurrentMCSystem, -1);
    EXPECT_EQ(SystemShown(), QStringLiteral("Scope A"));
    EXPECT_NEAR(Effective(), before, 1e-9);
    const QString after = Save(QStringLiteral("after.jpg"));
    EXPECT_TRUE(after.contains(QStringLiteral("Scope A;  Obj: 10 X")));
    EXPECT_TRUE(after.contains(QStringLiteral("MCsystem = Scope A")));
    EXPECT_EQ(after.toStdString(),
              saved.replace(QStringLiteral("before"), QStringLiteral("after")).toStdString());
}

// Turn, crop, undo the crop: the turned image comes back, not the one before the turn; the
// same when the exposure is corrected after the turn.
TEST_F(Journey, UndoingACropOrACorrectionAfterATurnKeepsTheTurn) {
    for (const bool crop : {true, false}) {
        SCOPED_TRACE(crop ? "crop" : "exposure correction");
        Capture(Picture(640, Qt::darkGreen));
        Main->FotoSize->setCurrentIndex(0);
        Main->ResizeImageClick();
        Main->Action->setFocus();
        QTest::keyClick(Main, Qt::Key_R);
        ASSERT_EQ(Main->OriginalImage.size(), QSize(480, 640));
        if (crop) {
            Trigger("W240");
            QTest::mouseMove(Main->Foto, QPoint(200, 200));
            QTest::mouseMove(Main->Foto, QPoint(210, 210));
            QTest::mouseClick(Main->Foto, Qt::LeftButton, Qt::KeyboardModifiers(),
                              QPoint(210, 210));
            ASSERT_EQ(Main->OriginalImage.width(), 240);
        } else {
            QTimer::singleShot(0, BCSForm, [] {
                BCSForm->tbBright->setValue(BCSForm->tbBright->value() + 40);
                BCSForm->OK->click();
            });
            QTest::keyClick(Main, Qt::Key_E);
            ASSERT_EQ(Main->ColorAdjustmentTag, 1);
            QApplication::setActiveWindow(Main);
        }
        QTest::keyClick(Main, Qt::Key_U, Qt::ControlModifier);
        EXPECT_EQ(Main->OriginalImage.size(), QSize(480, 640));
        EXPECT_EQ(Main->WorkImage.size(), QSize(480, 640));
        // One more step back undoes the turn itself.
        QTest::keyClick(Main, Qt::Key_U, Qt::ControlModifier);
        EXPECT_EQ(Main->OriginalImage.size(), QSize(640, 480));
    }
}

// A capture turned or cropped, then its system chosen again (or another one) from the menu
// "Microscope and Camera": a pixel keeps its size, as on the whole frame.
TEST_F(Journey, ChoosingASystemForATurnedOrCroppedCaptureKeepsThePixelSize) {
    struct Case {
        const char* name;
        std::function<void(Journey&)> edit;
        const char* system;
        double expected;
    };
    const auto turn = [](Journey&) { QTest::keyClick(Main, Qt::Key_R); };
    const auto crop = [](Journey& t) {
        t.Trigger("W320");
        QTest::mouseMove(Main->Foto, QPoint(200, 200));
        QTest::mouseMove(Main->Foto, QPoint(210, 210));
        QTest::mouseClick(Main->Foto, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(210, 210));
        ASSERT_EQ(Main->OriginalImage.width(), 320);
    };
    const Case cases[] = {
        {"whole frame", [](Journey&) {}, "Scope A", 0.5},
        {"turned", turn, "Scope A", 0.5},
        {"cropped", crop, "Scope A", 0.5},
        // Scope B's 20 X at 0.3 um per pixel of its 1280-pixel frame; this frame has 640.
        {"whole frame, other system", [](Journey&) {}, "Scope B", 0.6},
        {"turned, other system", turn, "Scope B", 0.6},
        {"cropped, other system", crop, "Scope B", 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture(Picture(640, Qt::darkGreen));
        Main->ObjectiveButtons[1]->click();
        Main->Action->setFocus();
        c.edit(*this);
        ASSERT_DOUBLE_EQ(Effective(), 0.5);
        QAction* choice = nullptr;
        for (QAction* item : Main->MCSystemMenu->actions())
            if (item->text() == QLatin1String(c.system))
                choice = item;
        ASSERT_NE(choice, nullptr);
        choice->trigger();
        EXPECT_DOUBLE_EQ(Effective(), c.expected);
        const QString comment = Save(QStringLiteral("chosen.jpg"));
        EXPECT_TRUE(comment.contains(QStringLiteral("Calibration = %1").arg(c.expected, 0, 'f', 6)))
            << comment.toStdString();
    }
}

// An image of no known system names no objective of the image opened before it: the name
// Save With Options proposes and the saved comment are those of the same image opened first.
TEST_F(Journey, AnUnknownImageKeepsNoObjectiveLabelOfTheImageBefore) {
    const QString plain = root.path() + QStringLiteral("/plain.png");
    ASSERT_TRUE(Picture(500, Qt::red).save(plain));
    const auto openPlain = [&] {
        prompts.files.push_back(FileDialogResult{plain, 0});
        Main->OpenImageClick(1);
        ASSERT_EQ(SystemShown(), QStringLiteral("Unknown"));
    };
    const auto proposedName = [] {
        QString name;
        QTimer::singleShot(0, SaveWithOptions, [&name] {
            SaveWithOptions->IncludeMag->setChecked(true);
            SaveWithOptions->SearchEdit->setText(QStringLiteral("Sample"));
            SaveWithOptions->NamesClick();
            name = SaveWithOptions->SugestedFileName->text();
            SaveWithOptions->reject();
        });
        Main->SaveUseOptionsClick();
        return name;
    };
    openPlain();
    const QString firstName = proposedName();
    const QString firstComment = Save(QStringLiteral("first.png"));

    Capture(Picture(640, Qt::darkGreen));
    Main->ObjectiveButtons[1]->click();
    Save(QStringLiteral("ten.jpg"));
    prompts.files.push_back(FileDialogResult{PhotoFolder() + QStringLiteral("/ten.jpg"), 0});
    Main->OpenImageClick(0);
    ASSERT_EQ(Main->ImageState, ImageFromComment);

    openPlain();
    const QString name = proposedName();
    EXPECT_FALSE(name.contains(QStringLiteral("4 X"))) << name.toStdString();
    // The number part counts the files saved meanwhile.
    EXPECT_EQ(name.left(name.lastIndexOf(u'_')), firstName.left(firstName.lastIndexOf(u'_')));
    EXPECT_EQ(Save(QStringLiteral("first.png")).toStdString(), firstComment.toStdString());
}

namespace {

// Pixels of image that differ from colour.
int Marked(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) != colour;
    return count;
}

} // namespace

// A measured line, then Exposure Correction OK or another display size: the work image is
// rebuilt from the original, and Ctrl+Z gives back the measured image at its size.
TEST_F(Journey, ARebuildAfterMeasuringIsAStepBack) {
    struct Case {
        const char* name;
        std::function<void()> rebuild;
    };
    const Case cases[] = {
        {"exposure correction",
         [] {
             QTimer::singleShot(0, BCSForm, [] {
                 BCSForm->tbBright->setValue(BCSForm->tbBright->value() + 40);
                 BCSForm->OK->click();
             });
             QTest::keyClick(Main, Qt::Key_E);
             QApplication::setActiveWindow(Main);
         }},
        {"key F", [] { QTest::keyClick(Main, Qt::Key_F); }},
        {"key G", [] { QTest::keyClick(Main, Qt::Key_G); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor grey(128, 128, 128);
        Capture(Picture(640, grey));
        Main->FotoSize->setCurrentIndex(
            Main->FotoSize->findText(QStringLiteral(" = 480"), Qt::MatchEndsWith));
        Main->ResizeImageClick();
        ASSERT_EQ(Main->WorkImage.width(), 480);
        Main->Action->setFocus();
        // A length measured with the mouse: its line and its label.
        QTest::mousePress(Main->Foto, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(40, 40));
        QTest::mouseMove(Main->Foto, QPoint(120, 60));
        QTest::mouseMove(Main->Foto, QPoint(200, 80));
        QTest::mouseRelease(Main->Foto, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(200, 80));
        const int drawn = Marked(Main->WorkImage, grey);
        ASSERT_GT(drawn, 0);
        c.rebuild();
        ASSERT_NE(Marked(Main->WorkImage, grey), drawn);
        QTest::keyClick(Main, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Main->WorkImage.width(), 480);
        // The line and the label, on the image as it was before the correction.
        EXPECT_GE(Marked(Main->WorkImage, grey), drawn);
        EXPECT_LT(Marked(Main->WorkImage, grey), 480 * 360 / 2);
    }
}

namespace {

// The comment of a JPEG file as rdjpgcom prints it; empty when the tool is missing.
QString Rdjpgcom(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("rdjpgcom"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {path});
    process.waitForFinished(10000);
    return QString::fromLatin1(process.readAllStandardOutput());
}

} // namespace

// "Scope B" (capture width 1280) takes pictures of other widths: the copy kept in
// "Unprocessed" gives the same calibration in both sections of its comment, that of its own
// pixels, whatever the size on display.
TEST_F(Journey, TheUnprocessedCopysTwoSectionsAgree) {
    if (QStandardPaths::findExecutable(QStringLiteral("rdjpgcom")).isEmpty())
        GTEST_SKIP() << "rdjpgcom is not installed";
    PreferencesOK([] { ChooseCaptureSystem(1); });
    ASSERT_EQ(Main->MCSystems[Main->DefaultMCSystem].Name, QStringLiteral("Scope B"));
    Main->UseDSLR = true;
    Main->UpdateDSLRMode();
    struct Case {
        int width;
        int displaySize; // CaptureImageSize: 0 original, 1 fit to the window
        const char* calibration;
    };
    const Case cases[] = {{1600, 0, "0.240000"}, {640, 0, "0.600000"}, {1600, 1, "0.240000"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.displaySize);
        Main->CaptureImageSize = c.displaySize;
        const QString name = QStringLiteral("shot%1.jpg").arg(n++);
        SaveImagePlain(Picture(c.width, Qt::darkGreen), staging.filePath(name));
        ASSERT_TRUE(QFile::rename(staging.filePath(name), Cam() + u'/' + name));
        ASSERT_TRUE(WaitUntil([&] { return Main->LastCapturedName.endsWith(name); }));
        const QString out = Rdjpgcom(Unprocessed() + u'/' + Main->LastCapturedName);
        EXPECT_TRUE(out.contains(QStringLiteral("um/pixel: ") + c.calibration))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Calibration = ") + c.calibration))
            << out.toStdString();
        const double perOriginalPixel =
            Effective() * Main->WorkImage.width() / Main->OriginalImage.width();
        EXPECT_NEAR(perOriginalPixel, QString::fromLatin1(c.calibration).toDouble(), 1e-6);
    }
}
