/*
 * Tests the video capture control against fake cameras. Pure helpers are checked directly: the
 * frame-rate limit, error-text formatting and the copying of frame rows into reusable QImages.
 * Whole previews are built through ApplyConfig and watched through the control's event callbacks.
 * A Recorder attached to a TVideoCapture logs each event name, keeps a copy of each grabbed bitmap
 * and counts rendered frames, and the tests poll it with WaitFor because frames and events arrive
 * while the test waits. Each fixture test gets a ScriptedPrompts, whose shown list records the
 * message boxes the control raises, and fake cameras set up from "Cam;Cam" that the tests open as
 * "Cam" and "Cam (2)".
 */
#include "CaptureTestSupport.h"

#include "capture/CapturedFrame.h"
#include "capture/GraphConfig.h"
#include "capture/V4l2Controls.h"
#include "capture/VideoCapture.h"
#include "support/ScriptedPrompts.h"

#include "support/EventWait.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>

#include <gtest/gtest.h>
#include <limits>

namespace {

// These texts are compared verbatim with the prompts the control shows, so any change to the
// control's wording must be copied here letter for letter.
const QString NoDeviceText = "Error 0.\r\nCan't create video capture filter - propably you "
                             "havn't video capture device!";
const QString CameraProblemText = "Problem with camera! Maybe not connected?";
const QString WrongDepthText = "Can't install SampleGrabber. Probably wrong color depth used?";

// Gives every wait a 3000 ms bound by default; tests treat a false result as the condition never
// having come true within that bound.
bool WaitFor(const std::function<bool()>& done, int bound_ms = 3000) {
    return quvartest::WaitFor(done, bound_ms);
}

// Searches the control's capability list in order and returns the first entry with this subtype
// and size. It returns a default-constructed TVideoFormatInfo when nothing matches, and the list
// is only there after a graph has been built, so callers check a field such as BitCount before
// relying on the result.
TVideoFormatInfo Capability(TVideoCapture& capture, const QString& subType, int width, int height) {
    for (int i = 0; i < capture.VideoCapabilityCount(); ++i) {
        const auto format = capture.GetVideoCapability(i);
        if (format.SubType == subType && format.Width == width && format.Height == height)
            return format;
    }
    return {};
}

// A preview of the named fake camera, as the preview window sets one up.
TGraphConfig PreviewConfig(const QString& camera) {
    // Only the device, preview and bitmaps are set; everything else keeps TGraphConfig's defaults,
    // such as the "capture.avi" capture file name.
    TGraphConfig config;
    config.VideoDevice = camera;
    config.WantPreview = true;
    config.WantBitmaps = true;
    return config;
}

// Every test that attaches a Recorder declares it before the control, because the control's
// destructor still fires events into the handlers that capture this recorder.
struct Recorder {
    QStringList events;
    std::vector<QImage> bitmaps;
    int rendered = 0;

    // Overwrites any handlers already set on the control, so only the last Attach receives events.
    void Attach(TVideoCapture& capture) {
        capture.OnDeviceLost = [this](TVideoCapture&) { events << "DeviceLost"; };
        capture.OnStartPreview = [this](TVideoCapture&) { events << "StartPreview"; };
        capture.OnStopPreview = [this](TVideoCapture&) { events << "StopPreview"; };
        capture.OnChangeDevice = [this](TVideoCapture&) { events << "ChangeDevice"; };
        capture.OnChangeCompressor = [this](TVideoCapture&) { events << "ChangeCompressor"; };
        capture.OnChangeVCapMode = [this](TVideoCapture&) { events << "ChangeVCapMode"; };
        capture.OnBitmapGrabbed = [this](const TCapturedBitmap& bitmap) {
            // A deep copy, so the recorder never shares the delivered bitmap's memory and the
            // control can keep reusing its own buffer for later frames.
            bitmaps.push_back(bitmap.copy());
        };
        capture.OnFrameRendered = [this](TVideoCapture&) { ++rendered; };
    }
};

// Members are built in order, prompts first and then the cameras, and are destroyed in reverse
// after each test.
class VideoCaptureTest : public ::testing::Test {
protected:
    // Attaches the recorder and previews the camera of this name.
    static void PreviewWith(Recorder& recorder, TVideoCapture& capture, const QString& device) {
        recorder.Attach(capture);
        TGraphConfig config = PreviewConfig(device);
        capture.ApplyConfig(&config);
    }

