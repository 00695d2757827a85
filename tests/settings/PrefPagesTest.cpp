/*
 * Tests the helpers behind the preference pages without opening any page. They cover how a photo
 * folder name is built and parsed back, how a photo folder is checked against the camera folder,
 * how the camera folder is checked for files, and how a photo folder is created. They also cover
 * naming-scheme flags, preview sizes, captions, ranges and unit lists. The page values take the
 * path PageValuesFrom, then PageValuesError, then ApplyPageValues, and settings are compared
 * through the bytes SaveMainSettings writes, so every stored field is checked at once.
 */
#include "settings/PrefPages.h"
#include "settings/MainSettings.h"
#include "settings/PrefFolders.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One fixed date, used both to build names and to check parsed ones.
const QDate May17(2024, 5, 17);

// The settings file written for main, to compare every field at once.
QByteArray SettingsFileOf(TMainSettings main) {
    QTemporaryDir dir;
    main.ProgramFolder = dir.path() + "/";
    SaveMainSettings(main);
    QFile file(main.ProgramFolder + MainSettingsFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates an empty file. A failed ASSERT here ends only this helper, not the calling test.
void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

// A name is the location, then " #" and the coordinates when they are not empty, then " $" and the
// date unless ignoreDate is set. "/" and ":" become "_", and a line break becomes a blank.
TEST(PhotoFolderName, BuildsLocationCoordinatesAndDate) {
    struct Case {
        const char* location;
        const char* coordinates;
        bool ignoreDate;
        const char* name;
    } cases[] = {
        {"Pond A", "52.1N 4.3E", false, "Pond A #52.1N 4.3E $2024-05-17"},
        {"Pond A", "", false, "Pond A $2024-05-17"},
        {"Pond A", "", true, "Pond A"},
        {"Pond A", "52.1N", true, "Pond A #52.1N"},
        // One folder, never nested ones; a pasted line break is no part of a name.
        {"Pond/A", "", true, "Pond_A"},
        {"Pond\nA", "1:2", true, "Pond A #1_2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildPhotoFolderName(QString::fromUtf8(c.location),
                                       QString::fromUtf8(c.coordinates), May17, c.ignoreDate),
                  QString::fromUtf8(c.name))
            << c.name;
}

// Only the last path component is read, and a trailing slash is ignored. The location runs to the
// first "#" and keeps its trailing blank, so "a#b#c" splits into "a" and "b#c". A "$" sets the
// third field and puts the text after it in the fourth. The last field holds the parsed date, or
// nothing when that text is no date.
TEST(PhotoFolderName, ParsesTheLastComponentBack) {
    struct Case {
        const char* folder;
        PhotoFolderNameParts parts;
    } cases[] = {
        {"/p/Pond A #52.1N 4.3E $2024-05-17",
         {"Pond A ", "52.1N 4.3E ", true, "2024-05-17", May17}},
        {"/p/Pond A/", {"Pond A", "", false, "", std::nullopt}},
        {"/p/Pond A $2024-05-17", {"Pond A ", "", true, "2024-05-17", May17}},
        {"/p/a#b#c", {"a", "b#c", false, "", std::nullopt}},
        {"/p/x $someday", {"x ", "", true, "someday", std::nullopt}},
        // A "$" further up the path belongs to a parent.
        {"/p$2024-05-17/Pond", {"Pond", "", false, "", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePhotoFolderName(QString::fromUtf8(c.folder)), c.parts) << c.folder;
}

// The parts read back keep the blank that the builder put before "#" and before "$".
TEST(PhotoFolderName, BuiltNameReadsBackWithTheBlanks) {
    const QString name = BuildPhotoFolderName("Pond A", "52.1N 4.3E", May17, false);
    const PhotoFolderNameParts parts = ParsePhotoFolderName("/x/" + name);
    EXPECT_EQ(parts.Location, "Pond A ");
    EXPECT_EQ(parts.Coordinates, "52.1N 4.3E ");
    EXPECT_EQ(parts.Date, May17);
}

// A clash means the photo folder equals the camera folder or lies inside it, once trailing
// slashes, ".." and links are resolved. A shared text prefix such as "photosX" is no clash. A
// folder that does not exist yet is still compared, and an empty camera folder never clashes.
TEST(PrefFolders, APhotoFolderInOrAtTheCameraFolderAsResolved) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/photos/cam"));
    ASSERT_TRUE(QDir().mkpath(root + "/other"));
    ASSERT_TRUE(QFile::link(root + "/photos", root + "/link"));
    struct Case {
        QString photo, camera;
        bool clash;
    } cases[] = {
        {root + "/photos", root + "/photos", true},
        {root + "/photos", root + "/photos/", true},
        {root + "/photos", root + "/other/../photos", true},
        {root + "/photos", root + "/photos/cam", false}, // the camera folder inside: harmless
        {root + "/photos/cam", root + "/photos", true},
        {root + "/link/cam", root + "/photos/cam", true},
        {root + "/photos", root + "/other", false},
        {root + "/photos", root + "/photosX", false},
        {root + "/photos/new", root + "/photos/new", true}, // not there yet
        {root + "/photos", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoFolderInCameraFolder(c.photo, c.camera), c.clash)
            << c.photo.toStdString() << " " << c.camera.toStdString();
}

// Only files directly in the folder count; files in subfolders do not.
TEST(PrefFolders, CameraFolderWithOnlySubfoldersIsEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/sub/deeper"));
    Touch(dir.path() + "/sub/a.jpg");
    EXPECT_TRUE(CameraFolderIsEmpty(dir.path()));
    Touch(dir.path() + "/b.txt");
    EXPECT_FALSE(CameraFolderIsEmpty(dir.path()));
}

// Any "/" in the name becomes "_". An empty name returns the base folder itself, while ".." and a
// base that is a file both give no result.
TEST(PrefFolders, CreatePhotoFolder) {
    QTemporaryDir dir;
    const auto made = CreatePhotoFolder(dir.path(), "Pond/A $2024-05-17");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir.path() + "/Pond_A $2024-05-17");
    EXPECT_TRUE(QDir(*made).exists());
    EXPECT_EQ(CreatePhotoFolder(dir.path(), ""), dir.path());
    EXPECT_FALSE(CreatePhotoFolder(dir.path(), ".."));
    Touch(dir.path() + "/file");
    EXPECT_FALSE(CreatePhotoFolder(dir.path() + "/file", "x")) << "inside a file";
}

TEST(PrefPages, SchemesEnableTheirControlsAndIncludeMag) {
    struct Case {
        int scheme;
        bool prefix, counter, includeMag;
    } cases[] = {{0, false, false, true},
                 {1, false, false, false},
                 {2, false, true, true},
                 {3, true, true, true},
                 {4, true, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(SchemeUsesPrefix(c.scheme), c.prefix) << c.scheme;
        EXPECT_EQ(SchemeUsesCounter(c.scheme), c.counter) << c.scheme;
        EXPECT_EQ(IncludeMagForScheme(c.scheme), c.includeMag) << c.scheme;
    }
}

// In pixel mode the text height is returned as given. In promil mode it is taken per thousand of
// the image height, so 50 on 1000 rows gives 50 and on 480 rows gives 24.
TEST(PrefPages, PreviewHeightsAndTextHeights) {
    struct Case {
        bool promil;
        int textHeight, imageHeight, pixels;
    } cases[] = {
        {true, 50, 1000, 50}, {true, 50, 480, 24},   {true, 5, 51, 1}, {true, 50, 50, 30},
        {true, 7, 0, 4},      {false, 20, 1000, 20}, {false, 5, 0, 5}, {true, 5, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScalePreviewPixelHeight(c.promil, c.textHeight, c.imageHeight), c.pixels)
            << c.textHeight << " " << c.imageHeight;
    EXPECT_EQ(MeasurementTextHeight(20), 14);
    EXPECT_EQ(MeasurementTextHeight(5), 3);
}

// The captions switch between promil and pixels. "mil" has eleven division choices and other units
// have five. Position 9 is kept for "mil" but falls to 4, the last item, for "mm", and -1 becomes
// 0.
TEST(PrefPages, CaptionsRangesAndLists) {
    EXPECT_EQ(ScaleCaptions(true).Width, "Scale Height in promil");
    EXPECT_EQ(ScaleCaptions(false).Margin, "Scale Margin in pixels");
    EXPECT_EQ(ScaleCaptions(false).TextHeight, "Text Height in pixels");
    EXPECT_EQ(ScaleWidthRange.Min, 1);
    EXPECT_EQ(ScaleWidthRange.Max, 30);
    EXPECT_EQ(ScaleMarginRange.Max, 200);
    EXPECT_EQ(ScaleTextHeightRange.Min, 5);
    EXPECT_EQ(ScaleTextHeightRange.Max, 50);
    EXPECT_EQ(MeasurePenWidthRange.Max, 8);

    const QStringList mil = {"Auto", "0.1", "0.2", "0.5", "1.0", "2.0",
                             "2.5",  "5.0", "10",  "20",  "25"};
    const QStringList other = {"Auto", "1", "2", "5", "10"};
    EXPECT_EQ(ScaleDivisionItems("mil"), mil);
    EXPECT_EQ(ScaleDivisionItems(QString::fromUtf8("µm")), other);
    EXPECT_EQ(ScaleDivisionItems("mm"), other);
    EXPECT_EQ(DivisionsPositionForUnit(9, "mm"), 4);
    EXPECT_EQ(DivisionsPositionForUnit(9, "mil"), 9);
    EXPECT_EQ(DivisionsPositionForUnit(-1, "mil"), 0);
}

// As the yellow and blue cases show, the low byte holds red and the high byte blue. A mid grey
// counts as light.
TEST(PrefPages, LightTextWantsTheDarkerBackground) {
    struct Case {
        ColorRef color;
        bool light;
    } cases[] = {{0x000000, false},
                 {0xFFFFFF, true},
                 {0x00FFFF, true} /* yellow */,
                 {0xFF0000, false} /* blue */,
                 {0x00FF00, true} /* lime */,
                 {0x808080, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLightText(c.color), c.light) << std::hex << c.color;
}

// Taking the page values from settings and applying them straight back must leave the written file
// byte for byte the same. This includes an extension that is not among the list's choices.
TEST(PrefPages, OpeningValuesApplyBackUnchanged) {
    TMainSettings main;
    main.PhotoFolder = "/p/Pond";
    main.WatchFolder = "/w";
    main.NamingScheme = 3;
    main.FileCounter = 17;
    main.SaveExtension = "webp"; // not in the list, kept as stored
    main.NewSampleDate = May17;
    main.ScalePenColor = 0xFFFFFF;
    main.ScaleType = 2;
    main.LengthUnit = "mil";
    main.ScaleDivisions = 9;
    main.UseWidth = false;
    main.WrapLength = 0;
    main.CopyrightText = "(c) me";
    TMainSettings applied = main;
    ApplyPageValues(PageValuesFrom(main), applied);
    EXPECT_EQ(SettingsFileOf(applied), SettingsFileOf(main));
}

// -1 means no scheme is checked, and the scheme in force stays. Schemes 3 and 4 take the prefix as
// the sample name, and scheme 2 keeps "IMG". "0042" is read as 42. Schemes that use no counter
// ignore its text, even "x" or an empty field.
TEST(PrefPages, NamingAtApply) {
    struct Case {
        int checked;
        const char* counter;
        int scheme, fileCounter;
        const char* sampleName;
    } cases[] = {
        {2, "0", 2, 0, "IMG"},      // the counter reset, prefix not taken
        {3, "0042", 3, 42, "Pond"}, // prefix and counter
        {-1, "5", 4, 5, "Pond"},    // none checked: the scheme in force stays
        {0, "", 0, 9, "IMG"},       // counter not used, so an empty field is no error
        {1, "x", 1, 9, "IMG"},
    };
    for (const Case& c : cases) {
        TMainSettings main;
        main.NamingScheme = 4;
        main.FileCounter = 9;
        PrefPageValues v = PageValuesFrom(main);
        v.CheckedScheme = c.checked;
        v.CounterText = c.counter;
        v.Prefix = "Pond";
        ApplyPageValues(v, main);
        EXPECT_EQ(main.NamingScheme, c.scheme) << c.checked;
        EXPECT_EQ(main.FileCounter, c.fileCounter) << c.checked;
        EXPECT_EQ(main.SampleName, c.sampleName) << c.checked;
    }
}

// Each bad field is reported by its label and its quoted text, and a negative arrow head or an
// overflowing number is refused. ApplyPageValues throws QuvarError without writing anything, not
// even the photo folder or sizes set earlier in the values.
TEST(PrefPages, ABadFieldChangesNothingAndIsNamed) {
    struct Case {
        const char* counter;
        const char* arrow;
        const char* wrap;
        const char* field;
    } cases[] = {
        {"", "0", "40", "Number: '' is not a valid integer value"},
        {"99999999999", "0", "40", "Number: '99999999999' is not a valid integer value"},
        {"1", "", "40", "Length arrow head in pixels: '' is not a valid integer value"},
        {"1", "-3", "40", "Length arrow head in pixels: '-3' is not a valid integer value"},
        {"1", "0", "99999999999x",
         "Wrap label text after this amount of characters: "
         "'99999999999x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TMainSettings main;
        main.NamingScheme = 2;
        main.PhotoFolder = "/p";
        PrefPageValues v = PageValuesFrom(main);
        v.CounterText = c.counter;
        v.ArrowHeadText = c.arrow;
        v.WrapText = c.wrap;
        v.PhotoFolder = "/q"; // an earlier step that must not be taken either
        v.Sizes.WidthPx = 7;
        EXPECT_EQ(PageValuesError(v, main.NamingScheme), c.field);
        const QByteArray before = SettingsFileOf(main);
        EXPECT_THROW(ApplyPageValues(v, main), QuvarError);
        EXPECT_EQ(SettingsFileOf(main), before) << c.field;
    }
}

// The wrap length takes only the leading digits, and an empty field gives 0. Line breaks in texts
// and prefixes become blanks, but a photo folder holding one is reported as an error.
TEST(PrefPages, WrapTakesTheLeadingDigitsAndTextsLoseLineBreaks) {
    TMainSettings main;
    PrefPageValues v = PageValuesFrom(main);
    v.WrapText = "12abc";
    v.CopyrightText = "line one\r\nline two";
    v.Prefix = "a\nb";
    v.CheckedScheme = 3;
    ApplyPageValues(v, main);
    EXPECT_EQ(main.WrapLength, 12);
    EXPECT_EQ(main.CopyrightText, "line one line two");
    EXPECT_EQ(main.SampleName, "a b");
    v.WrapText = "";
    ApplyPageValues(v, main);
    EXPECT_EQ(main.WrapLength, 0);
    v.PhotoFolder = "/p/a\nb";
    EXPECT_FALSE(PageValuesError(v, 0).isEmpty());
}

// The scale is the smaller of 1, the width ratio of room to text and the height ratio, so 400x160
// in a 200x40 room gives min(0.5, 0.25) = 0.25. A zero text width or an empty room leaves the
// scale at 1.
TEST(PrefPages, APreviewTooLargeForItsRoomIsDrawnSmaller) {
    struct Case {
        QSizeF text, room;
        double scale;
    } cases[] = {
        {{100, 20}, {200, 40}, 1},     {{400, 20}, {200, 40}, 0.5}, {{100, 80}, {200, 40}, 0.5},
        {{400, 160}, {200, 40}, 0.25}, {{0, 20}, {200, 40}, 1},     {{100, 20}, {0, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PreviewShrink(c.text, c.room), c.scale)
            << c.text.width() << "x" << c.text.height();
}
