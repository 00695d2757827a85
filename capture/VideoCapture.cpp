/*
 * Drives a camera through a GStreamer pipeline. InitCaptureFilters creates the pipeline and the
 * device's source element and reads the device's capabilities; BuildGraph links a caps filter, an
 * optional JPEG decoder and a tee, and when WantPreview adds a preview branch behind the tee that
 * ends in an app sink; StartPreviewRun sets the pipeline playing. On the streaming thread
 * OnNewSample keeps the newest sample for LatestFrame and, when GrabFrame has armed wantFrame,
 * copies one frame into one of two reused bitmaps, and both results reach the GUI thread only as
 * queued calls. Bus errors are tagged with the run current when they are posted, and WMGraphNotify
 * handles one device loss per run by stopping the preview and starting it again. TearDownGraph
 * removes the branch but keeps the source, while ReleaseFilters drops the whole pipeline, so
 * changing the format needs a teardown and a rebuild before the preview can start again.
 */
#include "capture/VideoCapture.h"

#include "capture/CaptureDeviceImpl.h"
#include "capture/CapturedFrame.h"
#include "capture/GraphConfig.h"
#include "capture/V4l2Controls.h"
#include "platform/Prompts.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace gstsupport;

namespace {

// How long a state change may take before it counts as failed.
constexpr GstClockTime StateChangeBound = 5 * GST_SECOND;

// In these texts, CaptureErrorText replaces "%x" with the error code in lower-case hexadecimal;
// texts without "%x" ignore the code.
const char* const ErrNoVideoFilter = "Error %x.\r\nCan't create video capture filter - propably "
                                     "you havn't video capture device!";
const char* const ErrInitGraph = "Can't init graph. Probably DirectShow is not installed!";
const char* const ErrCameraProblem = "Problem with camera! Maybe not connected?";
const char* const ErrNoStreamConfig = "Error %x: Can't find VCapture:IAMStreamConfig!";
const char* const ErrNoAudioFilter = "Can't create audio capture filter!";
const char* const ErrCaptureFileName = "Capture filename required!";
const char* const ErrAddTee = "Can't add SmartTee";
const char* const ErrRenderPreview = "Can't render preview stream!";
const char* const ErrInstallGrabber =
    "Can't install SampleGrabber. Probably wrong color depth used?";
const char* const ErrPreviewFrameRate = "%x: can't set preview frame rate!";
const char* const ErrFrameRate = "Cannot set frame rate for capture!";
const char* const ErrStopPreview = "Error %x: Cannot stop preview graph!";

// Shows the error box first and then throws an exception carrying the same formatted text, so
// callers that catch EVideoCaptureError only have to clean up, because the user has already been
// told.
[[noreturn]] void RaiseCaptureError(const QString& text, unsigned code = 0) {
    ShowCaptureError(text, code);
    throw EVideoCaptureError(CaptureErrorText(text, code));
}

// The grabber's pixel formats by BitmapPixelFormat; empty for the formats a bitmap cannot
// take from this platform (the palette formats).
const char* GrabberFormats(TPixelFormat format) {
    // pfDevice leaves the choice to negotiation among the four packed formats, and pfCustom is
    // grabbed like pf24bit; any other value gets nullptr, which BuildGraph reports as a grabber
    // that cannot be installed.
    switch (format) {
    case TPixelFormat::pfDevice:
        return "{ BGR, BGRx, RGB16, RGB15 }";
    case TPixelFormat::pf15bit:
        return "RGB15";
    case TPixelFormat::pf16bit:
        return "RGB16";
    case TPixelFormat::pf24bit:
    case TPixelFormat::pfCustom:
        return "BGR";
    case TPixelFormat::pf32bit:
        return "BGRx";
    default:
        return nullptr;
    }
}

// Maps only the four formats that GrabberFormats can ask for; any other format gives
// Format_Invalid, which makes the row copy or the view fail instead of misreading the pixels.
QImage::Format BitmapFormatOf(GstVideoFormat format) {
    switch (format) {
    case GST_VIDEO_FORMAT_BGR:
        return QImage::Format_BGR888;
    case GST_VIDEO_FORMAT_BGRx:
        return QImage::Format_RGB32;
    case GST_VIDEO_FORMAT_RGB16:
        return QImage::Format_RGB16;
    case GST_VIDEO_FORMAT_RGB15:
        return QImage::Format_RGB555;
    default:
        return QImage::Format_Invalid;
    }
}

// Where the sample's pixels are: format, first row and stride, from the caps and (when the
// buffer has one) its video meta.
struct SampleLayout {
    QImage::Format format = QImage::Format_Invalid;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    size_t offset = 0;
};

// Fails on a sample without caps or buffer, or with caps that are not video; it does not fail for
// an unmappable format, which only shows up later as Format_Invalid.
bool LayoutOf(GstSample* sample, SampleLayout& layout) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return false;
    layout.format = BitmapFormatOf(GST_VIDEO_INFO_FORMAT(&info));
    layout.width = GST_VIDEO_INFO_WIDTH(&info);
    layout.height = GST_VIDEO_INFO_HEIGHT(&info);
    layout.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    layout.offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    // A buffer's video meta describes its real padding, which can differ from the stride and
    // offset that the caps imply, so when a meta is present it overrides them.
    if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) {
        layout.stride = meta->stride[0];
        layout.offset = meta->offset[0];
    }
    return true;
}

// One copy of the sample's rows into a bitmap, with the buffer's own stride; 32-bit rows
// become a 24-bit bitmap when to24Bit.
bool SampleToBitmap(GstSample* sample, QImage& out, bool to24Bit) {
    SampleLayout layout;
    if (!LayoutOf(sample, layout))
        return false;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    bool copied = false;
    // The 24-bit repack applies only to BGRx frames (Format_RGB32); any other format, and any
    // frame when to24Bit is false, is copied as it is. An offset past the mapped size leaves
    // copied false.
    if (layout.offset <= map.size && to24Bit && layout.format == QImage::Format_RGB32)
        copied = CopyFrameRowsTo24Bit(map.data + layout.offset, map.size - layout.offset,
                                      layout.width, layout.height, layout.stride, out);
    else if (layout.offset <= map.size)
        copied = CopyFrameRows(map.data + layout.offset, map.size - layout.offset, layout.width,
                               layout.height, layout.stride, layout.format, out);
    gst_buffer_unmap(buffer, &map);
    return copied;
}

