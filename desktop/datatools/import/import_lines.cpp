/*
 * Copies a text into a temporary file while noting where blocks of lines begin, then serves single
 * lines by decoding just the block that holds them. Open pulls the source through in chunks: each
 * is checked, written to the copy and passed to TLineScanner, whose block starts become the index.
 * A line outside the block held now makes at() call LoadBlockOf, which finds the right block by
 * binary search. Reading in order is therefore cheap, while jumping between distant lines decodes
 * a block each time.
 */
#include "desktop/datatools/import/import_lines.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kReadChunkBytes = 1024 * 1024;

// Where a block begins: its first line and the byte that line starts at.
struct TBlockStart {
    int FirstLine = 0;
    qint64 Offset = 0;
};

// A fresh decoder serves one whole block, and blocks begin at line starts, so no state has to pass
// from one call to the next. Where Qt knows no codec named windows-1252, Latin-1 stands in; the
// two differ only in the bytes 0x80 to 0x9F.
QStringDecoder DecoderOf(TImportLines::TEncoding encoding) {
    switch (encoding) {
        case TImportLines::TEncoding::Utf16LittleEndian:
            return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        case TImportLines::TEncoding::Utf16BigEndian:
            return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        case TImportLines::TEncoding::Windows1252: {
            QStringDecoder windows1252("windows-1252");
            return windows1252.isValid() ? std::move(windows1252) : QStringDecoder(QStringDecoder::Latin1);
        }
        case TImportLines::TEncoding::Utf8:
            break;
    }
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
}

// The encoding a byte-order mark names, and the mark's length; UTF-8 of length 0 without one.
TImportLines::TEncoding EncodingOfMark(const QByteArray& head, qint64& markLength) {
    markLength = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        markLength = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        markLength = 2;
        return TImportLines::TEncoding::Utf16LittleEndian;
    } else if (head.startsWith("\xFE\xFF")) {
        markLength = 2;
        return TImportLines::TEncoding::Utf16BigEndian;
    }
    return TImportLines::TEncoding::Utf8;
}

// Finds the line starts of a text read chunk by chunk, code unit by code unit (a line
// break is one unit in every encoding here, never part of another character).
class TLineScanner {
public:
    TLineScanner(int unitBytes, bool bigEndian, qint64 start) : unitBytes_(unitBytes), bigEndian_(bigEndian) {
        blocks.push_back({0, start});
        lineStart_ = start;
        blockStart_ = start;
        position_ = start;
    }

    // False when a line is too long; `error` then says which.
    bool Scan(const QByteArray& chunk, QString& error) {
        const char* data = chunk.constData();
        const qsizetype size = chunk.size();
        qsizetype at = 0;
        // A carried byte needs a chunk that is not empty, since data[0] completes the unit; Open
        // stops at an empty read and so keeps to this.
        if (!carried_.isEmpty()) {  // half a UTF-16 unit from the chunk before
            carried_.append(data[0]);
            at = 1;
            if (!Unit(UnitAt(carried_.constData()), error)) {
                return false;
            }
            carried_.clear();
        }
        for (; at + unitBytes_ <= size; at += unitBytes_) {
            if (!Unit(UnitAt(data + at), error)) {
                return false;
            }
        }
        if (at < size) {
            carried_ = QByteArray(data + at, size - at);
        }
        return true;
    }

    void Finish(qint64 end) {
        if (lineStart_ < end) {
            ++lineCount;  // the last line, without a break
        }
    }

    std::vector<TBlockStart> blocks;
    int lineCount = 0;

private:
    unsigned UnitAt(const char* at) const {
        const auto byte = [at](int index) { return static_cast<unsigned>(static_cast<unsigned char>(at[index])); };
        if (unitBytes_ == 1) {
            return byte(0);
        }
        return bigEndian_ ? (byte(0) << 8 | byte(1)) : (byte(1) << 8 | byte(0));
    }

