#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "desktop/datatools/import/import_text_file.h"

// The lines of an import file, or of a preprocess script's result, read on demand: the
// text is copied once into a private temporary file (so a file changed meanwhile does
// not change what is imported), and only an index of every so many lines and one block
// of lines stay in memory, however large the file is or however many lines it holds.
//
// Encodings: a byte-order mark tells UTF-8, UTF-16 LE or UTF-16 BE; without one the text
// is UTF-8 when it is valid UTF-8, else Windows-1252; a file holding zero bytes without a
// mark (UTF-16 without its mark) is refused. Lines end at CR, LF or CRLF; empty
// lines count (row numbers count them), and a line break at the end adds no empty line.
//
// Copies share the text; each copy keeps its own block.
class TImportLines {
public:
    enum class TEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian, Windows1252 };

    TImportLines() = default;
    // Lines held in memory as they are (small texts, tests).
    TImportLines(const QStringList& lines);  // NOLINT: a list of lines is such a text

    // Reads the file. False with the reason in `error` when it cannot be read, is larger
    // than `maxBytes`, has no encoding recognised (UnrecognisedEncodingText) or holds a
    // line longer than kMaxImportLineChars.
    bool Open(const QString& path, QString& error, qint64 maxBytes = kMaxImportFileBytes);
    // Takes the lines of a text. False as Open.
    bool SetText(const QString& text, QString& error);

    int size() const;
    bool isEmpty() const { return size() == 0; }
    // The line at a 0-based index; empty outside.
    QString at(int index) const;
    QString operator[](int index) const { return at(index); }
    bool operator==(const TImportLines& other) const;
    TEncoding Encoding() const;

    // The lines each followed by a carriage return, as the preprocess script gets them.
    // False when that text would be longer than `maxChars`.
    bool JoinedText(QString& text, qsizetype maxChars) const;

    // What is held in memory beside the lines of one block: an index entry per block.
    qsizetype IndexEntries() const;
    // The characters of the block held now: at most kBlockBytes and one line more.
    qsizetype HeldChars() const;

    // A block ends after so many lines, or after the line that reaches so many bytes.
    static constexpr int kBlockLines = 256;
    static constexpr qint64 kBlockBytes = 256 * 1024;

private:
    struct TBacking;
    void LoadBlockOf(int index) const;

    std::shared_ptr<const TBacking> backing_;
    QStringList memory_;
    bool inMemory_ = true;
    mutable int blockIndex_ = -1;
    mutable int blockFirstLine_ = 0;
    mutable QStringList block_;
};
