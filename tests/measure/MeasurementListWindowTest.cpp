/*
 * Drives the measuring window and its measurement list with simulated mouse clicks and wheel
 * events, then checks what the list's grid shows after each step. The fixture saves a calibration,
 * creates the application windows and loads a plain image, so a dragged length of n pixels arrives
 * as n / 2 µm. Questions, input boxes and file dialogs go to the fixture's ScriptedPrompts, which
 * replays queued answers, inputs and file choices and records what was shown. Two tests switch to
 * QtPrompts and answer the toolkit's real dialogs from a polling timer, and they put the scripted
 * prompts back before leaving.
 */
#include "measure/ui/MeasurementListWindow.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/FotoView.h"
#include "measure/ui/MainWindow.h"
#include "platform/ui/QtPrompts.h"
#include "settings/MCSystems.h"
#include "support/ScopeAProgramFolder.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns an empty array when the file can't be opened, so a missing file and an empty one compare
// alike.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The measuring window with a 400 x 300 image calibrated at 0.5 µm per pixel and the list
// window beside it, driven by the mouse as a user drives them.
class ListWindow : public ::testing::Test {
protected:
    void SetUp() override {
        quvartest::SaveScopeA(program.path(), 400, {{10, QStringLiteral("10 plan"), 0.5}});
        CreateApplicationWindows({});
        QImage image(400, 300, QImage::Format_BGR888);
        image.fill(QColor(200, 210, 190));
        const QString path = program.path() + QStringLiteral("/sample.png");
        ASSERT_TRUE(image.save(path));
        Main->resize(1400, 900);
        Main->LoadImageFile(path);
    }
    void TearDown() override { DestroyApplicationWindows(); }
    // A length of pixels / 2 µm.
    void Measure(int pixels, int y = 100) {
        // A press, a move to the midpoint and a release at the end point: 20 pixels from x 50
        // release at x 70 and give 10.0 in the list.
        QTest::mousePress(Main->Foto, Qt::LeftButton, {}, {50, y});
        QTest::mouseMove(Main->Foto, {50 + pixels / 2, y});
        QTest::mouseMove(Main->Foto, {50 + pixels, y});
        QTest::mouseRelease(Main->Foto, Qt::LeftButton, {}, {50 + pixels, y});
    }
    // The grid as the window shows it: the header, then each row, "|" between cells.
    static std::string Shown() {
        // Reads the model rather than the painted view, so the string is the same whether the list
        // is shown or hidden; for example, two values in two columns give "Nr|Col 1|Col
        // 2/1|10.0|20.0/2||".
        const QAbstractItemModel* model = LBForm->MGrid->model();
        QString text;
        for (int column = 0; column < model->columnCount(); ++column)
            text += (column ? QStringLiteral("|") : QString()) +
                    model->headerData(column, Qt::Horizontal).toString();
        for (int row = 0; row < model->rowCount(); ++row) {
            text += u'/';
            for (int column = 0; column < model->columnCount(); ++column)
                text += (column ? QStringLiteral("|") : QString()) +
                        model->index(row, column).data().toString();
        }
        return text.toStdString();
    }
    static void PressCell(int column, int row) {
        QTableView* grid = LBForm->MGrid;
        // Row 0 stands for the header, so the click lands 5 pixels into that column's section; any
        // other row r is model row r - 1 and is clicked at its cell's centre.
        if (row == 0) {
            QHeaderView* header = grid->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              {header->sectionViewportPosition(column) + 5, 10});
        } else {
            const QRect cell = grid->visualRect(grid->model()->index(row - 1, column));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        }
    }
    QString Action() const { return Main->Action->text(); }

    QTemporaryDir program;
    ScopedProgramFolder programFolder{program.path()};
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(ListWindow, TheListButtonOpensTheListBesideTheMeasuringWindow) {
    // The list starts inactive; the first press of the list button both activates it and shows it.
    EXPECT_FALSE(LBForm->IsListActive());
    const qint64 inactiveGlyph = Main->MakeListButton->icon().cacheKey();
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    EXPECT_EQ(Action(), QStringLiteral("Initialize Measurement List"));
    EXPECT_TRUE(LBForm->IsListActive());
    EXPECT_TRUE(LBForm->isVisible());
    EXPECT_FALSE(Main->MakeListButton->isChecked()) << "released";
    // The button's glyph follows the list's state, and the cache keys compare the icons without
    // reading their pixels.
    EXPECT_NE(Main->MakeListButton->icon().cacheKey(), inactiveGlyph);
    // An active list starts with one empty row, so the count reads 1.
    EXPECT_EQ(LBForm->CountEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(LBForm->windowTitle(), QStringLiteral("Measurements"));
    EXPECT_EQ(LBForm->width(), 278);
    // The list sits 50 pixels below the measuring window's top, with its right frame edge 5 pixels
    // inside the measuring window's right edge.
    EXPECT_EQ(LBForm->frameGeometry().top(), Main->frameGeometry().top() + 50);
    EXPECT_EQ(LBForm->frameGeometry().right() + 1,
              Main->frameGeometry().left() + Main->frameGeometry().width() - 5);

    // A second press on an already active list only shows it again, and the action line says so
    // differently.
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    EXPECT_EQ(Action(), QStringLiteral("Show Measurement List"));
}

TEST_F(ListWindow, FiveLengthsInTwoColumnsThenRemoveAndClear) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    // Lengths 10, 20, 30, 40 and 50 fill two columns per row, and each filled row is followed by a
    // new one, so the count reaches 3.
    for (int pixels : {20, 40, 60, 80, 100})
        Measure(pixels);
    EXPECT_EQ(LBForm->CountEdit->text(), QStringLiteral("3"));
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2|30.0|40.0/3|50.0|");
    EXPECT_EQ(Action(), QStringLiteral("Count: 3"));

    // Remove empties the last filled cell but keeps its row, so the next length goes into that
    // cell: 24 pixels give 12.0.
    QTest::mouseClick(LBForm->Remove, Qt::LeftButton);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2|30.0|40.0/3||");
    Measure(24);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2|30.0|40.0/3|12.0|");

    // Clear List asks first, and Cancel keeps every value.
    prompts.answers.push_back(Answer::Cancel);
    QTest::mouseClick(LBForm->ClearList, Qt::LeftButton);
    EXPECT_EQ(prompts.Texts().back(),
              QStringLiteral("This will remove ALL entered data. Are you sure?"));
    EXPECT_EQ(LBForm->CountEdit->text(), QStringLiteral("3")) << "cancelled";
    prompts.answers.push_back(Answer::Yes);
    // After Yes, the list is back to a single empty row.
    QTest::mouseClick(LBForm->ClearList, Qt::LeftButton);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1||");
    EXPECT_EQ(LBForm->CountEdit->text(), QStringLiteral("1"));

    // Remove on a single empty row must leave the list usable: the next length still lands in row
    // 1.
    QTest::mouseClick(LBForm->Remove, Qt::LeftButton); // on the empty list
    Measure(20);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|");
}