    // Takes one code unit. A CR ends the line at once, and an LF right after it only moves the
    // start of the next line past itself, so CRLF counts once. The flag is a member, so this also
    // holds when CR and LF fall into different chunks.
    bool Unit(unsigned unit, QString& error) {
        const qint64 here = position_;
        position_ += unitBytes_;
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (unit == '\n') {
                lineStart_ = position_;
                return true;
            }
        }
        if (unit == '\r' || unit == '\n') {
            afterCarriageReturn_ = unit == '\r';
            EndLine(position_);
            return true;
        }
        // A due block is opened only when its first line has a unit. By then an LF belonging to
        // the previous CR has been skipped, so the offset is the true line start, and a text that
        // ends here gets no empty block.
        if (here == lineStart_ && blockDue_) {
            blocks.push_back({lineCount, lineStart_});
            blockStart_ = lineStart_;
            blockDue_ = false;
        }
        // The quotient is the unit's 0-based place in its line: a line of exactly
        // kMaxImportLineChars units passes, and one more unit fails. lineCount counts finished
        // lines, so the current row is lineCount + 1.
        if ((here - lineStart_) / unitBytes_ >= kMaxImportLineChars) {
            error = QStringLiteral("Row %1 is longer than %2 characters.")
                        .arg(lineCount + 1, 4, 10, QLatin1Char('0'))
                        .arg(kMaxImportLineChars);
            return false;
        }
        return true;
    }

    void EndLine(qint64 nextStart) {
        // A break standing at the line start means the line has no other unit, so Unit had no
        // chance to open the due block. This must come before lineCount rises, because the block's
        // FirstLine is the index of this very line.
        if (lineStart_ == nextStart - unitBytes_ && blockDue_) {
            // An empty line that begins a block.
            blocks.push_back({lineCount, lineStart_});
            blockStart_ = lineStart_;
            blockDue_ = false;
        }
        ++lineCount;
        lineStart_ = nextStart;
        // Whichever limit is reached first makes a block due, so many short lines and a few long
        // ones both give blocks of bounded size. The line that reaches the byte limit still
        // belongs to the old block.
        if (lineCount - blocks.back().FirstLine >= TImportLines::kBlockLines ||
            nextStart - blockStart_ >= TImportLines::kBlockBytes) {
            blockDue_ = true;
        }
    }

    int unitBytes_;
    bool bigEndian_;
    qint64 position_ = 0;
    qint64 lineStart_ = 0;
    qint64 blockStart_ = 0;
    bool blockDue_ = false;
    bool afterCarriageReturn_ = false;
    QByteArray carried_;
};

}  // namespace

// What copies of a TImportLines share. Offsets in Blocks and End are byte positions in File, which
// holds the source unchanged, mark included. Copies also share the file's read position, so they
// must not load blocks from two threads at once.
struct TImportLines::TBacking {
    std::unique_ptr<QTemporaryFile> File;
    TEncoding Encoding = TEncoding::Utf8;
    qint64 End = 0;
    int LineCount = 0;
    std::vector<TBlockStart> Blocks;
};

TImportLines::TImportLines(const QStringList& lines) : memory_(lines) {}

