#include "AviTestSupport.h"

#include "platform/Errors.h"
#include "video/AviWriter.h"
#include "video/RecordingPlan.h"
#include "video/UnfinishedRecordings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteFrames(const QString& folder, const QString& video_name, int count) {
    for (int tick = 0; tick < count; ++tick)
        ASSERT_TRUE(avitest::PatternFrame(64, 48, tick)
                        .save(QDir(folder).filePath(FrameFileName(video_name, tick)), "BMP"));
}

int FramesOf(const QString& folder, const QString& stem) {
    return int(QDir(folder).entryList({stem + "-*.bmp"}, QDir::Files).size());
}

// A second program that marks a recording in folder and runs until it is killed.
class OtherProgram {
public:
    OtherProgram(const QString& folder, const QString& name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            TRecordingMark mark(folder, name);
            const char ok = 1;
            [[maybe_unused]] const auto written = ::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1) << "the other program marked its recording";
        ::close(ready[0]);
    }
    ~OtherProgram() { Kill(); }
    // As kill -9: the program ends without removing its mark.
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Two programs share one video folder: while the other one runs, its frames and mark are
// neither rescued nor deleted, and its name is not proposed; once it is killed, its frames
// are rescued as the video of its name.
TEST(UnfinishedRecordings, ARunningProgramsRecordingIsLeftAloneUntilItIsGone) {
    QTemporaryDir videos;
    const QString temp = FrameFolderOf(videos.path());
    ASSERT_TRUE(QDir().mkpath(temp));
    const QDate day(2031, 12, 31);
    const QString live = ProposedVideoName(day, 4);
    OtherProgram other(temp, live.chopped(4));
    WriteFrames(temp, live, 5);
    WriteFrames(temp, "Finished.avi", 3); // a finished recording's frames: no mark
    { TRecordingMark crashed(temp, "Crashed"); }
    WriteFrames(temp, "Crashed.avi", 2);

    EXPECT_TRUE(RecordingIsLive(temp, live.chopped(4)));
    EXPECT_FALSE(RecordingIsLive(temp, "Crashed"));
    EXPECT_EQ(FreeRecordingNr(videos.path(), day, 4), 5) << "the running recording's name";
    EXPECT_THROW(TRecordingMark(temp, live.chopped(4)), QuvarError);

    TAviWriter_2 writer;
    TFrameFolder ready = PrepareFrameFolder(writer, videos.path(), {64, 48}, 100);
    EXPECT_EQ(ready.Path, temp);
    EXPECT_EQ(ready.Recovered, QStringList{QDir(videos.path()).filePath("Crashed.avi")});
    EXPECT_EQ(FramesOf(temp, live.chopped(4)), 5) << "the running recording's frames stay";
    EXPECT_TRUE(QFile::exists(QDir(temp).filePath("." + live.chopped(4) + ".recording")));
    EXPECT_EQ(FramesOf(temp, "Finished") + FramesOf(temp, "Crashed"), 0) << "the rest goes";
    EXPECT_FALSE(QFile::exists(QDir(videos.path()).filePath(live)));

    other.Kill();
    EXPECT_FALSE(RecordingIsLive(temp, live.chopped(4)));
    ready = PrepareFrameFolder(writer, videos.path(), {64, 48}, 100);
    const QString rescued = QDir(videos.path()).filePath(live);
    EXPECT_EQ(ready.Recovered, QStringList{rescued});
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(FreeRecordingNr(videos.path(), day, 4), 5) << "the rescued video's name";
    const auto frames = avitest::FrameCount(rescued);
    if (!frames)
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(*frames, 5);
}

// A mark that is finished goes; one released without finishing (a crash) stays, unlocked.
TEST(UnfinishedRecordings, AFinishedMarkGoesAReleasedOneStays) {
    QTemporaryDir temp;
    WriteFrames(temp.path(), "A.avi", 1);
    WriteFrames(temp.path(), "B.avi", 1);
    {
        TRecordingMark a(temp.path(), "A");
        TRecordingMark b(temp.path(), "B");
        EXPECT_TRUE(UnfinishedRecordings(temp.path()).isEmpty()) << "both are running";
        a.Finish();
    }
    EXPECT_EQ(UnfinishedRecordings(temp.path()), QStringList{"B"});
}

} // namespace