TEST_F(ListWindow, HiddenTheListKeepsTakingValuesClosedItStops) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    const qint64 activeGlyph = Main->MakeListButton->icon().cacheKey();
    // Hiding only hides the window; the list stays active and takes the next length.
    QTest::mouseClick(LBForm->HideListWindow, Qt::LeftButton);
    EXPECT_FALSE(LBForm->isVisible());
    Measure(20);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|");

    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    // Closing deactivates the list and restores the inactive glyph, but keeps its values.
    QTest::mouseClick(LBForm->CloseListWindow, Qt::LeftButton);
    EXPECT_FALSE(LBForm->isVisible());
    EXPECT_FALSE(LBForm->IsListActive());
    EXPECT_NE(Main->MakeListButton->icon().cacheKey(), activeGlyph);
    Measure(40);
    // With the list inactive, a length is only reported on the action line.
    EXPECT_EQ(Action(), QStringLiteral("Last Distance: 20.0"));
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|") << "nothing added, nothing lost";

    // Reopening continues the kept list: 30.0 fills row 1's second column and a new empty row
    // follows.
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(60);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|30.0/2||");
}

TEST_F(ListWindow, CellsAndTitlesAreEditedThroughInputBoxes) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    Measure(40);
    // The clicks below are aimed with visualRect, which needs the grid laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(LBForm));

    // Inputs are queued before the click, because the input box is answered during PressCell.
    prompts.inputs.push_back(QString::fromUtf8("12.5 µm"));
    // Column 2 of grid row 1 is the second value; the input replaces it as typed, unit included.
    PressCell(2, 1);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().kind, QStringLiteral("input"));
    EXPECT_EQ(prompts.shown.back().caption, QStringLiteral("Measurements"));
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("Edit this value"));
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|12.5 µm/2||");

    // A header click edits all the column titles at once, split at ";" with the space trimmed:
    // "Length ;Note" gives Length and Note, while Nr stays.
    prompts.inputs.push_back(QStringLiteral("Length ;Note"));
    PressCell(1, 0);
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("Edit the column titles. Use \";\" as separator"));
    EXPECT_EQ(Shown(), "Nr|Length|Note/1|10.0|12.5 µm/2||");

    // A cancelled input box changes nothing.
    prompts.inputs.push_back(std::nullopt); // cancelled
    PressCell(1, 1);
    EXPECT_EQ(Shown(), "Nr|Length|Note/1|10.0|12.5 µm/2||");

    // A decimal comma would be exported as text: refused, the cell keeps its value.
    prompts.inputs.push_back(QStringLiteral("12,5"));
    PressCell(1, 1);
    EXPECT_EQ(prompts.shown.back().kind, QStringLiteral("message"));
    // The refusal comes as a message, not another input box, and it quotes the typed text.
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("\"12,5\" is not a number.\n\rUse a decimal point: 12.5"));
    EXPECT_EQ(Shown(), "Nr|Length|Note/1|10.0|12.5 µm/2||");
}

