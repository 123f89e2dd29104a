#include "desktop/output/jpeg_picture.h"

#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

bool ConvertBitmapToJpeg(const QString& fileName) {
    QImage bitmap;
    if (!bitmap.load(fileName, "BMP")) {
        return false;
    }
    // Written beside and renamed over the bitmap, so a failure leaves the bitmap whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QImageWriter writer(&file, "JPEG");
    writer.setQuality(100);
    return writer.write(bitmap) && file.commit();
}

bool SaveWidgetAsJpeg(QWidget* widget, const QString& fileName) {
    return widget && widget->grab().save(fileName, "BMP") && ConvertBitmapToJpeg(fileName);
}
