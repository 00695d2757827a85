#pragma once
// Windows BMP files: written uncompressed in the bitmap's own pixel format (24-bit, or
// 32-bit for a 32-bit bitmap); read by a decoder of our own: 1, 4, 8, 16, 24 and 32 bits,
// uncompressed, run-length coded or with colour masks, under the OS/2 1.x header or the
// Windows headers of version 3 to 5.

#include <QByteArrayView>
#include <QImage>
#include <QString>

// Writes the bitmap to path; messages name fileName. Throws a QuvarError on failure.
void WriteBmp(const QImage& bitmap, const QString& path, const QString& fileName);

// A 24-bit bitmap of the BMP data, stored bottom row first or (negative height) top row
// first. The header size is checked against the bitmap limits before any pixel memory is
// taken; an uncompressed file too short for its rows is refused, not shown with rows
// missing. Pixels a run-length file skips are palette index 0. A header of a size the
// decoder does not know is damaged; a valid file of a kind it does not decode (2 bits per
// pixel, an embedded JPEG or PNG) is named as not supported. Throws a QuvarError naming
// fileName.
QImage DecodeBmp(QByteArrayView data, const QString& fileName);