TEST_F(ListWindow, ColumnsPerRowStartsANewList) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    // Changing the columns per row starts a new list, so a Yes is queued for its question.
    prompts.answers.push_back(Answer::Yes);
    LBForm->KolSpin->stepUp();
    EXPECT_EQ(LBForm->SpinEdit->text(), QStringLiteral("3"));
    // The value 10.0 is gone: a new list of three columns with one empty row.
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2|Col 3/1|||");
    for (int pixels : {20, 40, 60, 80})
        Measure(pixels);
    // Four lengths now fill a row of three and start row 2.
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2|Col 3/1|10.0|20.0|30.0/2|40.0||");
    prompts.answers.push_back(Answer::Yes);
    // A value above the range is held at its top: asking for 9 gives 5.
    LBForm->KolSpin->setValue(9);
    EXPECT_EQ(LBForm->ColumnsPerRow, 5) << "1 to 5";
}

// A wheel notch over "Columns" asks first, as "Clear List" does, when the list holds values;
// an empty list takes the new count without a question.
TEST_F(ListWindow, AWheelNotchOverColumnsAsksBeforeClearingTheValues) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    LBForm->show();
    // Sends one upward wheel step (angle delta 120) straight to the spin box, as a notch under the
    // mouse would.
    const auto notch = [] {
        QSpinBox* spin = LBForm->KolSpin;
        const QPoint at = spin->rect().center();
        QWheelEvent wheel(at, spin->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &wheel);
    };
    Measure(20);
    Measure(40);
    // Cleared, so the size check below counts only the prompts from the notch.
    prompts.shown.clear();
    notch(); // the answer: Cancel
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "This will remove ALL entered data. Are you sure?");
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2||");
    // After Cancel, both the spin box and ColumnsPerRow still read 2.
    EXPECT_EQ(LBForm->KolSpin->value(), 2);
    EXPECT_EQ(LBForm->ColumnsPerRow, 2);

    prompts.answers.push_back(Answer::Yes);
    // With Yes, the step to 3 clears the values.
    notch();
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2|Col 3/1|||");
    prompts.shown.clear();
    // The list is now empty, so the next notch goes to 4 with no question.
    notch();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(LBForm->ColumnsPerRow, 4);
}

TEST_F(ListWindow, SavingAsXlsAndXlsxWithTheOverwriteQuestion) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    for (int pixels : {20, 40, 60, 80})
        Measure(pixels); // rows 1 and 2 full, row 3 empty
    QTemporaryDir folder;
    const QString xls = folder.filePath("list.xls");

    // Index 1 picks the second filter, the .xls one, matching the name's extension.
    prompts.files.push_back(FileDialogResult{xls, 1});
    QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
    const FileDialogRequest& request = prompts.shown.back().request;
    // The dialog is offered Measurements.xlsx under the first filter and leaves the overwrite
    // question to the list.
    EXPECT_EQ(request.fileName, QStringLiteral("Measurements.xlsx"));
    EXPECT_EQ(request.filters.size(), 2);
    EXPECT_EQ(request.filterIndex, 0);
    EXPECT_FALSE(request.confirmOverwrite) << "the list asks its own question";
    // Switching filters rewrites the proposed name's extension: index 1 turns .xlsx into .xls.
    ASSERT_TRUE(request.onFilterChange);
    EXPECT_EQ(request.onFilterChange(QStringLiteral("Measurements.xlsx"), 1),
              QStringLiteral("Measurements.xls"));
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2|30.0|40.0") << "the empty last row dropped";
    const QByteArray saved = ReadAll(xls);
    ASSERT_FALSE(saved.isEmpty());
    // The size checked next adds up the records: 12 + 6 + 6 × 18 + 14 + 2 × 17 + 4 = 178 bytes,
    // each label being 12 bytes plus one per character ("Nr" 2, "Col 1" 5).
    EXPECT_EQ(saved.left(4), QByteArray::fromHex("09080800"));
    // BOF, CODEPAGE, six numbers (two row numbers, four values), the labels "Nr", "Col 1",
    // "Col 2", EOF.
    EXPECT_EQ(saved.size(), 12 + 6 + 6 * 18 + (12 + 2) + 2 * (12 + 5) + 4);

    // Refused overwrite: nothing written, no message.
    Measure(100);
    // The same name again, which now exists, with No queued for the overwrite question.
    prompts.files.push_back(FileDialogResult{xls, 1});
    prompts.answers.push_back(Answer::No);
    const size_t before = prompts.shown.size();
    QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
    // Two prompts were shown: the file dialog, then the overwrite question.
    ASSERT_EQ(prompts.shown.size(), before + 2);
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("A file named: ") + xls +
                                             QStringLiteral(" already exists. OK to overwrite?"));
    // After No, the file holds exactly the earlier save.
    EXPECT_EQ(ReadAll(xls), saved);
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|20.0/2|30.0|40.0/3|50.0|")
        << "the value after the save got its row";

    // The workbook, with the name's extension following the filter chosen.
    prompts.files.push_back(FileDialogResult{folder.filePath("list"), 0});
    // A name without an extension under filter 0 becomes list.xlsx, which starts like a zip
    // archive, as an .xlsx workbook does.
    QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
    EXPECT_TRUE(ReadAll(folder.filePath("list.xlsx")).startsWith("PK\x03\x04"));
}