    ScriptedPrompts prompts;
    FakeCameraScope cameras{"Cam;Cam"};
};

// Values from 1 to 50 inclusive are stored as given and everything else becomes 25. For example
// 12.5 stays 12.5, while 0.99, 50.01, -3 and NaN all give 25. A new control reports 0 before any
// rate is set.
TEST(VideoCaptureProperties, FrameRateKeepsOneToFiftyElseTwentyFive) {
    const std::pair<double, double> cases[] = {
        {0, 25},    {60, 25},    {1, 1},       {50, 50},
        {0.99, 25}, {50.01, 25}, {12.5, 12.5}, {std::numeric_limits<double>::quiet_NaN(), 25},
        {-3, 25}};
    TVideoCapture capture;
    EXPECT_EQ(capture.FrameRate(), 0);
    for (const auto& [given, stored] : cases) {
        capture.SetFrameRate(given);
        EXPECT_EQ(capture.FrameRate(), stored) << given;
    }
}

// "%x" is replaced by the code in hexadecimal without a prefix, so 0x80040202 gives "Error
// 80040202". Text without "%x" comes back unchanged whatever the code is.
TEST(VideoCaptureProperties, ErrorCodeReplacesPercentX) {
    EXPECT_EQ(CaptureErrorText("Error %x: Cannot stop preview graph!", 0x80040202),
              "Error 80040202: Cannot stop preview graph!");
    EXPECT_EQ(CaptureErrorText("Capture filename required!", 5), "Capture filename required!");
}

// Three calls are rejected. 23 bytes is less than 2 rows of 12; a stride of 8 is less than 3
// pixels times 3 bytes; and Indexed8 is not accepted. None of them touches out. The accepted copy
// reads each pixel as blue, green, red: pixel (0,0) is bytes 0, 1, 2, which gives qRgb(2, 1, 0),
// and pixel (2,1) starts at byte 12 + 6 and gives qRgb(108, 107, 106).
TEST(CapturedFrame, ShortBufferIsDroppedAndRowsFollowTheStride) {
    // 3 x 2 pixels of 24 bits, rows 12 bytes apart: the padding must not reach the bitmap.
    std::vector<uint8_t> data(24, 0xEE);
    // Only the 9 pixel bytes of each row get y * 100 + i; bytes 9 to 11 stay 0xEE as padding that
    // must not show up in the bitmap.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i)
            data[size_t(y * 12 + i)] = uint8_t(y * 100 + i);
    QImage out;
    EXPECT_FALSE(CopyFrameRows(data.data(), 23, 3, 2, 12, QImage::Format_BGR888, out));
    EXPECT_FALSE(CopyFrameRows(data.data(), 24, 3, 2, 8, QImage::Format_BGR888, out));
    EXPECT_FALSE(CopyFrameRows(data.data(), 24, 3, 2, 12, QImage::Format_Indexed8, out));
    EXPECT_TRUE(out.isNull());
    ASSERT_TRUE(CopyFrameRows(data.data(), 24, 3, 2, 12, QImage::Format_BGR888, out));
    EXPECT_EQ(out.pixel(0, 0), qRgb(2, 1, 0));
    EXPECT_EQ(out.pixel(2, 1), qRgb(108, 107, 106));
}

// The preview's 32-bit rows grabbed as a 24-bit bitmap: each pixel's blue, green and red,
// the fourth byte and the rows' padding dropped, out's memory reused as CopyFrameRows does.
TEST(CapturedFrame, ThirtyTwoBitRowsBecomeATwentyFourBitBitmap) {
    // 3 x 2 pixels of 32 bits, rows 16 bytes apart.
    std::vector<uint8_t> data(32, 0xEE);
    // Each row's 12 pixel bytes are numbered and bytes 12 to 15 stay 0xEE. Pixel (1,0) is bytes 4
    // to 6, giving qRgb(6, 5, 4) with byte 7 dropped, and pixel (2,1) starts at 16 + 8, giving
    // qRgb(110, 109, 108).
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i)
            data[size_t(y * 16 + i)] = uint8_t(y * 100 + i);
    QImage out;
    // 31 bytes is less than 2 rows of 16, and a stride of 11 is less than 3 pixels of 4 bytes, so
    // both are refused and out stays null.
    EXPECT_FALSE(CopyFrameRowsTo24Bit(data.data(), 31, 3, 2, 16, out));
    EXPECT_FALSE(CopyFrameRowsTo24Bit(data.data(), 32, 3, 2, 11, out));
    EXPECT_TRUE(out.isNull());
    ASSERT_TRUE(CopyFrameRowsTo24Bit(data.data(), 32, 3, 2, 16, out));
    ASSERT_EQ(out.format(), QImage::Format_BGR888);
    EXPECT_EQ(out.pixel(0, 0), qRgb(2, 1, 0));
    EXPECT_EQ(out.pixel(1, 0), qRgb(6, 5, 4));
    EXPECT_EQ(out.pixel(2, 1), qRgb(110, 109, 108));
    // The same size again with nothing else holding out: the copy must land in the same memory.
    const uchar* own = out.constBits();
    ASSERT_TRUE(CopyFrameRowsTo24Bit(data.data(), 32, 3, 2, 16, out));
    EXPECT_EQ(out.constBits(), own);
    // Now that kept shares out's data, the next copy must go to memory of its own and leave kept's
    // pixels alone.
    const QImage kept = out;
    ASSERT_TRUE(CopyFrameRowsTo24Bit(data.data(), 32, 3, 2, 16, out));
    EXPECT_NE(out.constBits(), kept.constBits());
}

