// The processor time of the preview as a user has it: the preview window shown, the fake
// 1920x1080 camera at 30 fps, the real event loop painting every frame, for 10 s; the CPU time
// is the whole process's (every thread: GStreamer's, the GUI's). Beside it, the same camera
// element through the same leaky queue and colour conversion into an appsink whose frames a
// plain Qt widget of the preview's size paints over itself, as a minimal Qt program shows a
// GStreamer camera; and GStreamer alone into an X11 window of that size. Runs on the display
// it finds (DISPLAY: X11, e.g. under Xvfb), else offscreen; the platform is in the label.
// The counters give the preview's frame format (QImage::Format) and its view's width.

#include "PreviewBench.h"

#include "capture/CaptureDeviceImpl.h"
#include "capture/GstSupport.h"
#include "platform/FrameMemory.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace {

using previewbench::RunEvents;

constexpr int Seconds = 10;

// The process's CPU time in seconds (every thread).
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Report(benchmark::State& state, double cpu_s, int frames, int paints) {
    state.counters["cpu_s_per_s"] = cpu_s / Seconds;
    state.counters["camera_fps"] = double(frames) / Seconds;
    state.counters["paints_per_s"] = double(paints) / Seconds;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * cpu_s / frames : 0.0;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

void BM_PreviewWindowShown1080p30(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        previewbench::PreviewWindow preview(30);
        if (!preview.RunningOrSkip(state))
            return;
        preview.paints.Paints = 0;
        preview.frames = 0;
        state.ResumeTiming();
        const double cpu = ProcessCpuSeconds();
        RunEvents(Seconds * 1000);
        const double used = ProcessCpuSeconds() - cpu;
        Report(state, used, preview.frames, preview.paints.Paints);
        state.counters["frame_format"] = preview.window->VideoCapture().LatestFrame().format();
        state.counters["view_width"] = preview.window->VideoCaptureView()->width();
        state.SetIterationTime(used);
    }
}
BENCHMARK(BM_PreviewWindowShown1080p30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A widget that paints the latest frame of an appsink over all of itself, nothing else.
class TPlainVideoWidget : public QWidget {
public:
    TPlainVideoWidget() { setAttribute(Qt::WA_OpaquePaintEvent); }
    int Frames = 0;
    int Paints = 0;

    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<TPlainVideoWidget*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        {
            std::lock_guard lock(self->mutex_);
            if (self->latest_)
                gst_sample_unref(self->latest_);
            self->latest_ = sample;
        }
        QMetaObject::invokeMethod(
            self,
            [self] {
                ++self->Frames;
                self->update();
            },
            Qt::QueuedConnection);
        return GST_FLOW_OK;
    }
    ~TPlainVideoWidget() override {
        if (latest_)
            gst_sample_unref(latest_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ++Paints;
        GstSample* sample = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (latest_)
                sample = gst_sample_ref(latest_);
        }
        QPainter painter(this);
        if (!sample) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map{};
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const QImage frame(map.data, previewbench::Width, previewbench::Height,
                               previewbench::Width * 4, QImage::Format_RGB32);
            painter.drawImage(rect(), frame);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }

private:
    std::mutex mutex_;
    GstSample* latest_ = nullptr;
};

