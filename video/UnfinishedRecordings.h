#pragma once
// Frame-file recordings that a crash cut off: the mark a running recording keeps in its frame
// folder, the rescue of the frames a crash left behind, and the preparation of the frame folder
// before the next recording, as plain functions. Programs sharing one video folder see each
// other's running recordings by the lock on the mark and leave them alone.

#include <QDate>
#include <QSize>
#include <QString>
#include <QStringList>

class TAviWriter_2;

// The mark of a frame-file recording, held from its start until its AVI has been assembled: a
// hidden file named after the recording whose lock lasts as long as the program holding it.
// A crash leaves the file without the lock, and the next Start rescues its frames.
class TRecordingMark {
public:
    // name is the frame files' common name: the video name without its extension. Throws
    // QuvarError when the mark cannot be placed or a running recording holds that name.
    TRecordingMark(const QString& folder, const QString& name);
    // Releases the lock; the mark stays, as a crash leaves it.
    ~TRecordingMark();
    TRecordingMark(const TRecordingMark&) = delete;
    TRecordingMark& operator=(const TRecordingMark&) = delete;

    // The recording was assembled (or its failure reported): the mark goes.
    void Finish();

private:
    QString path_;
    int fd_ = -1;
};

// The frame files of the recording name in folder, in tick order: another program's
// recording into the same folder has frame files of its own name.
QStringList FrameFilesOf(const QString& folder, const QString& name);

// True while a program holds the mark of name in folder.
bool RecordingIsLive(const QString& folder, const QString& name);

// The recordings whose mark no program holds any more and whose frame files folder holds, in
// name order.
QStringList UnfinishedRecordings(const QString& folder);

// The AVI that the frames of an unfinished recording become: name + ".avi" in avi_folder,
// or when a file of that name exists, name + " (2).avi", " (3)" and so on: never a file
// that exists.
QString RecoveredVideoName(const QString& avi_folder, const QString& name);

// Assembles the frame files of every unfinished recording in folder into its own AVI in
// avi_folder (RecoveredVideoName), as BuildAVIFromFrames does, and removes its mark; the
// frame files stay. Returns the files written. Throws as BuildAVIFromFrames, the recording
// then still marked unfinished.
QStringList RecoverUnfinishedRecordings(TAviWriter_2& writer, const QString& folder,
                                        const QString& avi_folder, QSize avi_size,
                                        int frame_time_ms);

// The frame folder of recordings into avi_folder: "temp" in it.
QString FrameFolderOf(const QString& avi_folder);

// Deletes every file of folder but the marks and frame files of running recordings.
void ClearFrameFolder(const QString& folder);

// What the frame folder holds before a recording starts.
struct TFrameFolder {
    QString Path;
    QStringList Recovered; // the videos rescued from a crash, in avi_folder
};

// Readies the frame folder of avi_folder for a recording: refuses a link or a file in its
// place, rescues the frames of unfinished recordings (avi_size and frame_time_ms as for a
// new recording), empties it of everything but running recordings and creates it. Throws
// QuvarError with the message for the user; nothing is deleted when the rescue fails.
TFrameFolder PrepareFrameFolder(TAviWriter_2& writer, const QString& avi_folder, QSize avi_size,
                                int frame_time_ms);

// True when video_name (a file name) is no free name for a new recording in avi_folder: a
// file of that name exists there, or a recording of that name, running or cut off, has its
// mark in the frame folder.
bool RecordingNameTaken(const QString& avi_folder, const QString& video_name);

// The first counter value from avi_nr on (wrapping after 99999) whose proposed name is free
// (RecordingNameTaken); avi_nr itself when every number is taken.
int FreeRecordingNr(const QString& avi_folder, const QDate& date, int avi_nr);