// A sample mapped for as long as a bitmap over its memory lives.
struct MappedSample {
    SamplePtr sample;
    GstMapInfo map;
};

// This is the cleanup of the QImage built in SampleView: it unmaps the buffer it mapped and drops
// the sample reference held in MappedSample.
void UnmapSample(void* data) {
    auto* mapped = static_cast<MappedSample*>(data);
    gst_buffer_unmap(gst_sample_get_buffer(mapped->sample.get()), &mapped->map);
    delete mapped;
}

// A read-only bitmap over the sample's own memory, without a copy: a paint only reads it.
// The sample stays mapped and referenced until the bitmap and its copies are gone.
QImage SampleView(GstSample* sample) {
    SampleLayout layout;
    if (!LayoutOf(sample, layout))
        return {};
    auto mapped = std::make_unique<MappedSample>();
    // Takes a reference of its own, so the caller's sample may be released while the view still
    // points into its memory.
    mapped->sample.reset(gst_sample_ref(sample));
    // If the map fails, the unique_ptr frees the MappedSample and its reference on return, and
    // there is nothing to unmap.
    if (!gst_buffer_map(gst_sample_get_buffer(sample), &mapped->map, GST_MAP_READ))
        return {};
    const GstMapInfo& map = mapped->map;
    // The rows must fit in the bytes after the offset before a QImage is laid over them, because
    // the view reads straight from the mapped memory without a bounded copy.
    if (layout.offset > map.size || !FrameRowsFit(map.size - layout.offset, layout.width,
                                                  layout.height, layout.stride, layout.format)) {
        UnmapSample(mapped.release());
        return {};
    }
    const uchar* first = map.data + layout.offset;
    QImage view(first, layout.width, layout.height, qsizetype(layout.stride), layout.format,
                &UnmapSample, mapped.get());
    if (view.isNull()) {
        UnmapSample(mapped.release()); // a null bitmap never calls its cleanup
        return {};
    }
    mapped.release(); // the bitmap's cleanup owns it now
    return view;
}

// Works out bits per pixel from the size of a 16x16 frame: BGRx takes 1024 bytes, 1024*8/256 = 32;
// planar I420 takes 256+64+64 = 384 bytes, giving 12. MJPG is counted as 24, and an unknown name
// gives 0.
int BitCountOf(const QString& subType) {
    if (subType == QLatin1String("MJPG"))
        return 24;
    const GstVideoFormat format = gst_video_format_from_string(subType.toUtf8().constData());
    GstVideoInfo info;
    if (format == GST_VIDEO_FORMAT_UNKNOWN || !gst_video_info_set_format(&info, format, 16, 16))
        return 0;
    return int(GST_VIDEO_INFO_SIZE(&info) * 8 / 256);
}

// The lowest and highest rate of a framerate field, and its rates when it lists them.
void RatesOf(const GValue* value, double& low, double& high, std::vector<double>& listed) {
    low = high = 0;
    listed.clear();
    auto take = [&](const GValue* v) {
        // Fractions with a zero denominator and non-positive rates are skipped, so low and high
        // stay 0 when no usable rate is found.
        if (!GST_VALUE_HOLDS_FRACTION(v) || gst_value_get_fraction_denominator(v) == 0)
            return;
        const double rate =
            double(gst_value_get_fraction_numerator(v)) / gst_value_get_fraction_denominator(v);
        if (rate <= 0)
            return;
        // low starts as 0, which stands for "none yet", so the first rate taken sets it instead of
        // min(0, rate) keeping it at 0.
        low = low == 0 ? rate : std::min(low, rate);
        high = std::max(high, rate);
        if (!GST_VALUE_HOLDS_FRACTION_RANGE(value))
            listed.push_back(rate);
    };
    if (!value)
        return;
    if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            take(gst_value_list_get_value(value, i));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        take(gst_value_get_fraction_range_min(value));
        take(gst_value_get_fraction_range_max(value));
    } else {
        take(value);
    }
    // Sorting and then removing duplicates gives each listed rate once, in ascending order.
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
}

// The rate of a fixed framerate field; 0 when there is none.
double FixedRateOf(const GstStructure* s) {
    // Only a single fraction counts; a list or range means the caps are not fixed yet, and 0 is
    // returned.
    const GValue* value = s ? gst_structure_get_value(s, "framerate") : nullptr;
    if (!value || !GST_VALUE_HOLDS_FRACTION(value))
        return 0;
    double low = 0, high = 0;
    std::vector<double> listed;
    RatesOf(value, low, high, listed);
    return high;
}

// The device's formats, one capability per pixel format and size, in the device's order;
// FrameRate is the highest rate it offers there.
std::vector<TVideoFormatInfo> CapabilitiesOf(const GstCaps* caps) {
    std::vector<TVideoFormatInfo> capabilities;
    // Each caps structure with fixed width and height becomes one entry per pixel format it names.
    // A structure that lists three raw formats yields three capabilities of the same size and
    // rates; structures other than raw video or JPEG name no format and yield nothing.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        int width = 0, height = 0;
        if (!gst_structure_get_int(s, "width", &width) ||
            !gst_structure_get_int(s, "height", &height))
            continue; // a range of sizes is not a capability of its own
        QStringList subTypes;
        if (gst_structure_has_name(s, "image/jpeg")) {
            subTypes << QStringLiteral("MJPG");
        } else if (gst_structure_has_name(s, "video/x-raw")) {
            const GValue* formats = gst_structure_get_value(s, "format");
            if (formats && G_VALUE_HOLDS_STRING(formats))
                subTypes << FromUtf8(g_value_get_string(formats));
            else if (formats && GST_VALUE_HOLDS_LIST(formats))
                for (guint k = 0; k < gst_value_list_get_size(formats); ++k)
                    if (G_VALUE_HOLDS_STRING(gst_value_list_get_value(formats, k)))
                        subTypes << FromUtf8(
                            g_value_get_string(gst_value_list_get_value(formats, k)));
        }
        double low = 0, high = 0;
        std::vector<double> listed;
        RatesOf(gst_structure_get_value(s, "framerate"), low, high, listed);
        for (const QString& subType : subTypes) {
            TVideoFormatInfo info;
            info.MajorType = QStringLiteral("video");
            info.SubType = subType;
            // Absolute values are stored, so a negative dimension in the caps is recorded as its
            // size.
            info.Width = std::abs(width);
            info.Height = std::abs(height);
            info.BitCount = BitCountOf(subType);
            info.FrameRate = high;
            info.MinFrameRate = low;
            info.MaxFrameRate = high;
            info.FrameRates = listed;
            capabilities.push_back(info);
        }
    }
    return capabilities;
}

