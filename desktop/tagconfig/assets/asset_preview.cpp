/*
 * Writes the small HTML page that previews an asset and hands out the file names for it. The
 * content type picks the element, and the data file becomes its source.
 */
#include "desktop/tagconfig/assets/asset_preview.h"

#include <QFile>
#include <QUrl>

#include "desktop/pages/view/page_text.h"

QString AssetViewElement(const QString& contentType) {
    const QString type = contentType.toLower();
    if (type.contains(QLatin1String("image/"))) {
        return QStringLiteral("img");
    }
    if (type.contains(QLatin1String("video/")) || type.contains(QLatin1String("audio/"))) {
        return QStringLiteral("embed");
    }
    return QStringLiteral("iframe");
}

QString AssetPreviewPage(const QString& contentType, const QString& dataFile, bool sized, int width,
                         int height) {
    const QString element = AssetViewElement(contentType);
    const QString source = HtmlText(QUrl::fromLocalFile(dataFile).toString(QUrl::FullyEncoded));
    QString page = QStringLiteral("<html><body>\r\n");
    if (sized) {
        // The source has to be the last arg(): an encoded URL may contain sequences such as "%20",
        // which a later arg() would take for a place marker. The variant below replaces both at
        // once and avoids this.
        page +=
            QStringLiteral("<%1 frameborder=\"no\" style=\"width:%2px; height:%3px;\" src=\"%4\"></%1>\r\n")
                .arg(element)
                .arg(width)
                .arg(height)
                .arg(source);
    } else {
        page += QStringLiteral("<%1 frameborder=\"no\" src=\"%2\"></%1>\r\n").arg(element, source);
    }
    page += QStringLiteral("</body></html>\r\n");
    return page;
}

TAssetPreviewFiles::TAssetPreviewFiles(const QString& folderAndBaseName)
    : files_{folderAndBaseName + QStringLiteral("assprev1.htm"),
             folderAndBaseName + QStringLiteral("assprev2.htm")} {}

QString TAssetPreviewFiles::Next() {
    const QString file = files_[next_];
    // Flips between 0 and 1, so the calls yield the first file, the second, then the first again.
    next_ = 1 - next_;
    return file;
}

void TAssetPreviewFiles::Remove() const {
    for (const QString& file : files_) {
        QFile::remove(file);
    }
}
