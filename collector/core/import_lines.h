#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "collector/core/point_queue.h"

// The lines of an import file as the parsers read them, one at a time, so that a large
// file is never held whole: a carriage return or line feed ends a line; empty lines and
// control bytes are dropped; with SkipShortLines also every line of two characters or
// fewer (they carry nothing the line parsers read).
class TImportLines {
public:
    virtual ~TImportLines() = default;

    // The next line; false at the end.
    bool Next(QString& line);
    // The line Next would give, without taking it; null at the end.
    const QString* Peek();

    bool SkipShortLines = false;

protected:
    // The next raw line (empty lines already dropped); false at the end.
    virtual bool ReadLine(QString& line) = 0;

private:
    bool Fill();
    std::optional<QString> ahead_;
    bool ended_ = false;
};

// Over lines already in memory (the parsers' tests, short documents).
class TListImportLines : public TImportLines {
public:
    explicit TListImportLines(QStringList lines) : lines_(std::move(lines)) {}

protected:
    bool ReadLine(QString& line) override;

private:
    QStringList lines_;
    qsizetype next_ = 0;
};

// Over a file, read in 64 KiB pieces. Logger files are UTF-8 when a line is valid UTF-8,
// otherwise single-byte text.
class TFileImportLines : public TImportLines {
public:
    explicit TFileImportLines(const QString& path) : file_(path) {}

    // False when the file cannot be opened (its writer may still hold it).
    bool Open();
    // A read broke off before the end of the file.
    bool Failed() const { return failed_; }

protected:
    bool ReadLine(QString& line) override;

private:
    QFile file_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

// Every line of the file; false when it cannot be opened or read whole.
bool ReadImportLines(const QString& path, QStringList& lines);

// Where a parser hands a slice of the records it has made, so that a large file is
// queued in pieces while it is read. Without one the parser keeps everything in its one
// batch.
using TSliceSink = std::function<void(TPointBatch&& slice)>;

// Hands the batch to the sink once it holds `sliceRecords` records or more.
inline void FlushWhenFull(TPointBatch& batch, const TSliceSink& sink, size_t sliceRecords) {
    if (sink && batch.size() >= sliceRecords) {
        sink(std::move(batch));
        batch.clear();
    }
}

// Thrown through a parser by a sink that must stop the reading (the collector is ending).
// No std::exception: the parsers report those as a broken file.
struct TImportInterrupted {};

// Records per slice: small enough to keep the collector's memory flat, large enough that
// the store thread's slices stay efficient.
inline constexpr size_t kImportSliceRecords = 20000;