// The caps that hold the source to one format (and rate, when one is given).
GstCaps* CapsOf(const TVideoFormatInfo& format, double framesPerSecond) {
    // MJPG maps to image/jpeg and any other subtype to video/x-raw with that format string. Width
    // and height are always fixed, and the rate only when it is positive: 25 becomes the fraction
    // 25/1.
    GstStructure* s = nullptr;
    if (format.SubType == QLatin1String("MJPG"))
        s = gst_structure_new_empty("image/jpeg");
    else
        s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING,
                              format.SubType.toUtf8().constData(), nullptr);
    gst_structure_set(s, "width", G_TYPE_INT, format.Width, "height", G_TYPE_INT, format.Height,
                      nullptr);
    if (framesPerSecond > 0) {
        int numerator = 0, denominator = 1;
        gst_util_double_to_fraction(framesPerSecond, &numerator, &denominator);
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
    }
    return gst_caps_new_full(s, nullptr);
}

} // namespace

// Example: the text "Error %x: Can't find ..." with code 255 becomes "Error ff: Can't find ...";
// every occurrence of "%x" is replaced.
QString CaptureErrorText(const QString& text, unsigned code) {
    QString result = text;
    return result.replace(QLatin1String("%x"), QString::number(code, 16));
}

void ShowCaptureError(const QString& text, unsigned code) {
    AppPrompts().Message(QStringLiteral("DirectShow - Capture"), CaptureErrorText(text, code),
                         MessageIcon::Error);
}

// The pipeline and everything it shares between the GUI thread and GStreamer's streaming thread;
// its atomics and mutexes are the only state that the two callbacks below touch.
struct TVideoCapture::Engine {
    TVideoCapture* owner = nullptr;
    std::shared_ptr<CaptureDevice> videoMoniker, audioMoniker, videoCompressorMoniker,
        audioCompressorMoniker;
    QString videoFriendlyName, audioFriendlyName;

    ElementPtr pipeline;
    ElementPtr source;
    // The audio source is kept out of both branch and pipeline, so RemoveBranch and
    // ReleasePipeline leave it alone; ReleaseFilters resets it separately.
    ElementPtr audioSource;         // bound, but no branch of this program records sound
    // Owns the references of the elements Add created; reverse iteration over it stops and removes
    // the sink end first.
    std::vector<ElementPtr> branch; // everything downstream of the source, in link order
    ElementPtr sourceFormat;        // the caps filter holding the chosen format
    std::vector<TVideoFormatInfo> capabilities;
    std::optional<TVideoFormatInfo> chosenFormat;
    bool grabberInstalled = false;
    bool grabTo24Bit = false; // the preview's 32-bit frames are grabbed as 24-bit bitmaps

    // Shared with the streaming thread.
    std::atomic<bool> wantFrame{false};
    // Counted on the streaming thread for each sample pulled and reset at each start, so
    // WMGraphNotify can tell whether a restarted run ever delivered a frame.
    std::atomic<quint64> framesThisRun{0};
    // Raised before each start, and each bus error records the value current when it arrived, so
    // errors from a run that has already been stopped can be recognised as stale.
    std::atomic<quint64> run{0};
    // The run whose loss was handled (GUI thread): later errors of that run are the same
    // failure, also when they arrive while the loss is still being reported.
    quint64 lostRun = 0;
    std::mutex lock; // guards buffers and last
    // The copies of requested frames; buffers[last] is the newest. A copy that no receiver
    // holds any more takes the next frame in its memory, so a receiver may keep the last
    // frame without copying it and the streaming thread still writes into memory it has.
    std::array<QImage, 2> buffers;
    // The index into buffers of the newest copy; it is read and written only under lock.
    size_t last = 0;
    mutable std::mutex previewLock; // guards latest
    // The newest sample of the preview, replaced on each new sample and reset when the preview
    // stops or the pipeline goes.
    SamplePtr latest;
    std::mutex eventLock;        // guards events
    std::vector<quint64> events; // the run of each device loss not yet handled

    ~Engine() { ReleasePipeline(); }

    // The pipeline is set to NULL first, so streaming stops before the sync handler that points at
    // this engine is removed and before the element references are dropped.
    void ReleasePipeline() {
        if (!pipeline)
            return;
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        branch.clear();
        sourceFormat.reset();
        source.reset();
        pipeline.reset();
        std::lock_guard guard(previewLock);
        latest.reset();
    }

