/*
 * Turns a logger file, or a list in memory, into a stream of text lines with one line of
 * look-ahead. Next and Peek both go through Fill, which pulls raw lines from the source's ReadLine
 * until one passes the length test and parks it in ahead_. Once ReadLine reports the end, ended_
 * stops further calls to it.
 */
#include "collector/core/import_lines.h"

#include <QStringDecoder>

namespace {

// Stateless makes a sequence cut off at the line's end count as an error instead of waiting for
// more bytes. A lone byte 0xB0 is not valid UTF-8, so such a line is read again as Latin-1.
QString DecodeLoggerText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

constexpr qsizetype kPieceBytes = 65536;

}  // namespace

bool TImportLines::Fill() {
    while (!ahead_ && !ended_) {
        QString line;
        if (!ReadLine(line)) {
            ended_ = true;
        } else if (!SkipShortLines || line.size() > 2) {
            ahead_ = std::move(line);
        }
    }
    return ahead_.has_value();
}

bool TImportLines::Next(QString& line) {
    if (!Fill()) {
        return false;
    }
    line = std::move(*ahead_);
    ahead_.reset();
    return true;
}

const QString* TImportLines::Peek() {
    return Fill() ? &*ahead_ : nullptr;
}

bool TListImportLines::ReadLine(QString& line) {
    while (next_ < lines_.size()) {
        line = std::move(lines_[next_++]);
        if (!line.isEmpty()) {
            return true;
        }
    }
    return false;
}

bool TFileImportLines::Open() {
    return file_.open(QIODevice::ReadOnly);
}

bool TFileImportLines::ReadLine(QString& line) {
    QByteArray bytes;
    for (;;) {
        if (position_ >= buffer_.size()) {
            if (atEnd_) {
                break;
            }
            buffer_.resize(kPieceBytes);
            const qint64 got = file_.read(buffer_.data(), kPieceBytes);
            // A failed read also sets atEnd_, so what was gathered is still given as the last line
            // and no read follows.
            if (got <= 0) {
                failed_ = got < 0;
                atEnd_ = true;
                buffer_.clear();
                position_ = 0;
                break;
            }
            buffer_.resize(got);
            position_ = 0;
        }
        const char c = buffer_[position_++];
        if (c == '\r' || c == '\n') {
            // In a CR LF pair the second byte finds bytes empty and makes no line.
            if (!bytes.isEmpty()) {
                line = DecodeLoggerText(bytes);
                return true;
            }
        } else if (static_cast<unsigned char>(c) >= 32) {
            bytes.append(c);
        }
    }
    if (bytes.isEmpty()) {
        return false;
    }
    line = DecodeLoggerText(bytes);
    return true;
}

bool ReadImportLines(const QString& path, QStringList& lines) {
    TFileImportLines file(path);
    if (!file.Open()) {
        return false;
    }
    QString line;
    while (file.Next(line)) {
        lines.append(std::move(line));
    }
    return !file.Failed();
}