TEST(CapturedFrame, ABitmapStillHeldElsewhereIsNeverWrittenOver) {
    std::vector<uint8_t> first(2 * 2 * 3, 10), second(2 * 2 * 3, 200);
    QImage out;
    ASSERT_TRUE(CopyFrameRows(first.data(), first.size(), 2, 2, 6, QImage::Format_BGR888, out));
    const uchar* memory = out.constBits();

    // A receiver kept the frame: the next copy goes to new memory, the kept one stays.
    const QImage kept = out;
    ASSERT_TRUE(CopyFrameRows(second.data(), second.size(), 2, 2, 6, QImage::Format_BGR888, out));
    EXPECT_EQ(kept.pixel(1, 1), qRgb(10, 10, 10));
    EXPECT_EQ(out.pixel(1, 1), qRgb(200, 200, 200));
    EXPECT_NE(out.constBits(), memory);

    // Nobody else holds it: the same memory takes the next frame; another size gets its own.
    const uchar* own = out.constBits();
    ASSERT_TRUE(CopyFrameRows(first.data(), first.size(), 2, 2, 6, QImage::Format_BGR888, out));
    EXPECT_EQ(out.constBits(), own);
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 10, 10));
    // A width of 1 with stride 6 is a valid copy of different dimensions, so out is replaced by an
    // image of the new size.
    ASSERT_TRUE(CopyFrameRows(first.data(), first.size(), 1, 2, 6, QImage::Format_BGR888, out));
    EXPECT_EQ(out.size(), QSize(1, 2));
    // A failed copy leaves the last frame as it was.
    EXPECT_FALSE(CopyFrameRows(first.data(), 5, 2, 2, 6, QImage::Format_BGR888, out));
    EXPECT_EQ(out.size(), QSize(1, 2));
}

// LatestFrame is the frame a paint would draw. The test checks that a copy of it survives
// StopPreview and the destruction of the whole pipeline, and that writing to a further copy leaves
// it alone.
TEST_F(VideoCaptureTest, PaintedFrameOutlivesTheControlAndWritesGoToACopy) {
    const QRgb colour = qRgb(30, 160, 90);
    SetFakeCameraColour("Cam", colour);
    QImage painted;
    {
        Recorder recorder; // outlives the control, whose destructor still fires events
        auto capture = std::make_unique<TVideoCapture>();
        recorder.Attach(*capture);
        TGraphConfig config = PreviewConfig("Cam");
        // The first ApplyConfig builds the graph so the capabilities can be looked up; the second
        // applies the BGR 161 x 121 format found that way.
        capture->ApplyConfig(&config);
        config.VideoFormat = Capability(*capture, "BGR", 161, 121);
        capture->ApplyConfig(&config);
        ASSERT_TRUE(WaitFor([&] { return !capture->LatestFrame().isNull(); }));
        painted = capture->LatestFrame();
        EXPECT_EQ(painted.size(), QSize(161, 121));
        capture->StopPreview();
        // Stopping the preview drops the control's own reference to the latest frame.
        EXPECT_TRUE(capture->LatestFrame().isNull());
        capture.reset(); // the pipeline is gone; the frame the paint holds is not
    }
    EXPECT_EQ(painted.pixel(0, 0), colour);
    EXPECT_EQ(painted.pixel(160, 120), colour);
    QImage written = painted; // writing detaches into memory of its own
    written.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(painted.pixel(0, 0), colour);
    // Resets the fake camera's colour so later tests see its default picture.
    SetFakeCameraColour("Cam", std::nullopt);
}

