#include "reportengine/xml/csv_spool.h"

#include <QDir>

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
        ok = file_->seek(0);
        QByteArray chunk;
        while (ok && !file_->atEnd()) {
            chunk = file_->read(1 << 20);
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        if (!ok) {
            error_ = file_->errorString();
        }
        file_.reset();
    }
    if (ok && !buffer_.isEmpty() && out.write(buffer_) != buffer_.size()) {
        error_ = out.errorString();
        ok = false;
    }
    buffer_.clear();
    return ok;
}
