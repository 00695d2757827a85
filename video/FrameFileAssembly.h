#pragma once
// The AVI of a frame-file recording: the frame files of the folder "temp" assembled in the
// order of their tick numbers (a folder listing's order is no order on most file systems),
// and the emptying of that folder before the next recording.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class TAviWriter_2;

// Deletes every file of folder, leaving subfolders. Refuses (false, nothing deleted) a
// folder that is a symbolic link or not a folder; true also when some file could not go.
bool DeleteFolderFiles(const QString& folder);

// A frame file's frame for the writer: as it is (24 bits) when its width is the AVI width,
// whatever its height; else resized bilinearly to the AVI size.
QImage FrameFileAtAviSize(const QImage& frame, QSize avi_size);

// The frame files of folder, in tick order.
QStringList FrameFilesInFolder(const QString& folder);

// Sets the writer up as a recording does (the compressor is the caller's), adds the frame
// files of folder named in files (in their order: tick order) and finishes the file;
// progress gets the number of frames added so far. A tick without a frame file, between the
// first file and the last (or last_tick when it is given), repeats the frame before it: one
// frame per tick; files after last_tick are not the recording's and are left out. Returns
// the number of frames added: 0 when there is no frame file, and then no file is written. A
// frame file that does not load throws, after the frames before it have been finished into
// the file.
int BuildAVIFromFrameFiles(TAviWriter_2& writer, const QString& folder, const QStringList& files,
                           QSize avi_size, int frame_time_ms, const QString& file_name,
                           const std::function<void(int frames)>& progress = {},
                           qint64 last_tick = -1);

// The frames the main header of the AVI file at path counts; 0 for a file that is no AVI or
// cannot be read.
int AviFileFrameCount(const QString& path);
