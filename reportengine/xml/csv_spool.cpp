#include "reportengine/xml/csv_spool.h"

#include <QDir>
#include <cstring>
#include <utility>

#include "reportengine/stylesheet/large_xml_blocks.h"

TCsvSpool::TCsvSpool(TTarget target, qint64 memoryLimit) : target_(target), memoryLimit_(memoryLimit) {
    // Room for the limit and a last row up front: a buffer that grows step by step
    // leaves its smaller blocks behind in the heap.
    buffer_.reserve(memoryLimit_ + 64 * 1024);
}

TCsvSpool::~TCsvSpool() {
    LargeXmlBlockFree(block_);
}

bool TCsvSpool::Spill() {
    if (buffer_.size() < memoryLimit_) {
        return true;
    }
    if (target_ == TTarget::Block) {
        const bool ok = AppendToBlock(buffer_.constData(), buffer_.size());
        buffer_.resize(0);
        return ok;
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

bool TCsvSpool::AppendToBlock(const char* text, qsizetype length) {
    if (blockLength_ + length + 1 > blockCapacity_) {
        // Doubling: a block of tens of MiB is moved a few times, never row by row.
        const qsizetype capacity = std::max(2 * blockCapacity_, blockLength_ + length + 1 + memoryLimit_);
        char* grown = static_cast<char*>(LargeXmlBlockRealloc(block_, static_cast<std::size_t>(capacity)));
        if (!grown) {
            error_ = QStringLiteral("Out of memory for the CSV text");
            return false;
        }
        block_ = grown;
        blockCapacity_ = capacity;
    }
    std::memcpy(block_ + blockLength_, text, static_cast<std::size_t>(length));
    blockLength_ += length;
    block_[blockLength_] = 0;
    return true;
}

bool TCsvSpool::TakeBlock(char*& block, qsizetype& length) {
    const bool ok = buffer_.isEmpty() || AppendToBlock(buffer_.constData(), buffer_.size());
    buffer_.resize(0);
    block = std::exchange(block_, nullptr);
    length = std::exchange(blockLength_, 0);
    blockCapacity_ = 0;
    if (!ok) {
        LargeXmlBlockFree(block);
        block = nullptr;
        length = 0;
    } else if (block) {
        // The room left for further rows goes back.
        if (char* fitted = static_cast<char*>(LargeXmlBlockRealloc(block, static_cast<std::size_t>(length) + 1))) {
            block = fitted;
        }
    }
    return ok;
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

TCsvSections::~TCsvSections() {
    for (char* text : texts_) {
        LargeXmlBlockFree(text);
    }
}