void BM_GstAppsinkIntoQtWidget1080p30(benchmark::State& state) {
    // The preview's own size, as the window lays it out.
    QSize viewSize;
    {
        previewbench::PreviewWindow preview(30);
        viewSize = preview.window->VideoCaptureView()->size();
    }
    qputenv("QUVAR_TEST_CAMERAS", "Bench Cam");
    auto cameras = NewFakeCameraSource();
    auto devices = cameras->Devices(DeviceCategory::VideoInput);
    if (devices.empty()) {
        state.SkipWithError("no fake camera");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        TPlainVideoWidget widget;
        widget.resize(viewSize);
        widget.show();
        gstsupport::ElementPtr pipeline = gstsupport::Adopt(gst_pipeline_new("baseline"));
        gstsupport::ElementPtr camera = devices.front().device->CreateElement();
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* bgrx = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* yuy2 =
            gst_caps_from_string("video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1");
        GstCaps* packed = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(format, "caps", yuy2, nullptr);
        g_object_set(bgrx, "caps", packed, nullptr);
        gst_caps_unref(yuy2);
        gst_caps_unref(packed);
        g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                     guint64(0), nullptr);
        gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
        gst_util_set_object_arg(G_OBJECT(convert), "dither", "none");
        g_object_set(convert, "n-threads", 0u, nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE,
                     "enable-last-sample", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &TPlainVideoWidget::OnNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &widget, nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), camera.get(), format, queue, convert, bgrx, sink,
                         nullptr);
        gst_element_link_many(camera.get(), format, queue, convert, bgrx, sink, nullptr);
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        RunEvents(500);
        widget.Frames = widget.Paints = 0;
        state.ResumeTiming();
        const double cpu = ProcessCpuSeconds();
        RunEvents(Seconds * 1000);
        const double used = ProcessCpuSeconds() - cpu;
        Report(state, used, widget.Frames, widget.Paints);
        state.SetIterationTime(used);
        state.PauseTiming();
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GstAppsinkIntoQtWidget1080p30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// GStreamer alone into a window of the preview's size: the camera element, the queue, the
// conversion to the display's format, the scaling to the window, an X11 window sink
// (ximagesink; xvimagesink where the X server has XVideo, and the server scales). The X
// server's own work is not in the process's time, as it is not for the Qt window's flush.
void BM_GstWindowSink1080p30(benchmark::State& state, const char* sinkName) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X11 display (run under Xvfb)");
        return;
    }
    QSize viewSize;
    {
        previewbench::PreviewWindow preview(30);
        viewSize = preview.window->VideoCaptureView()->size();
    }
    qputenv("QUVAR_TEST_CAMERAS", "Bench Cam");
    auto cameras = NewFakeCameraSource();
    auto devices = cameras->Devices(DeviceCategory::VideoInput);
    if (devices.empty()) {
        state.SkipWithError("no fake camera");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        gstsupport::ElementPtr pipeline = gstsupport::Adopt(gst_pipeline_new("window"));
        gstsupport::ElementPtr camera = devices.front().device->CreateElement();
        GstElement* format = gst_element_factory_make("capsfilter", nullptr);
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* scale = gst_element_factory_make("videoscale", nullptr);
        GstElement* sized = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make(sinkName, nullptr);
        if (!sink) {
            state.SkipWithError("the window sink is not installed (gstreamer1.0-x)");
            return;
        }
        const bool serverScales = std::string(sinkName) == "xvimagesink";
        GstCaps* yuy2 =
            gst_caps_from_string("video/x-raw,format=YUY2,width=1920,height=1080,framerate=30/1");
        GstCaps* windowSize = gst_caps_from_string(
            QByteArray(
                "video/x-raw,width=" + QByteArray::number(serverScales ? 1920 : viewSize.width()) +
                ",height=" + QByteArray::number(serverScales ? 1080 : viewSize.height()))
                .constData());
        g_object_set(format, "caps", yuy2, nullptr);
        g_object_set(sized, "caps", windowSize, nullptr);
        gst_caps_unref(yuy2);
        gst_caps_unref(windowSize);
        g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                     guint64(0), nullptr);
        gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
        g_object_set(convert, "n-threads", 0u, nullptr);
        g_object_set(scale, "n-threads", 0u, nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), camera.get(), format, queue, convert, scale,
                         sized, sink, nullptr);
        gst_element_link_many(camera.get(), format, queue, convert, scale, sized, sink, nullptr);
        int frames = 0;
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                ++*static_cast<int*>(data);
                return GST_PAD_PROBE_OK;
            },
            &frames, nullptr);
        gst_object_unref(sinkPad);
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            state.SkipWithError("the window sink does not play here");
            return;
        }
        RunEvents(500);
        frames = 0;
        state.ResumeTiming();
        const double cpu = ProcessCpuSeconds();
        RunEvents(Seconds * 1000);
        const double used = ProcessCpuSeconds() - cpu;
        Report(state, used, frames, frames);
        state.SetIterationTime(used);
        state.PauseTiming();
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_GstWindowSink1080p30, ximagesink, "ximagesink")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GstWindowSink1080p30, xvimagesink, "xvimagesink")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    ReuseFreedFrameMemory(); // as the program does
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