// Checks the defaults of a new control and a new TGraphConfig. It also checks that ReadConfig
// overwrites the config's file names and device with the control's values, which are empty on a
// new control.
TEST_F(VideoCaptureTest, NewControlAndNewConfigHaveTheirInitialValues) {
    TVideoCapture capture;
    EXPECT_TRUE(capture.WantBitmaps && capture.WantAudio && capture.WantPreview &&
                capture.WantCapture);
    EXPECT_EQ(capture.BitmapPixelFormat, TPixelFormat::pf24bit);
    EXPECT_EQ(capture.PreallocFileSize, 1u);
    EXPECT_FALSE(capture.GrabFrame()); // nothing runs

    TGraphConfig config;
    EXPECT_EQ(config.CaptureFileName, "capture.avi");
    EXPECT_EQ(config.TempCaptureFileName, "captemp.avi");
    EXPECT_EQ(config.DVResolution, TDVResolution::dvrFull);
    capture.ReadConfig(&config);
    EXPECT_EQ(config.CaptureFileName, "");
    EXPECT_EQ(config.TempCaptureFileName, "");
    EXPECT_EQ(config.VideoDevice, "");
    capture.CaptureFileName = "own.avi";
    config.WantCapture = false;
    // With WantCapture false, ApplyConfig keeps the control's own CaptureFileName instead of
    // taking the config's empty one.
    capture.ApplyConfig(&config);
    EXPECT_EQ(capture.CaptureFileName, "own.avi");
}

// A device that does not exist gives one error prompt with code 0 in its text. No preview starts,
// and only ChangeDevice and then ChangeCompressor fire, with no StartPreview.
TEST_F(VideoCaptureTest, MissingDeviceGivesCodeZeroAndBothEventsFire) {
    Recorder recorder; // outlives the control, whose destructor still fires events
    TVideoCapture capture;
    PreviewWith(recorder, capture, "Gone Camera");
    EXPECT_EQ(prompts.Texts(), QStringList{NoDeviceText});
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown[0].caption, "DirectShow - Capture");
    EXPECT_EQ(prompts.shown[0].icon, MessageIcon::Error);
    EXPECT_FALSE(capture.Previewing());
    EXPECT_EQ(recorder.events, (QStringList{"ChangeDevice", "ChangeCompressor"}));
}

// For each bitmap pixel format the test grabs one frame of a solid fake picture and compares every
// pixel. pfCustom and pfDevice are expected to fall back to 24-bit BGR888.
TEST_F(VideoCaptureTest, GrabbedSolidFrameHasExactPixelsInEachSupportedFormat) {
    const QRgb colour = qRgb(0xC0, 0x40, 0x80); // exact in 5-6-5 and 5-5-5 as well
    SetFakeCameraColour("Cam", colour);
    struct Case {
        TPixelFormat pixelFormat;
        QImage::Format expected;
    };
    const Case cases[] = {{TPixelFormat::pf24bit, QImage::Format_BGR888},
                          {TPixelFormat::pf32bit, QImage::Format_RGB32},
                          {TPixelFormat::pf16bit, QImage::Format_RGB16},
                          {TPixelFormat::pf15bit, QImage::Format_RGB555},
                          {TPixelFormat::pfCustom, QImage::Format_BGR888},
                          {TPixelFormat::pfDevice, QImage::Format_BGR888}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.pixelFormat));
        Recorder recorder; // outlives the control, whose destructor still fires events
        TVideoCapture capture;
        recorder.Attach(capture);
        TGraphConfig config = PreviewConfig("Cam");
        config.BitmapPixelFormat = c.pixelFormat;
        capture.ApplyConfig(&config); // builds the graph once to learn the formats
        config.VideoFormat = Capability(capture, "BGR", 161, 121);
        // Fails here if the capability search came back default-constructed, and makes sure the
        // source format is 24-bit for every case.
        ASSERT_EQ(config.VideoFormat.BitCount, 24);
        capture.ApplyConfig(&config);
        ASSERT_TRUE(capture.Previewing());
        ASSERT_TRUE(capture.GrabFrame());
        ASSERT_TRUE(WaitFor([&] { return !recorder.bitmaps.empty(); }));
        const QImage& bitmap = recorder.bitmaps.front();
        EXPECT_EQ(bitmap.format(), c.expected);
        ASSERT_EQ(bitmap.size(), QSize(161, 121));
        // The expected value is a 1 x 1 image of the same format filled with the colour, so any
        // rounding the format does applies equally to both sides of the comparison.
        QImage expected(1, 1, c.expected);
        expected.fill(QColor(colour));
        int wrong = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                wrong += bitmap.pixel(x, y) != expected.pixel(0, 0);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join('|').toStdString();
    // Resets the colour so other tests see the camera's default picture.
    SetFakeCameraColour("Cam", std::nullopt);
}

