/*
 * Turns the bytes of a data file into text and cuts that text into rows; the two steps share no
 * state.
 */
#include "desktop/datatools/import/import_text_file.h"

#include <QStringDecoder>

QString UnrecognisedEncodingText() {
    return QStringLiteral("The encoding of the file is not recognised (a UTF-16 file needs its byte-order mark).");
}

QString DecodeImportText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A lone byte B0, for example, is invalid UTF-8 and becomes "°" through this fallback. Where
    // Qt offers no windows-1252 codec, Latin-1 stands in; it differs only for the bytes 80 to 9F.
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
        // Steps over the LF of a CRLF so that the pair ends one line: "a\r\nb" gives "a" and "b",
        // with no empty line between them.
        if (c == QLatin1Char('\r') && i + 1 < length && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < length)
        lines << text.mid(start);
    return lines;
}