// Through the toolkit's own file dialog and message boxes: a name that exists gets one
// question, the list's, whichever format is written.
TEST_F(ListWindow, SavingOverAFileAsksOnlyTheListsQuestion) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    QTemporaryDir folder;
    // QtPrompts shows the toolkit's own dialogs, which only the timer below can answer while the
    // click waits inside their modal loops.
    QtPrompts real;
    for (const char* name : {"list.xls", "list.xlsx"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(QString::fromLatin1(name));
        // An existing file of each name, so the list's overwrite question must come up.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        QStringList questions;
        int ticks = 0;
        QTimer answer;
        answer.setInterval(20);
        // Every 20 ms the timer inspects the active modal widget; the click below returns only
        // after each dialog it opened has been answered here.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // ticks counts every timeout, with or without a modal: 500 of them are about 10 s at
            // 20 ms.
            QWidget* modal = QApplication::activeModalWidget();
            if (++ticks > 500 && modal) { // never hang on a window nobody expected
                ADD_FAILURE() << "left open: " << modal->metaObject()->className();
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // Typed into the name box, as a user types a full name.
                auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(nameBox, nullptr);
                nameBox->setText(path);
                // Its own question would run a loop of its own inside this timer's call.
                QTimer::singleShot(0, dialog,
                                   [dialog] { static_cast<QDialog*>(dialog)->accept(); });
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Each message box's text is kept, then Yes is clicked, or Ok where there is no
                // Yes.
                questions << box->text();
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                (yes ? yes : box->button(QMessageBox::Ok))->click();
            }
        });
        // The real prompts are installed only for the click; the scripted ones are restored right
        // after, so later steps don't meet real dialogs.
        SetAppPrompts(&real);
        answer.start();
        QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
        answer.stop();
        SetAppPrompts(&prompts);
        // Exactly one question is expected, the list's, with no second one from the file dialog.
        EXPECT_EQ(questions, QStringList(QStringLiteral("A file named: ") + path +
                                         QStringLiteral(" already exists. OK to overwrite?")))
            << questions.join(u'|').toStdString();
        EXPECT_NE(ReadAll(path), "old") << "written after the one question";
    }
}