// The 1-, 4- and 8-bit formats give the wrong-depth prompt, yet the preview still runs. GrabFrame
// is refused, and at least two rendered frames go by without any bitmap.
TEST_F(VideoCaptureTest, PaletteFormatsGiveTheMessageAndPreviewWithoutGrabber) {
    for (auto pixelFormat : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        prompts.shown.clear();
        Recorder recorder; // outlives the control, whose destructor still fires events
        TVideoCapture capture;
        recorder.Attach(capture);
        TGraphConfig config = PreviewConfig("Cam");
        config.BitmapPixelFormat = pixelFormat;
        capture.ApplyConfig(&config);
        EXPECT_EQ(prompts.Texts(), QStringList{WrongDepthText});
        EXPECT_TRUE(capture.Previewing());
        EXPECT_FALSE(capture.GrabFrame());
        EXPECT_TRUE(WaitFor([&] { return recorder.rendered >= 2; }));
        EXPECT_TRUE(recorder.bitmaps.empty());
    }
}

// "Cam (2)" previews at 640 x 480. Each GrabFrame issued after the previous bitmap arrived yields
// exactly one new bitmap.
TEST_F(VideoCaptureTest, GrabRequestsInARowEachGetTheirOwnFrame) {
    Recorder recorder; // outlives the control, whose destructor still fires events
    TVideoCapture capture;
    PreviewWith(recorder, capture, "Cam (2)");
    ASSERT_TRUE(capture.Previewing());
    for (size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(capture.GrabFrame());
        ASSERT_TRUE(WaitFor([&] { return recorder.bitmaps.size() == n; }));
        EXPECT_EQ(recorder.bitmaps.back().size(), QSize(640, 480));
    }
    // Requests do not queue: two before the next frame give one bitmap.
    recorder.bitmaps.clear();
    ASSERT_TRUE(capture.GrabFrame());
    ASSERT_TRUE(capture.GrabFrame());
    // Four more rendered frames give any queued second request time to deliver; only one bitmap
    // may arrive.
    const int rendered = recorder.rendered;
    ASSERT_TRUE(WaitFor([&] { return recorder.rendered >= rendered + 4; }));
    EXPECT_EQ(recorder.bitmaps.size(), 1u);

    // Not previewing: the request is refused and a pending one cleared. A frame that served
    // it before the stop is delivered still; none may follow once the preview runs again.
    ASSERT_TRUE(capture.GrabFrame());
    capture.StopPreview();
    EXPECT_FALSE(capture.GrabFrame());
    // Delivers any bitmap already posted before StopPreview, so delivered counts it and the later
    // check only catches frames after the restart.
    QCoreApplication::sendPostedEvents();
    const size_t delivered = recorder.bitmaps.size();
    ASSERT_TRUE(capture.StartPreview());
    const int restarted = recorder.rendered;
    ASSERT_TRUE(WaitFor([&] { return recorder.rendered >= restarted + 4; }));
    EXPECT_EQ(recorder.bitmaps.size(), delivered);
    // At least 8 frames in all shows that rendering really ran again after the restart.
    EXPECT_GE(recorder.rendered, 8);
}

// The receiver keeps the delivered bitmaps as shallow copies. Every grabbed frame must then land
// in memory distinct from every bitmap still held, so no kept frame is overwritten by a later one.
TEST_F(VideoCaptureTest, FramesAReceiverKeepsWithoutCopyingAreNeverWrittenOver) {
    std::vector<QImage> kept; // shallow: the receiver holds the delivered bitmap itself
    TVideoCapture capture;
    capture.OnBitmapGrabbed = [&](const TCapturedBitmap& bitmap) { kept.push_back(bitmap); };
    TGraphConfig config = PreviewConfig("Cam");
    capture.ApplyConfig(&config);
    ASSERT_TRUE(capture.Previewing());
    auto grab = [&] {
        const size_t before = kept.size();
        ASSERT_TRUE(capture.GrabFrame());
        ASSERT_TRUE(WaitFor([&] { return kept.size() == before + 1; }));
    };
    for (int i = 0; i < 4; ++i)
        grab();
    for (size_t a = 0; a < kept.size(); ++a)
        for (size_t b = a + 1; b < kept.size(); ++b)
            EXPECT_NE(kept[a].constBits(), kept[b].constBits()) << a << " " << b;
    // Only the newest still held: the next frame goes elsewhere, and again after that.
    kept.erase(kept.begin(), kept.end() - 1);
    // With only the newest bitmap kept, each of the next two frames still goes to new memory, and
    // all three held pointers must differ.
    grab();
    grab();
    EXPECT_NE(kept[0].constBits(), kept[1].constBits());
    EXPECT_NE(kept[1].constBits(), kept[2].constBits());
    EXPECT_NE(kept[0].constBits(), kept[2].constBits());
    // Clears the handler before kept is destroyed, because the lambda captures kept by reference.
    capture.OnBitmapGrabbed = nullptr;
}

