#include "reportengine/xml/csv_spool.h"

#include <QDir>

TCsvSpool::TCsvSpool(qint64 memoryLimit) : memoryLimit_(memoryLimit) {
    // Room for the limit and a last row up front: a buffer that grows step by step
    // leaves its smaller blocks behind in the heap.
    buffer_.reserve(memoryLimit_ + 64 * 1024);
}

bool TCsvSpool::Spill() {
    if (buffer_.size() < memoryLimit_) {
        return true;
    }
    if (!file_) {
        file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/qorv-report-XXXXXX.csv"));
        if (!file_->open()) {
            error_ = file_->errorString();
            return false;
        }
    }
    if (file_->write(buffer_) != buffer_.size()) {
        error_ = file_->errorString();
        return false;
    }
    buffer_.resize(0);  // keeps its capacity for the next rows
    return true;
}

bool TCsvSpool::CopyTo(QIODevice& out) {
    bool ok = true;
    if (file_) {
        // The rows still in memory go after the file's; the buffer then carries the
        // file over in pieces of its own size.
        ok = file_->write(buffer_) == buffer_.size() && file_->seek(0);
        const qsizetype piece = std::max<qsizetype>(buffer_.capacity(), 64 * 1024);
        while (ok && !file_->atEnd()) {
            buffer_.resize(piece);
            const qint64 n = file_->read(buffer_.data(), piece);
            ok = n > 0 && out.write(buffer_.constData(), n) == n;
        }
        if (!ok) {
            error_ = file_->errorString();
        }
        file_.reset();
    } else if (!buffer_.isEmpty() && out.write(buffer_) != buffer_.size()) {
        error_ = out.errorString();
        ok = false;
    }
    buffer_.resize(0);
    return ok;
}
