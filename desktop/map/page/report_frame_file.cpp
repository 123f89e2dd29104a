#include "desktop/map/page/report_frame_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Enough of the file's start to pass a byte-order mark, an XML declaration, comments and
// a document type.
constexpr qint64 kReportFrameSniffBytes = 4096;

// True when the text is a page: its markup, after a byte-order mark, an XML declaration
// and comments, starts with a document type or root element "html".
bool IsReportFramePage(QString head) {
    static const QRegularExpression prolog(
        QStringLiteral("^(\\s|<\\?xml[^>]*\\?>|<!--.*?-->)*"),
        QRegularExpression::DotMatchesEverythingOption);
    if (head.startsWith(QChar(0xFEFF))) {
        head.remove(0, 1);
    }
    head.remove(prolog);
    static const QRegularExpression page(QStringLiteral("^<(!doctype\\s+html|html)[\\s>]"),
                                         QRegularExpression::CaseInsensitiveOption);
    return page.match(head).hasMatch();
}

}  // namespace

QString NameReportFrameFile(const QString& fileName) {
    if (!QFileInfo(fileName).suffix().isEmpty()) {
        return fileName;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fileName;
    }
    const bool page = IsReportFramePage(QString::fromUtf8(file.read(kReportFrameSniffBytes)));
    file.close();
    if (!page) {
        return fileName;
    }
    const QString named = fileName + QStringLiteral(".html");
    QFile::remove(named);
    return QFile::rename(fileName, named) ? named : fileName;
}
