#pragma once

#include <QByteArray>

// A text of any length in one block of the large-block allocator (large_xml_blocks.h),
// such as a long report's transformed text: a QByteArray of tens of MiB would be
// fresh memory, faulted in page by page, on every report.
class TLargeText {
public:
    TLargeText() = default;
    ~TLargeText();
    TLargeText(const TLargeText&) = delete;
    TLargeText& operator=(const TLargeText&) = delete;

    // False when there is no room.
    bool Reserve(qsizetype capacity);
    bool Append(const char* bytes, qsizetype length);
    void Clear() { size_ = 0; }
    // Takes over a NUL-terminated block of the allocator (or of libxml2) holding the text.
    void Adopt(char* block, qsizetype size);
    qsizetype Size() const { return size_; }
    // The text without a copy, valid while this object lives unchanged.
    QByteArray View() const { return QByteArray::fromRawData(data_ ? data_ : "", size_); }

private:
    char* data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
};
