#include "desktop/tagconfig/locations/background_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

bool ReadBackgroundPicture(const QString& fileName, TBackgroundPicture* picture, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxBackgroundFileBytes) {
        *error =
            QStringLiteral("The picture is larger than %1 MB").arg(kMaxBackgroundFileBytes / (1024 * 1024));
        return false;
    }
    const QByteArray data = file.read(kMaxBackgroundFileBytes);
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const bool isJpeg = reader.format() == "jpeg";
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return false;
    }
    QByteArray jpeg = data;
    if (!isJpeg) {
        jpeg.clear();
        QBuffer encoded(&jpeg);
        encoded.open(QIODevice::WriteOnly);
        if (!image.save(&encoded, "JPG", 100)) {
            *error = QStringLiteral("The picture cannot be encoded as JPEG");
            return false;
        }
    }
    picture->jpeg = jpeg;
    picture->image = std::move(image);
    return true;
}

QImage DecodeBackgroundJpeg(const QByteArray& jpeg) {
    return jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPG");
}
