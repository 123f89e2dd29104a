/*
 * Keeps a growing text in one block from the LargeXmlBlock functions, which the object owns and
 * frees; Append enlarges it through Reserve.
 */
#include "reportengine/stylesheet/large_text.h"

#include <algorithm>
#include <cstring>

#include "reportengine/stylesheet/large_xml_blocks.h"

TLargeText::~TLargeText() {
    LargeXmlBlockFree(data_);
}

void TLargeText::Adopt(char* block, qsizetype size) {
    LargeXmlBlockFree(data_);
    data_ = block;
    size_ = size;
    capacity_ = size;
}

bool TLargeText::Reserve(qsizetype capacity) {
    if (capacity <= capacity_) {
        return true;
    }
    // On failure the old block stays in place, so the text so far is kept.
    char* grown = static_cast<char*>(LargeXmlBlockRealloc(data_, static_cast<std::size_t>(capacity)));
    if (!grown) {
        return false;
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
}

bool TLargeText::Append(const char* bytes, qsizetype length) {
    // Doubling keeps repeated appends cheap. A first append of 100 bytes reserves 65636, and a
    // full block of 10 MiB grows to 20 MiB for a small one.
    if (size_ + length > capacity_ && !Reserve(std::max(2 * capacity_, size_ + length + 64 * 1024))) {
        return false;
    }
    std::memcpy(data_ + size_, bytes, static_cast<std::size_t>(length));
    size_ += length;
    return true;
}
