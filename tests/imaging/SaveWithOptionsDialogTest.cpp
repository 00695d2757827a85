/*
 * Drives the save-with-options dialog through the main window's command, as a user would, and
 * checks what it shows, what it writes to the name databases and which image files exist
 * afterwards. The fixture builds a temporary program folder with two name databases and a photo
 * folder, creates the application windows, and sets the main window's location, coordinates and
 * sample date. Each test loads an image, and RunSave then opens the dialog modally and runs the
 * test's steps inside its event loop; those steps must end by closing the dialog. Prompts are
 * scripted: tests queue answers or file names beforehand and read the shown texts afterwards.
 */
#include "measure/ui/SaveWithOptionsDialog.h"
#include "imaging/ImageFiles.h"
#include "imaging/SaveOptionsNames.h"
#include "measure/ui/ApplicationWindows.h"
#include "measure/ui/MainWindow.h"
#include "platform/Errors.h"
#include "support/ScopedProgramFolder.h"
#include "support/ScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Missing files read as empty bytes, so tests can compare contents without checking existence
// first.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SaveOptions : public ::testing::Test {
protected:
    // The subfolder name holds two location parts split at '#', which UseOpenDir later turns into
    // the two location lines.
    void SetUp() override {
        QDir(program.path()).mkpath("Databases");
        WriteFile(program.filePath("Databases/bacteria.csv"),
                  "Bacillus subtilis\r\nBacillus cereus\r\nsub bac\r\n");
        WriteFile(program.filePath("Databases/algae.csv"), "Chlorella\r\n");
        QDir(photos.path()).mkpath("Pond A#52.1N 4.3E");
        // The database files are written before the windows are created, so they are already
        // present if the windows read the program folder.
        CreateApplicationWindows({});
        Main->PhotoFolder = photos.path();
        Main->SelectedFolder = photos.filePath("Pond A#52.1N 4.3E");
        Main->PhotoLocation = "Lab";
        Main->PhotoCoordinates = "Bench 2";
        Main->NewSampleDate = QDate(2024, 5, 17);
    }
    // Destroying the windows after each test keeps one test's dialog state and recent names out of
    // the next.
    void TearDown() override { DestroyApplicationWindows(); }
    // As in any gtest helper, a failed ASSERT returns only from this function.
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // An image file of its own, loaded as the user opens one.
    QString LoadImage(const QString& name) {
        const QString path = photos.filePath(name);
        QImage image(64, 48, QImage::Format_BGR888);
        image.fill(QColor(10, 120, 200));
        // The image is saved without a comment, so loading can't take a system from it; the lines
        // below set one explicitly.
        SaveImageWithComment(image, path, {}, false);
        Main->LoadImageFile(path);
        // The system in use, whatever the loading decided for an image without comment.
        Main->NrOfMCSystems = 1;
        Main->MCSystems[0].Name = "Axio";
        Main->MCSystems[0].NrOfObjectives = 1;
        // Power 40, the objective text the file names use, and a calibration of 0.25 micrometres
        // per pixel, which the preview prints as 0.250000.
        Main->MCSystems[0].Objectives[0] = {40, "40 plan", 0.25};
        Main->MCSystems[0].CurrentObjective = 0;
        Main->CurrentMCSystem = 0;
        Main->CurrentCalibration = 0.25;
        // Prompts raised by loading are dropped, so each test's checks see only its own prompts.
        prompts.shown.clear();
        return path;
    }
    // Runs the command; whileShown runs inside the dialog and closes it.
    void RunSave(std::function<void()> whileShown) {
        // A zero-delay timer fires once the modal dialog's event loop runs; with the dialog as
        // context object, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, SaveWithOptions, [whileShown] {
            EXPECT_TRUE(SaveWithOptions->isVisible());
            whileShown();
            // A dialog left open would keep the modal call below from returning and hang the test,
            // so the failure is reported and the dialog rejected.
            if (SaveWithOptions->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                SaveWithOptions->reject();
            }
        });
        // Returns only once the dialog has closed.
        Main->SaveUseOptionsClick();
    }
    // A check box takes a click on its box or text only, not on the empty rest of its row.
    static void Click(QAbstractButton* button) {
        // Six pixels in from the left lands on the box itself, while other buttons take a click at
        // their centre.
        const bool box = qobject_cast<QCheckBox*>(button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          box ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    static void PressItem(QListWidget* list, int row) {
        // Press and release go to the viewport at the item's centre, as a real click does, so the
        // list's own press handling runs.
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QStringList Items(const QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->item(i)->text());
        return items;
    }
    static QStringList MemoLines() {
        // The memo holds the comment lines that are saved with the image.
        return SaveWithOptions->CommentMemo->toPlainText().split(u'\n');
    }

    QTemporaryDir program;
    // Declared after program so the folder exists when this is built, and destroyed before it so
    // the override ends before the folder is removed.
    ScopedProgramFolder programFolder{program.path()};
    QTemporaryDir photos;
    // Collects every prompt shown and supplies the queued answers and file names.
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(SaveOptions, DatabasesFilterAndNames) {
    LoadImage("first.jpg");
    // ImageAssumed is below the state that shows Rename, so the dialog hides that button.
    Main->ImageState = ImageAssumed;
    RunSave([this] {
        TSaveWithOptions& d = *SaveWithOptions;
        EXPECT_EQ(d.windowTitle(), photos.filePath("first.jpg"));
        // Databases are listed by file name, so algae.csv comes first and is chosen when no
        // last-used name matches.
        EXPECT_EQ(d.DatabaseBox->currentText(), "algae.csv") << "the first, by name";
        EXPECT_FALSE(d.Rename->isVisible()) << "image state below 3";
        EXPECT_EQ(d.Directory->text(), photos.path());
        EXPECT_EQ(d.ImageExtBox->currentText(), "jpg");
        EXPECT_EQ(MemoLines(), QStringList({"Lab", "Bench 2", "SampleDate = 2024-05-17",
                                            "Axio;  Obj: 40 X;  um/pixel: 0.250000"}));

        d.DatabaseBox->setCurrentIndex(1);
        // setCurrentIndex alone doesn't emit activated, which fires only on a user's choice, so
        // the signal is sent by hand to load the database and record it as last used.
        emit d.DatabaseBox->activated(1);
        EXPECT_EQ(Main->LastUsedDB, "bacteria.csv");
        EXPECT_EQ(Items(d.Names), QStringList({"Bacillus cereus", "Bacillus subtilis", "sub bac"}));
        QTest::keyClicks(d.SearchEdit, "bac sub");
        EXPECT_EQ(Items(d.Names), QStringList({"Bacillus subtilis"}));
        PressItem(d.Names, 0);
        // One file in the folder: the first free number is 2.
        EXPECT_EQ(d.SugestedFileName->text(), "Bacillus subtilis_2024-05-17_40 plan_0002");
        // Pressing the same name again must not add it to the recent list a second time.
        PressItem(d.Names, 0);
        EXPECT_EQ(Items(d.RecentBox), QStringList({"Bacillus subtilis"})) << "once";

        // Clearing date and magnification leaves name and counter; the second pair of clicks
        // restores both for the steps below.
        Click(d.IncludeDate);
        Click(d.IncludeMag);
        EXPECT_EQ(d.SugestedFileName->text().toStdString(), "Bacillus subtilis_0002");
        Click(d.IncludeDate);
        Click(d.IncludeMag);

        Click(d.ClearSearchText);
        QTest::keyClicks(d.SearchEdit, "Zea");
        // A name typed in the search box is used even though no database holds it, and it goes to
        // the front of the recent list.
        Click(d.UseSearchName);
        EXPECT_EQ(d.SugestedFileName->text(), "Zea_2024-05-17_40 plan_0002");
        EXPECT_EQ(Items(d.RecentBox), QStringList({"Zea", "Bacillus subtilis"}));
        // Only one recent list is visible at a time, and sorting swaps in the one ordered ignoring
        // case.
        Click(d.SortRecentNames);
        EXPECT_TRUE(d.RecentBoxSorted->isVisible());
        EXPECT_FALSE(d.RecentBox->isVisible());
        EXPECT_EQ(Items(d.RecentBoxSorted), QStringList({"Bacillus subtilis", "Zea"}));
        PressItem(d.RecentBoxSorted, 0);
        EXPECT_EQ(d.SearchEdit->text(), "Bacillus subtilis");
        // A name taken from the recent list uses the recent layout, with magnification before
        // date.
        EXPECT_EQ(d.SugestedFileName->text(), "Bacillus subtilis_40 plan_2024-05-17_0002");
        Click(d.ClearRecentNames);
        EXPECT_TRUE(Items(d.RecentBox).isEmpty());
        // With no current item the recent handler builds a name with an empty first part, so the
        // file name begins with the separator.
        d.RecentBoxSorted->setCurrentItem(nullptr);
        d.RecentBoxClick();
        EXPECT_TRUE(d.SugestedFileName->text().startsWith("_")) << "no recent name selected";
        Click(d.Cancel);
    });
    // Cancel leaves the main window's caption on the loaded file.
    EXPECT_EQ(Main->windowTitle(), photos.filePath("first.jpg"));
}

TEST_F(SaveOptions, AddToDatabaseSortedWithoutDuplicatesAndAFailedWrite) {
    LoadImage("first.jpg");
    RunSave([this] {
        TSaveWithOptions& d = *SaveWithOptions;
        // bacteria.csv is index 1, after algae.csv.
        d.DatabaseBox->setCurrentIndex(1);
        emit d.DatabaseBox->activated(1);
        QTest::keyClicks(d.SearchEdit, "Aspergillus");
        Click(d.AddToDB);
        // The second click must not store a duplicate.
        Click(d.AddToDB);
        EXPECT_EQ(ReadBytes(program.filePath("Databases/bacteria.csv")),
                  "Aspergillus\r\nBacillus cereus\r\nBacillus subtilis\r\nsub bac\r\n");
        // The search text still filters the list, so only the new name shows.
        EXPECT_EQ(Items(d.Names), QStringList({"Aspergillus"}));

        // The folder is gone: the write is reported and the list keeps the added name.
        QStringList expected = d.NameList();
        expected.append("Zea");
        QDir(program.filePath("Databases")).removeRecursively();
        d.SearchEdit->setText("Zea");
        Click(d.AddToDB);
        // The failure reaches the user as a prompt naming the database file instead of leaving the
        // dialog.
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_TRUE(prompts.shown.back().text.contains("bacteria.csv"))
            << prompts.shown.back().text.toStdString();
        EXPECT_EQ(d.NameList(), expected);
        EXPECT_EQ(Items(d.Names), QStringList({"Zea"}));
        Click(d.Cancel);
    });
}

TEST_F(SaveOptions, InvalidFilenameKeepsTheDialogOpen) {
    LoadImage("first.jpg");
    RunSave([this] {
        // With no name chosen, saving is refused with a prompt and the dialog stays open for a
        // correction.
        Click(SaveWithOptions->SaveWithName);
        EXPECT_TRUE(SaveWithOptions->isVisible());
        EXPECT_EQ(prompts.Texts(), QStringList({"Invalid filename"}));
        // Set while the first dialog is open so that the next dialog shows Rename.
        Main->ImageState = ImageFromComment;
        Click(SaveWithOptions->Cancel);
    });
    RunSave([this] {
        Click(SaveWithOptions->Rename);
        EXPECT_TRUE(SaveWithOptions->isVisible());
        EXPECT_EQ(SaveWithOptions->RenameTag, 0);
        // The prompt list isn't cleared between the two runs, so two texts mean one prompt from
        // each.
        EXPECT_EQ(prompts.Texts().size(), 2);
        Click(SaveWithOptions->Cancel);
    });
}

TEST_F(SaveOptions, SelectedFolderGivesTheLocationLines) {
    LoadImage("first.jpg");
    Main->ImageState = ImageFromComment;
    RunSave([this] {
        TSaveWithOptions& d = *SaveWithOptions;
        // The image state now makes Rename visible.
        EXPECT_TRUE(d.Rename->isVisible());
        Click(d.UseOpenDir);
        EXPECT_EQ(d.Directory->text(), Main->SelectedFolder);
        EXPECT_EQ(d.LocationEdit1->text(), "Pond A");
        EXPECT_EQ(d.LocationEdit2->text(), "52.1N 4.3E");
        // The memo follows the location edits at once.
        EXPECT_EQ(MemoLines().mid(0, 2), QStringList({"Pond A", "52.1N 4.3E"}));
        QTest::keyClicks(d.SearchEdit, "Chlorella");
        Click(d.UseSearchName);
        // The subfolder holds no files yet, so the counter starts at 1.
        EXPECT_EQ(d.SugestedFileName->text(), "Chlorella_2024-05-17_40 plan_0001");
        // Saving closes the dialog, which satisfies RunSave's check.
        Click(d.SaveWithName);
    });
    const QString saved = Main->SelectedFolder + "/Chlorella_2024-05-17_40 plan_0001.jpg";
    EXPECT_EQ(Main->windowTitle(), saved);
    EXPECT_EQ(Main->ImageLocation, "Pond A");
    QImage image;
    QStringList comment;
    // The comment written into the saved file must hold the two location lines, one right after
    // the other.
    LoadImageWithComment(image, saved, comment);
    const qsizetype location = comment.indexOf("Pond A");
    ASSERT_GE(location, 0) << comment.join("|").toStdString();
    EXPECT_EQ(comment.value(location + 1), "52.1N 4.3E");
    // Saving with a name writes a new file and leaves the opened one in place.
    EXPECT_TRUE(QFile::exists(photos.filePath("first.jpg")));
}

TEST_F(SaveOptions, RenameRemovesTheOriginalOnlyAfterANewFile) {
    const QString old = LoadImage("first.jpg");
    Main->ImageState = ImageFromComment;
    const int counter = Main->FileCounter;
    // Rename closes the dialog itself, so no Cancel is needed.
    RunSave([] {
        QTest::keyClicks(SaveWithOptions->SearchEdit, "Chlorella");
        Click(SaveWithOptions->UseSearchName);
        Click(SaveWithOptions->Rename);
    });
    // first.jpg already lies in the folder, so the suggested counter is 2.
    const QString renamed = photos.filePath("Chlorella_2024-05-17_40 plan_0002.jpg");
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_FALSE(QFile::exists(old));
    // Renaming does not advance the main window's file counter.
    EXPECT_EQ(Main->FileCounter, counter);
    EXPECT_EQ(Main->CurrentFileName, old) << "the command keeps the current file name";
}

// Rename deletes the file the caption names, the one the last save wrote: after Save As the
// opened original stays and the Save-As copy goes; renamed twice, only the last name remains.
TEST_F(SaveOptions, RenameDeletesTheFileTheCaptionNames) {
    const auto renameTo = [this](const QString& name) {
        RunSave([name] {
            SaveWithOptions->SugestedFileName->setText(name);
            Click(SaveWithOptions->Rename);
        });
    };
    {
        const QString opened = LoadImage("ext.png");
        Main->ImageState = ImageFromComment;
        const QString copy = photos.filePath("copy.png");
        // The scripted file dialog returns this path, so Save As writes copy.png and the caption
        // names it.
        prompts.files.push_back(FileDialogResult{copy, -1});
        Main->SaveImageAsClick(0);
        ASSERT_EQ(Main->windowTitle(), copy);
        // Only the name is set, and the result keeps the .png ending of the loaded file.
        renameTo("renamed");
        EXPECT_TRUE(QFile::exists(opened)) << "the untouched original";
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(QFile::exists(photos.filePath("renamed.png")));
    }
    {
        const QString opened = LoadImage("a.png");
        Main->ImageState = ImageFromComment;
        renameTo("b");
        // Each rename deletes the file the previous one wrote, so b.png goes and only c.png
        // remains.
        renameTo("c");
        EXPECT_FALSE(QFile::exists(opened));
        EXPECT_FALSE(QFile::exists(photos.filePath("b.png"))) << "the middle file";
        EXPECT_TRUE(QFile::exists(photos.filePath("c.png")));
    }
    // None of these renames may show a prompt.
    EXPECT_TRUE(prompts.Texts().isEmpty()) << prompts.Texts().join("|").toStdString();
}

TEST_F(SaveOptions, RenameToTheSameFileKeepsIt) {
    const QString old = LoadImage("first.jpg");
    Main->ImageState = ImageFromComment;
    // The queued Yes answers the overwrite question raised by renaming onto the loaded file.
    prompts.answers.push_back(Answer::Yes); // overwrite
    RunSave([] {
        SaveWithOptions->SugestedFileName->setText("first");
        Click(SaveWithOptions->Rename);
    });
    EXPECT_EQ(prompts.Texts(),
              QStringList({"The file exists. Do you want to overwrite this file?"}));
    // The new path is the loaded file itself, so it is kept rather than deleted after the write.
    EXPECT_TRUE(QFile::exists(old));
}

TEST_F(SaveOptions, AnExtensionThatCannotBeWrittenKeepsTheOldFile) {
    // Opened as .jpeg: the type box has no such item and shows none.
    const QString old = LoadImage("first.jpeg");
    Main->ImageState = ImageFromComment;
    const QByteArray bytes = ReadBytes(old);
    // The command is called directly inside EXPECT_THROW, so the dialog is driven by its own timer
    // instead of RunSave.
    QTimer::singleShot(0, SaveWithOptions, [] {
        EXPECT_EQ(SaveWithOptions->ImageExtBox->currentIndex(), -1);
        QTest::keyClicks(SaveWithOptions->SearchEdit, "Chlorella");
        Click(SaveWithOptions->UseSearchName);
        Click(SaveWithOptions->Rename);
    });
    EXPECT_THROW(Main->SaveUseOptionsClick(), QuvarError);
    EXPECT_EQ(ReadBytes(old), bytes);
    // No new file is left behind and the original keeps its bytes and caption, so a failed write
    // never costs the original.
    EXPECT_EQ(QDir(photos.path()).entryList(QDir::Files), QStringList({"first.jpeg"}));
    EXPECT_EQ(Main->windowTitle(), old);
}

TEST_F(SaveOptions, OverwriteAnsweredNoSavesNothing) {
    LoadImage("first.jpg");
    // An existing x.jpg makes saving as "x" raise the overwrite question.
    WriteFile(photos.filePath("x.jpg"), "keep");
    RunSave([] {
        SaveWithOptions->SugestedFileName->setText("x");
        // No Yes is queued for that question here.
        Click(SaveWithOptions->SaveWithName);
    });
    // The existing file must keep its bytes.
    EXPECT_EQ(ReadBytes(photos.filePath("x.jpg")), "keep");
}
