#pragma once
// The frame files of a recording written on a thread of their own, in the order they were
// handed over: the thread that receives the camera's frames never waits for the disk, so a
// slow write (a large bitmap) does not make two frames share a tick.

#include <QImage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class TFrameFileSaver {
public:
    // Called once, on the saver's thread, with the error of the first write that fails;
    // later frames are then dropped.
    using TFailed = std::function<void(const QString& message)>;

    // Frames waiting beyond this many are dropped: a disk slower than the camera must not
    // fill the memory (a missing tick repeats the frame before it in the video).
    static constexpr size_t MaxWaiting = 64;

    explicit TFrameFileSaver(TFailed failed = {});
    ~TFrameFileSaver(); // writes what waits, then ends the thread
    TFrameFileSaver(const TFrameFileSaver&) = delete;
    TFrameFileSaver& operator=(const TFrameFileSaver&) = delete;

    // Queues the frame for path and returns at once; false when it was dropped (too many
    // waiting, or a write failed before).
    bool Save(const QImage& frame, const QString& path);
    // Waits until every frame queued so far is written (or dropped after a failure).
    void Finish();

private:
    void Run();

    TFailed failed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<QImage, QString>> waiting_;
    bool writing_ = false;
    bool failed_once_ = false;
    bool ending_ = false;
    std::thread thread_;
};