    // Runs on whichever thread posts the message. Each error is logged and its run recorded; only
    // the error that finds the list empty queues WMGraphNotify, which drains the list, so a burst
    // of errors costs one queued call.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* engine = static_cast<Engine*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* raw = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &raw, &debug);
            ErrorPtr error(raw);
            GCharPtr debugText(debug);
            qWarning("camera: %s (%s)", error ? error->message : "error",
                     debugText ? debugText.get() : "");
            // Whether the list was empty is checked under the same lock as the push, so exactly
            // one poster sees it empty between two drains by WMGraphNotify.
            bool first = false;
            {
                std::lock_guard guard(engine->eventLock);
                first = engine->events.empty();
                engine->events.push_back(engine->run.load());
            }
            if (first) {
                TVideoCapture* owner = engine->owner;
                QMetaObject::invokeMethod(
                    owner, [owner] { owner->WMGraphNotify(); }, Qt::QueuedConnection);
            }
        }
        // Nobody pops this bus: every message ends here, so none piles up. A handler that
        // drops a message owns it.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // Runs on the streaming thread for each sample. A pending grab request is consumed with
    // exchange, so two samples never both serve one request, and the newest sample is stored for
    // the paint in any case.
    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
        auto* engine = static_cast<Engine*>(data);
        SamplePtr sample(gst_app_sink_pull_sample(sink));
        if (!sample)
            return GST_FLOW_OK;
        engine->framesThisRun.fetch_add(1);
        TVideoCapture* owner = engine->owner;
        // Without an installed grabber the request stays set; GrabFrame does not arm it in that
        // case.
        if (engine->grabberInstalled && engine->wantFrame.exchange(false)) {
            QImage frame;
            bool copied = false;
            {
                std::lock_guard guard(engine->lock);
                // The other copy first: the newest may still be with a receiver.
                size_t slot = 1 - engine->last;
                // Example: when a receiver still holds buffers[last], that buffer is not detached,
                // so the other slot is written; when the receiver holds the older one instead and
                // buffers[last] is free, the newest buffer is reused in place.
                if (!engine->buffers[slot].isDetached() &&
                    engine->buffers[engine->last].isDetached())
                    slot = engine->last;
                // A failure while copying, such as an allocation error, must not escape into the
                // streaming thread, so it counts as a broken sample.
                try {
                    copied =
                        SampleToBitmap(sample.get(), engine->buffers[slot], engine->grabTo24Bit);
                } catch (...) {
                    copied = false;
                }
                if (copied) {
                    engine->last = slot;
                    frame = engine->buffers[slot];
                }
            }
            // The frame is a shallow copy made under the lock, so the GUI receives its own
            // reference and the streaming thread will not reuse that buffer while the reference
            // lives.
            if (copied)
                QMetaObject::invokeMethod(
                    owner, [owner, engine, frame] { owner->WMFrameGrabbed(engine, frame); },
                    Qt::QueuedConnection);
            else
                engine->wantFrame.store(true); // a broken sample: the next one serves the request
        }
        {
            std::lock_guard guard(engine->previewLock);
            engine->latest = std::move(sample);
        }
        // Posted for every sample, grabbed or not, so the owner can repaint from LatestFrame.
        QMetaObject::invokeMethod(
            owner, [owner] { owner->WMFrameRendered(); }, Qt::QueuedConnection);
        return GST_FLOW_OK;
    }

    // Creates and adds one element, recording it in branch for RemoveBranch; nullptr means
    // creation or adding failed, and callers turn that into a capture error.
    GstElement* Add(const char* factory, const char* name) {
        ElementPtr element = MakeElement(factory, name);
        if (!element || !gst_bin_add(GST_BIN(pipeline.get()), element.get()))
            return nullptr; // the bin holds a reference of its own
        branch.push_back(std::move(element));
        return branch.back().get();
    }

    // Stops and removes the elements downstream of the source in reverse link order, leaving the
    // source in the pipeline so BuildGraph can link a new branch to it.
    void RemoveBranch() {
        for (auto it = branch.rbegin(); it != branch.rend(); ++it) {
            gst_element_set_state(it->get(), GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline.get()), it->get());
        }
        branch.clear();
        sourceFormat.reset();
        grabberInstalled = false;
    }

    // Reads the fixed caps now on the source's output pad; before negotiation, or without a
    // source, it returns an empty format whose Width is 0.
    TVideoFormatInfo NegotiatedFormat() const {
        if (!source)
            return {};
        ObjectPtr<GstPad> pad(gst_element_get_static_pad(source.get(), "src"));
        if (!pad)
            return {};
        CapsPtr caps(gst_pad_get_current_caps(pad.get()));
        if (!caps)
            return {};
        auto found = CapabilitiesOf(caps.get());
        return found.empty() ? TVideoFormatInfo{} : found.front();
    }
};

// GStreamer starts when a camera is first needed (the device lists, the graph), not with
// the preview window: its start reads the plugin registry.
TVideoCapture::TVideoCapture(QObject* parent) : QObject(parent), d_(std::make_unique<Engine>()) {
    d_->owner = this;
}

// Preview and capture stop before the graph goes, and the graph goes before the filters are
// released, each step relying on the one before having run.
TVideoCapture::~TVideoCapture() {
    StopPreview();
    StopCapture();
    TearDownGraph();
    ClearInterfaces();
    ClearDeviceLists();
}

void TVideoCapture::SetDVResolution(TDVResolution resolution) {
    dvResolution_ = resolution;
}

// A rate outside MinFrameRate to MaxFrameRate falls back to 25 frames per second instead of being
// clamped to the nearer bound.
void TVideoCapture::SetFrameRate(double framesPerSecond) {
    frameRate_ = (framesPerSecond >= MinFrameRate && framesPerSecond <= MaxFrameRate)
                     ? framesPerSecond
                     : 25.0;
}

void TVideoCapture::Fire(const TNotifyEvent& event) {
    if (event)
        event(*this);
}

// True when at least one video input device was found after refreshing the lists.
bool TVideoCapture::EnumerateDevices() {
    RefreshDeviceLists();
    return !VideoInputDevices().empty();
}

// Drops the pipeline, the source and the audio source, so the next preview has to go through
// InitCaptureFilters and BuildGraph again.
void TVideoCapture::ReleaseFilters() {
    d_->ReleasePipeline();
    d_->audioSource.reset();
    d_->capabilities.clear();
    graphBuilt_ = false;
    previewing_ = false;
    availableDialogs_ = 0;
}

void TVideoCapture::ClearInterfaces() {
    ReleaseFilters();
    d_->grabberInstalled = false;
    d_->wantFrame.store(false);
}