// The fake "Cam" offers 10 capabilities; the 16-bit YUY2 320 x 240 one allows 10 to 30 frames per
// second.
TEST_F(VideoCaptureTest, FormatChangeIsAppliedAndReadBack) {
    Recorder recorder; // outlives the control, whose destructor still fires events
    TVideoCapture capture;
    PreviewWith(recorder, capture, "Cam");
    ASSERT_TRUE(capture.Previewing());
    EXPECT_EQ(capture.VideoCapabilityCount(), 10);
    const TVideoFormatInfo small = Capability(capture, "YUY2", 320, 240);
    ASSERT_EQ(small.BitCount, 16);
    EXPECT_EQ(small.MaxFrameRate, 30);
    EXPECT_EQ(small.MinFrameRate, 10);

    // A new format tears the graph down and fires ChangeVCapMode once; the caller's StartPreview
    // builds it again with that format.
    EXPECT_TRUE(capture.SetVideoFormat(small));
    EXPECT_FALSE(capture.GraphBuilt()); // torn down, for the caller to build again
    EXPECT_EQ(recorder.events.count("ChangeVCapMode"), 1);
    ASSERT_TRUE(capture.StartPreview());
    EXPECT_TRUE(SameVideoFormat(capture.GetVideoFormat(), small));
    ASSERT_TRUE(capture.GrabFrame());
    ASSERT_TRUE(WaitFor([&] { return !recorder.bitmaps.empty(); }));
    EXPECT_EQ(recorder.bitmaps.front().size(), QSize(320, 240));

    // The current format again: true without touching the graph; an unknown one: false.
    EXPECT_TRUE(capture.SetVideoFormat(small));
    EXPECT_TRUE(capture.Previewing());
    TVideoFormatInfo odd = small;
    odd.Width = 333;
    // Width 333 is not among the capabilities, so it is refused and the running preview is left as
    // it was.
    EXPECT_FALSE(capture.SetVideoFormat(odd));
    EXPECT_TRUE(capture.Previewing());

    // The format travels through the saved configuration to a new control.
    TGraphConfig saved;
    // ReadConfig stores the device and format, and ApplyConfig on a fresh control rebuilds the
    // preview at 320 x 240 from them.
    capture.ReadConfig(&saved);
    EXPECT_EQ(saved.VideoDevice, "Cam");
    EXPECT_EQ(saved.VideoFormat.Width, 320);
    Recorder nextRecorder; // outlives the control, whose destructor still fires events
    TVideoCapture next;
    nextRecorder.Attach(next);
    next.ApplyConfig(&saved);
    ASSERT_TRUE(next.Previewing());
    ASSERT_TRUE(next.GrabFrame());
    ASSERT_TRUE(WaitFor([&] { return !nextRecorder.bitmaps.empty(); }));
    EXPECT_EQ(nextRecorder.bitmaps.front().size(), QSize(320, 240));
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join('|').toStdString();
}

// A rate of 15 is among the camera's rates and is applied without a prompt. A rate of 25 is not
// among them: on the next build it gives two prompts, the first with its code. The control then
// keeps 15 as its rate, so two more rebuilds add no prompts.
TEST_F(VideoCaptureTest, FrameRateOnlyWhenTheDeviceOffersIt) {
    TVideoCapture capture;
    TGraphConfig config = PreviewConfig("Cam");
    capture.UseFrameRate = true;
    capture.SetFrameRate(15);
    capture.ApplyConfig(&config);
    EXPECT_TRUE(capture.Previewing());
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join('|').toStdString();
    capture.SetFrameRate(25); // not among 10, 15 and 30
    // TearDownGraph then StartPreview forces a fresh build, which is where the frame rate is
    // applied.
    capture.TearDownGraph();
    ASSERT_TRUE(capture.StartPreview());
    // First the refused rate with its code, then that the capture has no rate of its own.
    EXPECT_EQ(prompts.Texts(), QStringList({"80040206: can't set preview frame rate!",
                                            "Cannot set frame rate for capture!"}));
    EXPECT_EQ(prompts.shown[0].caption, "DirectShow - Capture");
    // Said once: the rate that ran stays, and the next builds (a dialog's Cancel, Maximize,
    // Restore Size) do not ask for the refused one again.
    EXPECT_EQ(capture.FrameRate(), 15);
    // The running rate is polled because it is only reported once the rebuilt preview is running.
    EXPECT_TRUE(WaitFor([&] { return capture.RunningFrameRate() == 15; }));
    for (int i = 0; i < 2; ++i) {
        capture.TearDownGraph();
        ASSERT_TRUE(capture.StartPreview());
    }
    EXPECT_EQ(prompts.shown.size(), 2u) << prompts.Texts().join('|').toStdString();
    EXPECT_TRUE(WaitFor([&] { return capture.RunningFrameRate() == 15; }));

    // The camera's own rates are listed with each format.
    EXPECT_EQ(capture.GetVideoCapability(0).FrameRates, (std::vector<double>{10, 15, 30}));
}

