/*
 * Holds bytes in memory with one position that Write, Read and Seek share and move. Writing in the
 * middle overwrites and keeps the bytes behind it; saving takes the whole buffer wherever the
 * position stands.
 */
#include "datastore/common/text_stream.h"

#include <QFile>
#include <algorithm>
#include <cstring>

qint64 TTextStream::Write(const char* data, qint64 count) {
    if (count <= 0) {
        return 0;
    }
    // With 10 bytes held and the position at 8, writing 5 bytes grows the buffer to 13.
    if (position_ + count > buffer_.size()) {
        buffer_.resize(position_ + count);
    }
    std::memcpy(buffer_.data() + position_, data, static_cast<size_t>(count));
    position_ += count;
    return count;
}

qint64 TTextStream::Read(char* data, qint64 count) {
    // Seek may leave the position beyond the end, where nothing is available and the result is 0.
    const qint64 available = std::max<qint64>(0, buffer_.size() - position_);
    const qint64 n = std::min(count, available);
    if (n > 0) {
        std::memcpy(data, buffer_.constData() + position_, static_cast<size_t>(n));
        position_ += n;
    }
    return n;
}

qint64 TTextStream::Seek(qint64 offset, SeekOrigin origin) {
    switch (origin) {
        case soBeginning:
            position_ = offset;
            break;
        case soCurrent:
            position_ += offset;
            break;
        case soEnd:
            position_ = buffer_.size() + offset;
            break;
    }
    // Only the lower end is limited; a position beyond the buffer is kept.
    position_ = std::max<qint64>(0, position_);
    return position_;
}

void TTextStream::SetSize(qint64 size) {
    buffer_.resize(std::max<qint64>(0, size));
    position_ = std::min(position_, buffer_.size());
}

void TTextStream::Clear() {
    buffer_.clear();
    position_ = 0;
}

bool TTextStream::SaveToFile(const QString& fileName) const {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(buffer_) == buffer_.size();
}

bool TTextStream::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    // A failed open leaves the old contents and position as they were.
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    buffer_ = file.readAll();
    position_ = 0;
    return true;
}