// Builds the new backing aside and puts it in place only at the end, so a failure leaves the lines
// held before as they were.
bool TImportLines::Open(const QString& path, QString& error, qint64 maxBytes) {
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
    auto backing = std::make_shared<TBacking>();
    backing->File = std::make_unique<QTemporaryFile>();
    if (!backing->File->open()) {
        error = backing->File->errorString();
        return false;
    }
    qint64 markLength = 0;
    backing->Encoding = EncodingOfMark(file.peek(3), markLength);
    const bool utf16 = backing->Encoding != TEncoding::Utf8;
    TLineScanner scanner(utf16 ? 2 : 1, backing->Encoding == TEncoding::Utf16BigEndian, markLength);
    QStringDecoder utf8Check(QStringDecoder::Utf8);
    qint64 total = 0;
    while (!file.atEnd()) {
        // Read at most one chunk beyond the limit: a file that grows meanwhile stays bounded.
        const QByteArray chunk = file.read(kReadChunkBytes);
        // An empty read ends the loop even if atEnd() stays false, as after a read error;
        // file.error() below tells an error from the end.
        if (chunk.isEmpty()) {
            break;
        }
        total += chunk.size();
        if (total > maxBytes) {
            error = tooLarge;
            return false;
        }
        if (backing->Encoding == TEncoding::Utf8 && markLength == 0) {
            // Zero bytes stand in no text of UTF-8 or Windows-1252: it is UTF-16 (or no
            // text) without the mark that would tell which.
            if (chunk.contains('\0')) {
                error = UnrecognisedEncodingText();
                return false;
            }
            // The decoder keeps its state between chunks, so a character cut by a chunk border is
            // not taken for an error.
            const QString decoded = utf8Check(chunk);  // only whether it is valid
        }
        if (backing->File->write(chunk) != chunk.size()) {
            error = backing->File->errorString();
            return false;
        }
        // The byte-order mark is no part of the first line.
        const bool first = total == chunk.size();
        if (!scanner.Scan(first ? chunk.mid(markLength) : chunk, error)) {
            return false;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    // A write that fails late, as on a full disk, must show here: LoadBlockOf cannot report an
    // error, and at() would just give empty lines.
    if (!backing->File->flush()) {
        error = backing->File->errorString();
        return false;
    }
    // The switch can wait until all is scanned because CR and LF are the same single bytes in both
    // encodings, so the line starts found stay right.
    if (markLength == 0 && utf8Check.hasError()) {
        backing->Encoding = TEncoding::Windows1252;
    }
    scanner.Finish(total);
    backing->End = total;
    backing->LineCount = scanner.lineCount;
    backing->Blocks = std::move(scanner.blocks);
    backing_ = std::move(backing);
    memory_.clear();
    // size(), Encoding() and at() read backing_ when this is false, so the two must change
    // together. The block of the former text is dropped too, or at() could still answer from it.
    inMemory_ = false;
    blockIndex_ = -1;
    block_.clear();
    return true;
}

// Writes the text as UTF-8 to a file that lives until this call returns, then lets Open make its
// own copy. The size limit is lifted, but Open's checks for zero bytes and overlong lines still
// apply.
bool TImportLines::SetText(const QString& text, QString& error) {
    QTemporaryFile file;
    if (!file.open()) {
        error = file.errorString();
        return false;
    }
    // Written in pieces: the text's bytes are never all in memory beside it.
    QStringEncoder utf8(QStringEncoder::Utf8);
    constexpr qsizetype kPiece = 256 * 1024;
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        // One encoder serves all pieces, so a surrogate pair split between two of them is still
        // encoded as one character.
        const QByteArray bytes = utf8.encode(QStringView(text).mid(at, kPiece));
        if (file.write(bytes) != bytes.size()) {
            error = file.errorString();
            return false;
        }
    }
    file.close();
    return Open(file.fileName(), error, std::numeric_limits<qint64>::max());
}

int TImportLines::size() const {
    return inMemory_ ? static_cast<int>(memory_.size()) : backing_->LineCount;
}

TImportLines::TEncoding TImportLines::Encoding() const {
    return inMemory_ ? TEncoding::Utf8 : backing_->Encoding;
}

QString TImportLines::at(int index) const {
    if (index < 0 || index >= size()) {
        return QString();
    }
    if (inMemory_) {
        return memory_[index];
    }
    // After a failed load block_ is empty, so this test fails again and the next call retries.
    if (blockIndex_ < 0 || index < blockFirstLine_ || index >= blockFirstLine_ + block_.size()) {
        LoadBlockOf(index);
    }
    return block_.value(index - blockFirstLine_);
}

void TImportLines::LoadBlockOf(int index) const {
    const std::vector<TBlockStart>& blocks = backing_->Blocks;
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), index,
                                        [](int line, const TBlockStart& block) { return line < block.FirstLine; });
    const std::size_t number = static_cast<std::size_t>(after - blocks.begin()) - 1;
    const qint64 from = blocks[number].Offset;
    const qint64 to = number + 1 < blocks.size() ? blocks[number + 1].Offset : backing_->End;
    block_.clear();
    blockIndex_ = static_cast<int>(number);
    blockFirstLine_ = blocks[number].FirstLine;
    QFile& file = *backing_->File;
    if (!file.seek(from)) {
        return;
    }
    QStringDecoder decoder = DecoderOf(backing_->Encoding);
    // SplitImportLines must end lines exactly where TLineScanner does, since at() counts from
    // blockFirstLine_ into this list.
    block_ = SplitImportLines(decoder.decode(file.read(to - from)));
}

bool TImportLines::operator==(const TImportLines& other) const {
    if (size() != other.size()) {
        return false;
    }
    // Copies of one text share the backing and need no reading; otherwise the lines are compared
    // one by one, whatever their encodings.
    if (!inMemory_ && !other.inMemory_ && backing_ == other.backing_) {
        return true;
    }
    for (int index = 0; index < size(); ++index) {
        if (at(index) != other.at(index)) {
            return false;
        }
    }
    return true;
}

bool TImportLines::JoinedText(QString& text, qsizetype maxChars) const {
    text.clear();
    for (int index = 0; index < size(); ++index) {
        const QString line = at(index);
        // The 1 is for the carriage return. With maxChars 10, "abcd" and "efgh" fit exactly, while
        // "abcd" and "efghi" would need 11 and give false with an empty text.
        if (text.size() + line.size() + 1 > maxChars) {
            text.clear();
            return false;
        }
        text += line;
        text += QLatin1Char('\r');
    }
    return true;
}

qsizetype TImportLines::IndexEntries() const {
    return inMemory_ ? 0 : static_cast<qsizetype>(backing_->Blocks.size());
}

qsizetype TImportLines::HeldChars() const {
    qsizetype chars = 0;
    for (const QString& line : block_) {
        chars += line.size();
    }
    return chars;
}
