#include "desktop/datatools/import/import_text_file.h"

#include <QFile>
#include <QStringDecoder>

QString DecodeImportText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder windows1252("windows-1252");
        text = windows1252.isValid() ? windows1252.decode(bytes) : QString::fromLatin1(bytes);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QStringList SplitImportLines(const QString& text) {
    QStringList lines;
    const qsizetype length = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < length && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < length)
        lines << text.mid(start);
    return lines;
}

bool ReadImportFile(const QString& path, QStringList& lines, QString& error, qint64 maxBytes) {
    lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QString tooLarge = QStringLiteral("The file is larger than %1 bytes.").arg(maxBytes);
    if (file.size() > maxBytes) {
        error = tooLarge;
        return false;
    }
    // Read at most one byte beyond the limit: a file that grows meanwhile stays bounded.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        error = tooLarge;
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    lines = SplitImportLines(DecodeImportText(bytes));
    return true;
}
