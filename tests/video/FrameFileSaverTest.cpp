/*
 * Checks that frames handed to TFrameFileSaver reach the disk on a thread other than the caller's,
 * that Finish waits for them, and that a failed write is reported once, with later Save calls
 * refused.
 */
#include "AviTestSupport.h"

#include "video/FrameFileSaver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Every frame handed over is on the disk after Finish, written off the caller's thread; the
// first failed write is reported once, and the frames after it are dropped.
TEST(FrameFileSaver, WritesOnItsOwnThreadAndReportsTheFirstFailureOnce) {
    QTemporaryDir folder;
    QStringList messages;
    std::atomic<bool> elsewhere{true};
    // The callback compares against this thread; a single call made on it turns elsewhere false
    // for good.
    const QThread* caller = QThread::currentThread();
    {
        TFrameFileSaver saver([&](const QString& message) {
            elsewhere = elsewhere && QThread::currentThread() != caller;
            messages << message;
        });
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(saver.Save(avitest::PatternFrame(64, 48, i),
                                   folder.filePath(QString("f%1.bmp").arg(i))));
        saver.Finish();
        // The test expects each BMP to load back as RGB32, so the frame it was made from is
        // converted before comparing.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(QImage(folder.filePath(QString("f%1.bmp").arg(i))),
                      avitest::PatternFrame(64, 48, i).convertToFormat(QImage::Format_RGB32))
                << i;
        EXPECT_TRUE(messages.isEmpty());

        // The folder "missing" does not exist, so both writes fail, yet only one message may
        // arrive.
        saver.Save(avitest::PatternFrame(64, 48), folder.filePath("missing/a.bmp"));
        saver.Save(avitest::PatternFrame(64, 48), folder.filePath("missing/b.bmp"));
        saver.Finish();
        // Once a write has failed, Save returns false and c.bmp is never written.
        EXPECT_FALSE(saver.Save(avitest::PatternFrame(64, 48), folder.filePath("c.bmp")));
        saver.Finish();
    }
    // These are checked after the saver's scope ends, so its destructor has run.
    EXPECT_EQ(messages.size(), 1) << messages.join("|").toStdString();
    EXPECT_TRUE(elsewhere);
    EXPECT_FALSE(QFile::exists(folder.filePath("c.bmp")));
}

} // namespace