// With capture wanted and no file name, the build stops with a prompt and no graph is built. With
// a file name, the existing file is deleted during the build.
TEST_F(VideoCaptureTest, CaptureFileIsRequiredAndDeletedAtEveryBuild) {
    QTemporaryDir dir;
    const QString file = dir.filePath("old.avi");
    TVideoCapture capture;
    TGraphConfig config = PreviewConfig("Cam");
    config.WantCapture = true;
    config.CaptureFileName = "";
    capture.CaptureFileName = "";
    capture.ApplyConfig(&config);
    EXPECT_EQ(prompts.Texts(), QStringList{"Capture filename required!"});
    EXPECT_FALSE(capture.GraphBuilt());

    // An empty file is created first, so its absence after the build shows that the build removed
    // it.
    QFile(file).open(QIODevice::WriteOnly);
    config.CaptureFileName = file;
    capture.ApplyConfig(&config);
    EXPECT_TRUE(capture.Previewing());
    EXPECT_FALSE(QFile::exists(file));
}

// A single failure of the source fires DeviceLost, and then the control stops and restarts the
// preview without a prompt. Frames and grabs work again afterwards.
TEST_F(VideoCaptureTest, FailingSourceRaisesDeviceLostAndRecovers) {
    Recorder recorder; // outlives the control, whose destructor still fires events
    TVideoCapture capture;
    PreviewWith(recorder, capture, "Cam");
    ASSERT_TRUE(WaitFor([&] { return recorder.rendered > 0; }));
    recorder.events.clear();

    SetFakeCameraFault("Cam", FakeCameraFault::FailOnce);
    ASSERT_TRUE(WaitFor([&] { return recorder.events.size() >= 3; }));
    EXPECT_EQ(recorder.events, (QStringList{"DeviceLost", "StopPreview", "StartPreview"}));
    const int rendered = recorder.rendered;
    // Three more rendered frames show that the restarted preview really delivers.
    EXPECT_TRUE(WaitFor([&] { return recorder.rendered >= rendered + 3; }));
    EXPECT_TRUE(capture.Previewing());
    ASSERT_TRUE(capture.GrabFrame());
    EXPECT_TRUE(WaitFor([&] { return !recorder.bitmaps.empty(); }));
    EXPECT_TRUE(prompts.shown.empty());
}

// An unplugged camera makes the automatic restart fail before its first frame. That ends with one
// prompt and a stopped preview rather than a loop of restarts.
TEST_F(VideoCaptureTest, UnpluggedCameraStopsThePreviewWithoutAHang) {
    Recorder recorder; // outlives the control, whose destructor still fires events
    TVideoCapture capture;
    PreviewWith(recorder, capture, "Cam");
    ASSERT_TRUE(WaitFor([&] { return recorder.rendered > 0; }));
    recorder.events.clear();

    SetFakeCameraFault("Cam", FakeCameraFault::Unplugged);
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    // The fault is cleared right away so that the manual StartPreview at the end can succeed; the
    // control must not restart on its own in the meantime.
    SetFakeCameraFault("Cam", FakeCameraFault::None);
    EXPECT_EQ(prompts.Texts(), QStringList{CameraProblemText});
    EXPECT_FALSE(capture.Previewing());
    // The restart that fails before a frame is the same failure, not a second loss.
    EXPECT_EQ(recorder.events,
              (QStringList{"DeviceLost", "StopPreview", "StartPreview", "StopPreview"}));
    // Nothing further happens on its own; the user starts it again once it is back.
    QCoreApplication::processEvents();
    // Still 4 events after processing pending events: no retry was scheduled.
    EXPECT_EQ(recorder.events.size(), 4);
    ASSERT_TRUE(capture.StartPreview());
    const int rendered = recorder.rendered;
    EXPECT_TRUE(WaitFor([&] { return recorder.rendered >= rendered + 2; }));
}