// Any earlier pipeline is released first. Errors raised through RaiseCaptureError abort and
// release everything; a device without formats or without an audio element only shows an error box
// and still returns true.
bool TVideoCapture::InitCaptureFilters() {
    EnsureGstInit();
    ReleaseFilters();
    Engine& e = *d_;
    try {
        unsigned code = 0;
        // Without a video device the code stays 0, so the message reads "Error 0.";
        // NoSourceElement marks a device whose element could not be created.
        if (e.videoMoniker) {
            e.videoFriendlyName =
                FromUtf8(GCharPtr(gst_device_get_display_name(e.videoMoniker->Device())).get());
            e.source = e.videoMoniker->CreateElement();
            if (!e.source)
                code = CaptureCode::NoSourceElement;
        }
        if (!e.source)
            RaiseCaptureError(QString::fromLatin1(ErrNoVideoFilter), code);
        e.pipeline = Adopt(gst_pipeline_new("quvar-capture"));
        if (!e.pipeline)
            RaiseCaptureError(QString::fromLatin1(ErrInitGraph));
        ObjectPtr<GstBus> bus(gst_element_get_bus(e.pipeline.get()));
        // Every bus message goes through OnBusMessage synchronously, on the posting thread;
        // ReleasePipeline removes this handler before the engine's pipeline goes.
        gst_bus_set_sync_handler(bus.get(), &Engine::OnBusMessage, &e, nullptr);
        // The bin takes a reference of its own; ours stays with the engine.
        if (!gst_bin_add(GST_BIN(e.pipeline.get()), e.source.get()))
            RaiseCaptureError(QString::fromLatin1(ErrCameraProblem));
        // This is reached only with a source, which exists only when videoMoniker was set, so the
        // device pointer is not null here.
        e.capabilities = CapabilitiesOf(e.videoMoniker->Caps().get());
        if (e.capabilities.empty())
            ShowCaptureError(QString::fromLatin1(ErrNoStreamConfig), CaptureCode::NoFormats);
        if (WantAudio && e.audioMoniker) {
            e.audioFriendlyName =
                FromUtf8(GCharPtr(gst_device_get_display_name(e.audioMoniker->Device())).get());
            e.audioSource = e.audioMoniker->CreateElement();
            if (!e.audioSource)
                ShowCaptureError(QString::fromLatin1(ErrNoAudioFilter));
        }
        return true;
    } catch (const EVideoCaptureError&) {
        ReleaseFilters();
        return false;
    }
}

// Needs a pipeline from InitCaptureFilters and returns true at once if the graph is already built.
// A failed step raises a capture error that tears the partial branch down.
bool TVideoCapture::BuildGraph() {
    Engine& e = *d_;
    if (!e.pipeline)
        return false;
    if (graphBuilt_)
        return true;
    if (!e.source || (WantAudio && !e.audioSource))
        return false;
    if (WantCapture) {
        const QString file = UseTempFile ? tempCaptureFileName_ : CaptureFileName;
        if (file.isEmpty()) {
            ShowCaptureError(QString::fromLatin1(ErrCaptureFileName));
            return false;
        }
        // No frames are ever written to it; a stale one from an earlier run goes.
        QFile::remove(file);
    }
    try {
        // Source, caps filter, optional JPEG decoder and tee are linked in that order; the caps
        // filter is what later holds the source to the chosen format and rate.
        GstElement* format = e.Add("capsfilter", "MyCapsFilter");
        GstElement* tee = e.Add("tee", "MySmartTee");
        if (!format || !tee || !gst_element_link(e.source.get(), format))
            RaiseCaptureError(QString::fromLatin1(ErrAddTee));
        // With allow-not-linked the tee does not fail the stream when no branch is linked behind
        // it, as when WantPreview is false.
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        GstElement* last = format;
        // An MJPG format delivers JPEG images, so a decoder is needed before the tee to get raw
        // frames for the preview.
        if (e.chosenFormat && e.chosenFormat->SubType == QLatin1String("MJPG")) {
            GstElement* decoder = e.Add("jpegdec", "MyJpegDecoder");
            if (!decoder || !gst_element_link(last, decoder))
                RaiseCaptureError(QString::fromLatin1(ErrAddTee));
            last = decoder;
        }
        if (!gst_element_link(last, tee))
            RaiseCaptureError(QString::fromLatin1(ErrAddTee));
        // The extra reference keeps the caps filter reachable as sourceFormat until RemoveBranch
        // or ReleasePipeline resets it.
        e.sourceFormat.reset(GST_ELEMENT(gst_object_ref(format)));

        if (WantPreview) {
            // The preview queue drops old frames, so a slow screen never stalls the camera.
            GstElement* queue = e.Add("queue", "MyPreviewQueue");
            GstElement* convert = e.Add("videoconvert", "MyConverter");
            GstElement* grabberFormat = e.Add("capsfilter", "MyGrabberFormat");
            GstElement* sink = e.Add("appsink", "MyBitmapGrabber");
            if (!queue || !convert || !grabberFormat || !sink)
                RaiseCaptureError(QString::fromLatin1(ErrRenderPreview));
            // Only the buffer count bounds the queue: at most two frames, with the oldest dropped
            // when it is full.
            g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                         guint64(0), nullptr);
            gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
            // Pixel values are measured: convert without dithering.
            gst_util_set_object_arg(G_OBJECT(convert), "dither", "none");
            // Converting a large frame on one core costs most of a frame interval of latency.
            g_object_set(convert, "n-threads", 0u, nullptr);
            // The preview runs in 32 bits even where bitmaps have 24: GStreamer converts
            // into 32 bits on its fast path and the paint copies the rows as they are, where
            // 24 bits cost both about a third more; a grabbed frame is packed into 24 bits.
            const char* wanted = WantBitmaps ? GrabberFormats(BitmapPixelFormat) : "BGRx";
            // Example: pf24bit gives "BGR", so the preview caps become BGRx and each grabbed frame
            // is repacked to 24 bits in SampleToBitmap; pf32bit gives "BGRx" and no repack.
            e.grabTo24Bit = wanted && std::strcmp(wanted, "BGR") == 0;
            const char* formats = e.grabTo24Bit ? "BGRx" : wanted;
            // A palette format has no grabber format: the preview still runs in BGRx, but
            // grabberInstalled is false, so GrabFrame never arms a request.
            if (!formats) {
                ShowCaptureError(QString::fromLatin1(ErrInstallGrabber));
                formats = "BGRx";
            }
            e.grabberInstalled = WantBitmaps && GrabberFormats(BitmapPixelFormat);
            CapsPtr caps(gst_caps_from_string(
                (QByteArray("video/x-raw, format=(string)") + formats).constData()));
            g_object_set(grabberFormat, "caps", caps.get(), nullptr);
            // The sink keeps only the newest frame and drops the rest without syncing to the
            // clock, so a slow callback never holds the camera back.
            g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE,
                         "enable-last-sample", FALSE, nullptr);
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = &Engine::OnNewSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &e, nullptr);
            if (!gst_element_link_many(tee, queue, convert, grabberFormat, sink, nullptr))
                RaiseCaptureError(QString::fromLatin1(ErrRenderPreview));
        }

        double rate = 0;
        // Example: when 60 is asked and the device offers only 30 for this format, both errors are
        // shown and frameRate_ falls back to the last rate that worked, or to 0 when that one is
        // refused too, leaving the rate to the camera.
        if (UseFrameRate && frameRate_ > 0) {
            // Only a rate the device offers for this format: another one fails to negotiate.
            const TVideoFormatInfo current = GetVideoFormat();
            const auto offered = [&](double framesPerSecond) {
                if (current.Width <= 0 || framesPerSecond <= 0)
                    return false;
                CapsPtr wanted(CapsOf(current, framesPerSecond));
                // The format from GetVideoFormat carries no rate of its own, so CapsOf sets only
                // the rate being tested against the device's caps.
                return bool(gst_caps_can_intersect(e.videoMoniker->Caps().get(), wanted.get()));
            };
            if (offered(frameRate_)) {
                rate = frameRate_;
            } else {
                // A format that is known but refuses the rate is the failed SetFormat.
                if (current.Width > 0)
                    ShowCaptureError(QString::fromLatin1(ErrPreviewFrameRate),
                                     CaptureCode::FrameRateRefused);
                ShowCaptureError(QString::fromLatin1(ErrFrameRate));
                // Said once: the rate that ran before stays (the camera's own when this
                // format refuses that one too), so the next build does not ask again.
                frameRate_ = offered(workingFrameRate_) ? workingFrameRate_ : 0;
                rate = frameRate_;
            }
            // workingFrameRate_ records only rates that the device accepted, for the fallback
            // above.
            if (rate > 0)
                workingFrameRate_ = rate;
        }
        // With neither a chosen format nor a rate, the caps filter stays open and the source
        // negotiates its own format.
        if (e.chosenFormat || rate > 0) {
            CapsPtr caps(e.chosenFormat ? CapsOf(*e.chosenFormat, rate)
                                        : CapsOf(GetVideoFormat(), rate));
            g_object_set(format, "caps", caps.get(), nullptr);
        }
        DetectDialogs();
        graphBuilt_ = true;
        return true;
    } catch (const EVideoCaptureError&) {
        // The flag is set so that TearDownGraph, which returns early on a graph that was not
        // built, removes the partially linked branch.
        graphBuilt_ = true;
        TearDownGraph();
        return false;
    }
}

