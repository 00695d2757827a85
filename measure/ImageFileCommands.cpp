/*
 * Builds automatic file names from the state, reads image files, takes a read image into the
 * state, lists its folder for browsing, and saves the work image with a comment regenerated from
 * the state. ReadImageFile throws before anything changes, so it runs before TakeOpenedImage. Both
 * save paths refuse an unsavable type first, then fill the comment through FillCommentForSaving,
 * then write. Only SaveWorkImageAs moves the file counter on.
 */
#include "ImageFileCommands.h"

#include "imaging/AutoFileName.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageFiles.h"
#include "measure/Calibration.h"
#include "measure/ImageCalibrationState.h"
#include "measure/McSystemAccess.h"
#include "platform/Errors.h"
#include "settings/MainSettings.h"
#include "settings/SettingsUtilities.h"

#include <QDir>
#include <QFileInfo>

QString MakeAutoFileName(const TMainFields& Main, int kind) {
    AutoNameInputs inputs;
    inputs.NamingScheme = Main.NamingScheme;
    inputs.Folder =
        NamingFolder(kind, Main.PhotoFolder, Main.SelectedFolder, Main.AlternativeFolder);
    inputs.SampleDate = Main.SampleDate;
    // Magnification and objective label are set only when the current system and its current
    // objective are both in use; otherwise they keep their AutoNameInputs values.
    if (const TMCsystem* system = CurrentSystem(Main);
        system && ObjectiveInUse(*system, system->CurrentObjective)) {
        const ObjCal& objective = system->Objectives[size_t(system->CurrentObjective)];
        inputs.Magnification = objective.Obj;
        inputs.ObjectiveLabel = objective.ObjStr;
    }
    inputs.SampleName = Main.SampleName;
    inputs.FileCounter = Main.FileCounter;
    inputs.Extension = Main.SaveExtension;
    return MakeAutoFileName(inputs);
}

ImageFileContent ReadImageFile(const QString& path) {
    // A decoded name that still holds the replacement character gets its own message, because
    // renaming the file is the only remedy.
    if (!IsExistingFile(path)) {
        // Bytes that are not UTF-8 were decoded to the replacement character, and the name
        // no longer leads to the file.
        if (path.contains(QChar::ReplacementCharacter))
            throw QuvarError(
                QStringLiteral("The name of the file %1 is not valid UTF-8 text; the program "
                               "cannot open it. Rename the file.")
                    .arg(path));
        throw QuvarError(QStringLiteral("The file %1 does not exist.").arg(path));
    }
    ImageFileContent content;
    LoadImageWithComment(content.Image, path, content.Comment, &content.Damage);
    // A partly decoded file still returns, with Damage set; only a null or zero-width image is
    // refused.
    if (content.Image.isNull() || content.Image.width() <= 0)
        throw QuvarError(QStringLiteral("%1 is no image file this program can read "
                                        "(JPEG, PNG, TIFF or BMP).")
                             .arg(path));
    return content;
}

void TakeOpenedImage(TMainFields& Main, const QString& path, ImageFileContent content) {
    // The sections are emptied because the loaded comment is kept whole in CommentLines below.
    Main.UserCommentLines.clear();
    Main.SystemCommentLines.clear();
    Main.MCSystemCommentLines.clear();
    Main.CurrentFileName = path;
    Main.OpenedExtension = QFileInfo(path).suffix();
    Main.SaveExtension = Main.OpenedExtension;
    Main.OriginalImage = ToBitmap24(content.Image);
    // Runs before the new image is shown, and always leaves NextCaptureObjective at -1.
    TakeNextCaptureObjective(Main);
    // Shared, not copied: the rebuild that follows gives the work image its own pixels.
    Main.WorkImage = Main.OriginalImage;
    Main.CommentLines = std::move(content.Comment);
    // The sample date of new photos until the comment names the image's own, so an image
    // without one never shows an earlier image's date or no date at all.
    Main.SampleDate = Main.NewSampleDate;
    // Location and coordinates come from the selected folder's name, not from the opened file's
    // folder.
    const FolderLocation location = SplitFolderLocation(LocationFolder(Main.SelectedFolder));
    Main.ImageLocation = location.Location;
    Main.ImageCoordinates = location.Coordinates;
}

void ListFolderImages(TMainFields& Main, const QString& path) {
    Main.ListBox1.Items.clear();
    ListImageFiles(QFileInfo(path).absolutePath(), Main.ListBox1.Items);
    const QString wanted = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Stays -1 when no listed path matches. Both sides are cleaned and compared without case, so
    // "C:/a/./B.JPG" matches "c:/a/b.jpg".
    Main.ListBox1.Tag = -1;
    for (int i = 0; i < Main.ListBox1.Items.size(); ++i)
        if (QDir::cleanPath(Main.ListBox1.Items[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
            Main.ListBox1.Tag = i;
            break;
        }
}

QString FillCommentForSaving(TMainFields& Main, const QString& line1, const QString& line2) {
    // The comment records the calibration of the pixels saved, whatever panel choice last
    // set CurrentCalibration to an objective's value at the capture width.
    Main.CurrentCalibration = EffectiveCalibration(Main).MicrometresPerPixel;
    FillSystemComment(Main, line1, line2);
    FillMCSystemComment(Main);
    return AssembleCommentLines(Main);
}

void RefuseUnsavableType(const QString& path) {
    if (ImageFileTypeOf(path) == ImageFileType::None)
        throw QuvarError(
            QStringLiteral("Cannot save %1: images are saved as .jpg, .png, .tif, .tiff or "
                           ".bmp. Choose one of these types.")
                .arg(path));
}

QString SaveWorkImageWithOptions(TMainFields& Main, const QString& path, const QString& location,
                                 const QString& coordinates, const QString& commentLine1,
                                 const QString& commentLine2) {
    // Refused before any field is assigned, so an unsavable type leaves the state untouched.
    RefuseUnsavableType(path);
    // States 3 and 4 keep the typed values as the image's own. States 0 to 2 store them as the
    // defaults for new photos.
    if (Main.ImageState > ImageAssumed) {
        Main.ImageLocation = location;
        Main.ImageCoordinates = coordinates;
    } else {
        Main.PhotoLocation = location;
        Main.PhotoCoordinates = coordinates;
    }
    const QString text = FillCommentForSaving(Main, commentLine1, commentLine2);
    // The comment is filled before the write, so the comment lists hold the new text even when
    // writing throws.
    SaveImageWithComment(Main.WorkImage, path, Main.CommentLines, Main.WriteBmpComment);
    return text;
}

QString SaveWorkImageAs(TMainFields& Main, const QString& path) {
    RefuseUnsavableType(path);
    // Uses the same state split as SaveWorkImageWithOptions to pick which stored locations go into
    // the comment.
    const bool ownLocations = Main.ImageState > ImageAssumed;
    const QString text =
        FillCommentForSaving(Main, ownLocations ? Main.ImageLocation : Main.PhotoLocation,
                             ownLocations ? Main.ImageCoordinates : Main.PhotoCoordinates);
    SaveImageWithComment(Main.WorkImage, path, Main.CommentLines, Main.WriteBmpComment);
    // Reached only after the write returns, so a failed save leaves the counter as it was.
    Main.FileCounter = NextFileCounter(Main.FileCounter);
    return text;
}