// Counts the entries of a folder, including system entries; the test uses it on the /proc folders
// of its own process.
int CountEntries(const char* folder) {
    return int(
        QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Creates and destroys previews over and over while frames flow and a grab is pending. It then
// checks that threads and open file descriptors do not build up.
TEST_F(VideoCaptureTest, ManyRunsFreedWhileFramesFlowLeaveNothingBehind) {
    auto cycle = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Recorder recorder;
            auto capture = std::make_unique<TVideoCapture>();
            recorder.Attach(*capture);
            // Odd runs use "Cam" and even ones "Cam (2)"; runs 0, 3, 6 and so on also stop and
            // restart the preview.
            TGraphConfig config = PreviewConfig(i % 2 ? "Cam" : "Cam (2)");
            capture->ApplyConfig(&config);
            ASSERT_TRUE(capture->Previewing());
            capture->GrabFrame();
            ASSERT_TRUE(WaitFor([&] { return recorder.rendered >= 2; }));
            if (i % 3 == 0) {
                capture->StopPreview();
                ASSERT_TRUE(capture->StartPreview());
            }
            capture->GrabFrame();
            // Destroys the control with frames still arriving and a grab still pending.
            capture.reset(); // while frames flow and a request is pending
            QCoreApplication::processEvents();
        }
    };
    // Three warm-up runs come before the baseline, so one-time threads and files are not counted
    // as growth.
    cycle(3);
    const int threads = CountEntries("/proc/self/task");
    const int files = CountEntries("/proc/self/fd");
    cycle(40);
    QCoreApplication::processEvents();
    // 40 more runs may leave at most 3 extra threads and no extra file descriptors.
    EXPECT_LE(CountEntries("/proc/self/task"), threads + 3);
    EXPECT_LE(CountEntries("/proc/self/fd"), files);
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Texts().join('|').toStdString();
}

} // namespace

namespace {

// "Cam" here offers only the format dialog: the dialog mask holds that single bit, and
// ShowDeviceDialog refuses every other kind, including -1.
TEST_F(VideoCaptureTest, OnlyTheFormatDialogIsOfferedForACameraWithoutDeviceNode) {
    Recorder recorder;
    TVideoCapture capture;
    recorder.Attach(capture);
    TGraphConfig config = PreviewConfig("Cam");
    capture.ApplyConfig(&config);
    EXPECT_EQ(capture.AvailableDialogs(), 1u << VideoFormatSettingsDialog);
    EXPECT_EQ(DeviceDialogName(VideoFormatSettingsDialog), "Video Format Settings");
    EXPECT_EQ(DeviceDialogName(VideoSourceSettingsDialog), "Video Source Settings");
    for (int kind : {0, 3, 4, 7, 8, 13, 14, -1})
        EXPECT_FALSE(capture.ShowDeviceDialog(kind)) << kind;

    // The format dialog gets the capabilities and the current one; its choice is applied
    // and the preview runs again.
    int shownCurrent = -2;
    capture.ShowFormatSettingsDialog = [&](const std::vector<TVideoFormatInfo>& capabilities,
                                           int current) -> std::optional<int> {
        shownCurrent = current;
        for (int i = 0; i < int(capabilities.size()); ++i)
            if (capabilities[size_t(i)].SubType == "BGR" && capabilities[size_t(i)].Width == 320)
                return i;
        return std::nullopt;
    };
    // The chosen format is applied and the preview runs again, so the next grab is 320 x 240 BGR.
    EXPECT_TRUE(capture.ShowDeviceDialog(VideoFormatSettingsDialog));
    EXPECT_EQ(shownCurrent, 0);
    ASSERT_TRUE(capture.Previewing());
    ASSERT_TRUE(capture.GrabFrame());
    ASSERT_TRUE(WaitFor([&] { return !recorder.bitmaps.empty(); }));
    EXPECT_EQ(recorder.bitmaps.front().size(), QSize(320, 240));
    EXPECT_EQ(capture.GetVideoFormat().SubType, "BGR");
}

// An empty path and a missing node both give an empty control list, and setting a control on a
// missing node returns false.
TEST(V4l2ControlsTest, MissingNodeGivesNoControls) {
    EXPECT_TRUE(ReadV4l2Controls("").empty());
    EXPECT_TRUE(ReadV4l2Controls("/nonexistent/video9").empty());
    EXPECT_FALSE(SetV4l2Control("/nonexistent/video9", 0x00980900, 1));
}

} // namespace