// Stops capture and preview, returns the pipeline to NULL and removes the branch, but keeps the
// pipeline and source, so BuildGraph can relink without InitCaptureFilters.
void TVideoCapture::TearDownGraph() {
    if (!graphBuilt_)
        return;
    StopCapture();
    if (previewing_)
        StopPreview();
    Engine& e = *d_;
    if (e.pipeline)
        gst_element_set_state(e.pipeline.get(), GST_STATE_NULL);
    e.RemoveBranch();
    graphBuilt_ = false;
    if (WantCapture && !tempCaptureFileName_.isEmpty())
        QFile::remove(tempCaptureFileName_);
}

bool TVideoCapture::StartPreview() {
    return StartPreviewRun(false);
}

// The run number is raised before the pipeline plays, so bus errors of this start are tagged with
// it. afterDeviceLoss is kept so that WMGraphNotify can tell a failed restart apart from a new
// loss.
bool TVideoCapture::StartPreviewRun(bool afterDeviceLoss) {
    Engine& e = *d_;
    if (e.pipeline && previewing_)
        return true;
    if (!BuildGraph())
        return false;
    e.run.fetch_add(1);
    e.framesThisRun.store(0);
    GstStateChangeReturn result = gst_element_set_state(e.pipeline.get(), GST_STATE_PLAYING);
    unsigned code = CaptureCode::StateChangeFailed;
    // An asynchronous change is waited for up to StateChangeBound; if it is still pending after
    // that, it counts as failed with the timeout code.
    if (result == GST_STATE_CHANGE_ASYNC) {
        result = gst_element_get_state(e.pipeline.get(), nullptr, nullptr, StateChangeBound);
        if (result == GST_STATE_CHANGE_ASYNC)
            code = CaptureCode::StateChangeTimedOut;
    }
    // A start that fails returns the pipeline to NULL, so it is not left half-started, and
    // previewing_ stays false.
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
        gst_element_set_state(e.pipeline.get(), GST_STATE_NULL);
        ShowCaptureError(QString::fromLatin1(ErrCameraProblem), code);
        return false;
    }
    restartedAfterLoss_ = afterDeviceLoss;
    previewing_ = true;
    Fire(OnStartPreview);
    return true;
}