// With the list shown and active, every modal dialog and question is owned by the window
// that asked: the window system keeps it above its owner's tool windows, the list included,
// which stays on top of nothing.
TEST_F(ListWindow, DialogsAndQuestionsBelongToTheWindowThatAsked) {
    // Shown so that both windows have native window handles whose transient parents can be
    // compared.
    Main->show();
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    ASSERT_TRUE(LBForm->isVisible());
    // The list is an owned window: not stays-on-top, with the measuring window as its transient
    // parent.
    EXPECT_FALSE(LBForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(LBForm->windowHandle()->transientParent(), Main->windowHandle());
    QTemporaryDir folder;
    const QString existing = folder.filePath("list.xlsx");
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // An empty file under the chosen name brings up the overwrite question, and its staying empty
    // shows the No was obeyed.
    old.close();

    QtPrompts real;
    SetAppPrompts(&real);
    struct Case {
        const char* name;
        std::function<void()> open;
        QWidget* owner;
    };
    // Three dialogs opened from the measuring window must be owned by it; the list's save must
    // give its file dialog and question to the list.
    const Case cases[] = {
        {"Exposure Correction", [] { Main->ExposureCorrectionClick(); }, Main},
        {"label editor", [] { Main->EditLabelText(); }, Main},
        {"Preferences", [] { Main->PreferencesClick(1); }, Main},
        {"the list's file dialog and overwrite question",
         [] { QTest::mouseClick(LBForm->SaveList, Qt::LeftButton); }, LBForm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is made active before each case, so a measuring-window dialog that took the
        // active window as owner would fail the parent check.
        QApplication::setActiveWindow(LBForm);
        QStringList seen;
        int ticks = 0;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Only ticks that find a visible modal are handled.
            if (!modal || !modal->isVisible())
                return;
            if (++ticks > 300) { // never hang on a window nobody expected
                ADD_FAILURE() << "left open: " << modal->metaObject()->className();
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
                return;
            }
            // The owner is read from the dialog's native window: its transient parent must be the
            // asking window's handle.
            const QWindow* parent = modal->windowHandle()->transientParent();
            seen << QString::fromLatin1(modal->metaObject()->className());
            EXPECT_EQ(parent, c.owner->windowHandle()) << modal->metaObject()->className();
            EXPECT_FALSE(modal->windowFlags() & Qt::WindowStaysOnTopHint);
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // The name of the existing empty file is typed, so the overwrite question follows.
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(existing);
                // The window system may activate the measuring window once the dialog is
                // gone: the question that follows still belongs to the list.
                QTimer::singleShot(0, dialog, [dialog] {
                    static_cast<QDialog*>(dialog)->accept();
                    QApplication::setActiveWindow(Main);
                });
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // No refuses the overwrite, which ends the list case.
                box->button(QMessageBox::No)->click();
            } else {
                // Any other modal is closed with reject, queued so that it runs after this timeout
                // returns.
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            }
            ticks = 0;
        });
        answer.start();
        c.open();
        answer.stop();
        EXPECT_FALSE(seen.isEmpty()) << "no dialog was shown";
        if (c.owner == LBForm) {
            // The list's save shows two: its file dialog and its overwrite question.
            EXPECT_EQ(seen.size(), 2) << seen.join(u',').toStdString();
        }
    }
    SetAppPrompts(&prompts);
    EXPECT_EQ(ReadAll(existing), QByteArray()) << "not overwritten after No";
}

TEST_F(ListWindow, SavingIsBusyAndRepaintsFirst) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    QTemporaryDir folder;
    for (const char* name : {"list.xls", "list.xlsx"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(QString::fromLatin1(name));
        bool ran = false, busy = false, fileThere = false;
        // Queued before the click, it runs only when the save lets the event loop turn to repaint,
        // and it records the cursor and whether the file exists at that moment.
        QTimer::singleShot(0, [&] {
            ran = true;
            const QCursor* cursor = QApplication::overrideCursor();
            busy = cursor && cursor->shape() == Qt::WaitCursor;
            fileThere = QFileInfo::exists(path);
        });
        // Index 0 for the .xlsx name, 1 for .xls.
        prompts.files.push_back(FileDialogResult{path, path.endsWith(u'x') ? 0 : 1});
        QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
        EXPECT_TRUE(ran && busy);
        EXPECT_FALSE(fileThere) << "repainted before the write";
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back";
    }
}

TEST_F(ListWindow, AFailedSaveSaysSoAndKeepsTheList) {
    QTest::mouseClick(Main->MakeListButton, Qt::LeftButton);
    Measure(20);
    QTemporaryDir folder;
    // A folder under the target name makes the write fail for either format, after Yes to the
    // overwrite question that its existence brings.
    for (const char* name : {"in the way.xlsx", "in the way.xls"}) {
        const QString blocked = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QDir().mkdir(blocked));
        prompts.files.push_back(FileDialogResult{blocked, blocked.endsWith(u"x") ? 0 : 1});
        prompts.answers.push_back(Answer::Yes); // overwrite
        QTest::mouseClick(LBForm->SaveList, Qt::LeftButton);
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.back().kind, QStringLiteral("message"));
        EXPECT_TRUE(prompts.shown.back().text.startsWith(
            QStringLiteral("Imposible to save as Excel-file")));
        EXPECT_TRUE(prompts.shown.back().text.contains(blocked)) << "names the file";
    }
    // The list keeps its value after both failures.
    EXPECT_EQ(Shown(), "Nr|Col 1|Col 2/1|10.0|");
}
