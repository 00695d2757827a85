/*
 * Frames handed to Save wait in a queue guarded by mutex_ and are written in order by the one
 * worker thread that Run drives, with the disk write done outside the lock. Finish and the
 * destructor both wait on changed_, which Run signals after every write. The first failed write
 * clears the queue, sets failed_once_ so that every later Save is refused, and reports the error
 * once through failed_.
 */
#include "FrameFileSaver.h"

#include "imaging/ImageFiles.h"

#include <exception>

TFrameFileSaver::TFrameFileSaver(TFailed failed) : failed_(std::move(failed)) {
    thread_ = std::thread([this] { Run(); });
}

TFrameFileSaver::~TFrameFileSaver() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool TFrameFileSaver::Save(const QImage& frame, const QString& path) {
    {
        std::lock_guard lock(mutex_);
        if (failed_once_ || waiting_.size() >= MaxWaiting)
            return false;
        waiting_.emplace_back(frame, path);
    }
    changed_.notify_all();
    return true;
}

void TFrameFileSaver::Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void TFrameFileSaver::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // ending, with nothing left to write
        auto [frame, path] = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before unlocking: otherwise Finish could see an empty queue while this frame is
        // still being written, and return too early.
        writing_ = true;
        lock.unlock();
        QString error;
        try {
            SaveImagePlain(frame, path);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        frame = QImage(); // the camera's buffer goes back before the next write
        lock.lock();
        writing_ = false;
        if (!error.isEmpty() && !failed_once_) {
            failed_once_ = true;
            waiting_.clear();
            // The callback runs without the lock, so it may call Save or Finish without
            // deadlocking on mutex_.
            lock.unlock();
            if (failed_)
                failed_(error);
            lock.lock();
        }
        changed_.notify_all();
    }
}