// Returns false when not previewing, or when the pipeline refuses to stop, in which case
// previewing_ stays true. OnStopPreview fires while previewing_ is still true.
bool TVideoCapture::StopPreview() {
    if (!previewing_)
        return false;
    Engine& e = *d_;
    if (e.pipeline &&
        gst_element_set_state(e.pipeline.get(), GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
        ShowCaptureError(QString::fromLatin1(ErrStopPreview), CaptureCode::StateChangeFailed);
        return false;
    }
    {
        std::lock_guard guard(e.previewLock);
        e.latest.reset();
    }
    Fire(OnStopPreview);
    previewing_ = false;
    return true;
}

// Arms a single grab that the next sample on the streaming thread serves; it returns false, and
// clears any pending request, when no grabber is installed, bitmaps are not wanted, or nothing is
// running.
bool TVideoCapture::GrabFrame() {
    const bool armed = d_->grabberInstalled && WantBitmaps && (previewing_ || Capturing());
    d_->wantFrame.store(armed);
    return armed;
}

// Runs on the GUI thread. It first takes all pending error runs under the lock, so errors posted
// during the handling queue a fresh call.
void TVideoCapture::WMGraphNotify() {
    Engine& e = *d_;
    std::vector<quint64> events;
    {
        std::lock_guard guard(e.eventLock);
        events.swap(e.events);
    }
    if (!e.pipeline)
        return;
    const bool wasPreviewing = previewing_;
    const bool restarted = restartedAfterLoss_;
    const bool framesFlowed = e.framesThisRun.load() > 0;
    const quint64 current = e.run.load();
    bool lost = false;
    // A loss counts only when some error belongs to the current run while the preview is on;
    // errors from a stopped or earlier run are ignored.
    for (quint64 run : events)
        lost = lost || (run == current && previewing_); // a stopped run's errors are stale
    if (!lost || e.lostRun == current)
        return;
    // One loss however many errors the failing run posts, before or during its report.
    e.lostRun = current;
    // Example: the camera is unplugged, a restart is made with afterDeviceLoss set, and its first
    // error comes before any frame; this branch then stops everything and reports NoFrames instead
    // of restarting again.
    if (restarted && !framesFlowed) {
        // The restart after a loss failed before a single frame: the same failure, so the
        // restart did not succeed (as a refused start would say); no restart loop.
        StopCapture();
        StopPreview();
        ShowCaptureError(QString::fromLatin1(ErrCameraProblem), CaptureCode::NoFrames);
        return;
    }
    Fire(OnDeviceLost);
    StopCapture();
    StopPreview();
    // StopPreview leaves previewing_ true only when the pipeline refused to stop; in that case, or
    // when no preview is wanted, no restart is tried.
    if (previewing_ == wasPreviewing || !WantPreview)
        return;
    StartPreviewRun(true);
}

// Runs on the GUI thread through the queued call from OnNewSample; a frame is delivered only if it
// came from this object's engine.
void TVideoCapture::WMFrameGrabbed(const void* callback, const QImage& frame) {
    if (callback != d_.get())
        return;
    try {
        TCapturedBitmap bitmap(frame);
        if (OnBitmapGrabbed)
            OnBitmapGrabbed(bitmap);
    } catch (...) {
        // A handler's failure must not take the camera down.
    }
}

void TVideoCapture::WMFrameRendered() {
    Fire(OnFrameRendered);
}

// The sample reference is taken under previewLock, but the view is built outside it, so mapping
// the buffer never holds up the streaming thread's store of the next sample.
QImage TVideoCapture::LatestFrame() const {
    SamplePtr sample;
    {
        std::lock_guard guard(d_->previewLock);
        if (d_->latest)
            sample.reset(gst_sample_ref(d_->latest.get()));
    }
    return sample ? SampleView(sample.get()) : QImage();
}

// Reads the fixed rate from the caps on the source's pad while previewing; it returns 0 when not
// previewing or before negotiation.
double TVideoCapture::RunningFrameRate() const {
    if (!previewing_ || !d_->source)
        return 0;
    ObjectPtr<GstPad> pad(gst_element_get_static_pad(d_->source.get(), "src"));
    if (!pad)
        return 0;
    CapsPtr caps(gst_pad_get_current_caps(pad.get()));
    return caps && gst_caps_get_size(caps.get()) > 0
               ? FixedRateOf(gst_caps_get_structure(caps.get(), 0))
               : 0;
}

int TVideoCapture::VideoCapabilityCount() const {
    return int(d_->capabilities.size());
}

// The chosen format comes first, then the negotiated one while previewing, then the device's first
// capability. The rate fields are always cleared, so only pixel format and size are compared.
TVideoFormatInfo TVideoCapture::GetVideoFormat() const {
    TVideoFormatInfo format;
    if (d_->chosenFormat)
        format = *d_->chosenFormat;
    else if (previewing_)
        format = d_->NegotiatedFormat();
    if (format.Width == 0 && !d_->capabilities.empty())
        format = d_->capabilities.front(); // what the source starts with
    format.FrameRate = format.MinFrameRate = format.MaxFrameRate = 0;
    return format;
}

TVideoFormatInfo TVideoCapture::GetVideoCapability(int index) const {
    if (index < 0 || index >= VideoCapabilityCount())
        return {};
    return d_->capabilities[size_t(index)];
}

// Refused while capturing. The graph is torn down before the index is checked, so an invalid index
// still leaves the graph down; the new format takes effect at the next BuildGraph.
bool TVideoCapture::SelectVideoCapability(int index) {
    if (Capturing())
        return false;
    TearDownGraph();
    if (index < 0 || index >= VideoCapabilityCount())
        return false;
    d_->chosenFormat = d_->capabilities[size_t(index)];
    Fire(OnChangeVCapMode);
    return true;
}

// Returns true without any change when the current format already matches; otherwise it selects
// the first capability that matches, and returns false if none does.
bool TVideoCapture::SetVideoFormat(const TVideoFormatInfo& format) {
    if (SameVideoFormat(GetVideoFormat(), format))
        return true;
    for (int i = 0; i < VideoCapabilityCount(); ++i)
        if (SameVideoFormat(GetVideoCapability(i), format))
            return SelectVideoCapability(i);
    return false;
}

// Reports only whether the current audio format already equals the one given; it changes nothing.
bool TVideoCapture::SetAudioFormat(const TAudioFormatInfo& format) {
    return SameAudioFormat(GetAudioFormat(), format);
}

// The settings dialog is offered when the device exposes controls, and the format dialog when it
// has capabilities; both bits stay clear without a source.
void TVideoCapture::DetectDialogs() {
    availableDialogs_ = 0;
    if (!d_->source || !d_->videoMoniker)
        return;
    if (!ReadV4l2Controls(d_->videoMoniker->DevicePath()).empty())
        availableDialogs_ |= quint16(1u << VideoSourceSettingsDialog);
    if (!d_->capabilities.empty())
        availableDialogs_ |= quint16(1u << VideoFormatSettingsDialog);
}

// Refused for an unknown kind, a dialog that is not available, or while capturing. The format
// dialog tears the graph down first, so a new choice applies to the rebuilt graph, and the preview
// restarts when WantPreview is set even if nothing was chosen.
bool TVideoCapture::ShowDeviceDialog(int kind) {
    if (kind < 0 || kind >= DeviceDialogCount || !(availableDialogs_ & (1u << kind)) || Capturing())
        return false;
    if (kind == VideoSourceSettingsDialog) {
        if (ShowSourceSettingsDialog)
            ShowSourceSettingsDialog(d_->videoMoniker->DevicePath());
    } else if (kind == VideoFormatSettingsDialog) {
        TearDownGraph();
        // Stays -1 when the current format matches no capability, and the dialog is given -1 as
        // the current index.
        int current = -1;
        const TVideoFormatInfo format = GetVideoFormat();
        for (int i = 0; i < VideoCapabilityCount() && current < 0; ++i)
            if (SameVideoFormat(GetVideoCapability(i), format))
                current = i;
        if (ShowFormatSettingsDialog)
            if (auto chosen = ShowFormatSettingsDialog(d_->capabilities, current))
                SelectVideoCapability(*chosen);
        if (WantPreview)
            StartPreview();
    }
    return true;
}

// Copies the settings and the names of the selected devices into config after resetting it, so any
// field not set here keeps its reset value.
void TVideoCapture::ReadConfig(TGraphConfig* config) {
    if (!config)
        return;
    config->Reset();
    config->UseTempFile = UseTempFile;
    config->WantBitmaps = WantBitmaps;
    config->DoPreallocFile = DoPreallocFile;
    config->WantCapture = WantCapture;
    config->WantPreview = WantPreview;
    config->WantDVAudio = WantDVAudio;
    config->WantAudio = WantAudio;
    config->WantAudioPreview = WantAudioPreview;
    config->PreallocFileSize = PreallocFileSize;
    config->TempCaptureFileName = tempCaptureFileName_;
    config->CaptureFileName = CaptureFileName;
    config->DVResolution = dvResolution_;
    config->BitmapPixelFormat = BitmapPixelFormat;
    config->AudioFormat = GetAudioFormat();
    config->VideoFormat = GetVideoFormat();
    config->VfwCompressorState.clear();
    config->VideoDevice = VideoDeviceName();
    config->AudioDevice = AudioDeviceName();
    config->VideoCompressor = VideoCompressorName();
    config->AudioCompressor = AudioCompressorName();
}

// Order matters: the graph is dropped, the flags are copied, the devices are looked up by name,
// and InitCaptureFilters reads their capabilities before SetVideoFormat can match the saved format
// against them; the build and the preview come last.
void TVideoCapture::ApplyConfig(TGraphConfig* config) {
    if (!config)
        return;
    TearDownGraph();
    ReleaseFilters();
    UseTempFile = config->UseTempFile;
    WantBitmaps = config->WantBitmaps;
    DoPreallocFile = config->DoPreallocFile;
    WantCapture = config->WantCapture;
    WantPreview = config->WantPreview;
    WantDVAudio = config->WantDVAudio;
    WantAudio = config->WantAudio;
    WantAudioPreview = config->WantAudioPreview;
    PreallocFileSize = config->PreallocFileSize;
    SetDVResolution(config->DVResolution);
    BitmapPixelFormat = config->BitmapPixelFormat;
    // Empty file names in config leave the current names in place.
    if (!config->TempCaptureFileName.isEmpty())
        SetTempCaptureFileName(config->TempCaptureFileName);
    if (!config->CaptureFileName.isEmpty())
        CaptureFileName = config->CaptureFileName;
    RefreshDeviceLists();
    Engine& e = *d_;
    e.videoMoniker = MonikerByName(VideoInputDevices(), config->VideoDevice);
    e.audioMoniker = MonikerByName(AudioInputDevices(), config->AudioDevice);
    e.audioCompressorMoniker = MonikerByName(AudioCompressors(), config->AudioCompressor);
    e.videoCompressorMoniker = MonikerByName(VideoCompressors(), config->VideoCompressor);
    e.chosenFormat.reset();
    InitCaptureFilters();
    SetAudioFormat(config->AudioFormat);
    SetVideoFormat(config->VideoFormat);
    if (BuildGraph() && WantPreview)
        StartPreview();
    Fire(OnChangeDevice);
    Fire(OnChangeCompressor);
}

namespace {

// When the selected device is not in the cached list, that category is enumerated once more and
// looked up again; an empty name remains if it is still missing.
QString NameOfSelected(DeviceCategory category, const std::shared_ptr<CaptureDevice>& moniker) {
    QString name = NameOfMoniker(DeviceList(category), moniker);
    if (name.isEmpty() && moniker) {
        EnumerateCategory(category, DeviceList(category));
        name = NameOfMoniker(DeviceList(category), moniker);
    }
    return name;
}

} // namespace

QString TVideoCapture::VideoDeviceName() const {
    return NameOfSelected(DeviceCategory::VideoInput, d_->videoMoniker);
}
QString TVideoCapture::AudioDeviceName() const {
    return NameOfSelected(DeviceCategory::AudioInput, d_->audioMoniker);
}
QString TVideoCapture::VideoCompressorName() const {
    return NameOfSelected(DeviceCategory::VideoCompressor, d_->videoCompressorMoniker);
}
QString TVideoCapture::AudioCompressorName() const {
    return NameOfSelected(DeviceCategory::AudioCompressor, d_->audioCompressorMoniker);
}
