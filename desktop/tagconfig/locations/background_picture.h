#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The map's background picture is kept and stored as JPEG data, which is what the Map
// page and the web server read. A JPEG file is kept as it is; any other picture Qt
// reads (GIF, BMP, PNG, ...) is encoded as JPEG at quality 100.
struct TBackgroundPicture {
    QByteArray jpeg;
    QImage image;
};

// False with the reason when the file cannot be read, is larger than the limit or
// holds no picture.
bool ReadBackgroundPicture(const QString& fileName, TBackgroundPicture* picture, QString* error);
// The picture of stored JPEG data; a null image when the data are no JPEG.
QImage DecodeBackgroundJpeg(const QByteArray& jpeg);

inline constexpr qint64 kMaxBackgroundFileBytes = 64 * 1024 * 1024;
