/*
 * Reads archive text as UTF-8 and, on any decoding error, decodes the same bytes afresh through a
 * single-byte table; writing is UTF-8 only.
 */
#include "reportengine/package/archive_text.h"

#include <QStringDecoder>

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest equals Latin-1 (undefined bytes map to themselves).
constexpr char16_t kCp1252HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte keeps the index in 0 to 31: 0x80 takes entry 0 (U+20AC), while 0xE9
        // maps to U+00E9 directly.
        text.append(byte >= 0x80 && byte <= 0x9F ? QChar(kCp1252HighControls[byte - 0x80]) : QChar(byte));
    }
    return text;
}

}  // namespace

QString DecodeArchiveText(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return DecodeWindows1252(bytes);
}

QByteArray EncodeArchiveText(const QString& text) {
    return text.toUtf8();
}
