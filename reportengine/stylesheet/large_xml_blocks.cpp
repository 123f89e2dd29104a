#include "reportengine/stylesheet/large_xml_blocks.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "reportengine/stylesheet/xml_budget.h"

namespace {

constexpr std::size_t kLargeXmlBlockFrom = 4u << 20;
constexpr std::size_t kLargeBlockHugePage = 2u << 20;
constexpr std::size_t kLargeBlockSmallPage = 4096;
// Room before the block for its mapping's size; keeps the block 64-byte aligned.
constexpr std::size_t kLargeBlockHeaderBytes = 64;

struct TLargeBlockHeader {
    std::size_t mappedBytes;
};

std::size_t RoundUpLargeBlockBytes(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The blocks handed out here. A block starts kLargeBlockHeaderBytes bytes past a huge-page
// boundary, so a pointer elsewhere (nearly every block of the C library) is told
// apart without a look-up.
class TLargeBlockRegistry {
public:
    static TLargeBlockRegistry& Get() {
        static TLargeBlockRegistry registry;
        return registry;
    }
    static bool MayBeOurs(const void* block) {
        return (reinterpret_cast<std::uintptr_t>(block) & (kLargeBlockHugePage - 1)) == kLargeBlockHeaderBytes;
    }
    bool Add(void* block) {
        std::lock_guard lock(mutex_);
        try {
            blocks_.push_back(block);
        } catch (const std::bad_alloc&) {
            return false;  // called from C code: no exception may leave
        }
        return true;
    }
    // True when the block was ours (it is then no longer listed).
    bool Remove(void* block) {
        std::lock_guard lock(mutex_);
        const auto found = std::find(blocks_.begin(), blocks_.end(), block);
        if (found == blocks_.end()) {
            return false;
        }
        *found = blocks_.back();
        blocks_.pop_back();
        return true;
    }
    // Runs `move`, which gives up `from`'s address and returns the block's new one (null
    // when it fails, `from` then kept), and lists the new one in its place, under one
    // lock: another thread's block mapped at the freed address is listed only after, so
    // the two are never taken for one.
    template <class TMove>
    void* Move(void* from, TMove move) {
        std::lock_guard lock(mutex_);
        void* to = move();
        if (const auto listed = std::find(blocks_.begin(), blocks_.end(), from); to && listed != blocks_.end()) {
            *listed = to;
        }
        return to;
    }
    bool Contains(void* block) {
        std::lock_guard lock(mutex_);
        return std::find(blocks_.begin(), blocks_.end(), block) != blocks_.end();
    }

private:
    std::mutex mutex_;
    std::vector<void*> blocks_;
};

TLargeBlockHeader* LargeBlockHeaderOf(void* block) {
    return reinterpret_cast<TLargeBlockHeader*>(static_cast<char*>(block) - kLargeBlockHeaderBytes);
}

std::size_t LargeBlockCapacity(void* block) {
    return LargeBlockHeaderOf(block)->mappedBytes - kLargeBlockHeaderBytes;
}

// A mapping of `mapped` bytes that starts on a huge-page boundary; null when there is
// no room.
char* MapHugePageAligned(std::size_t mapped) {
    void* reserved =
        mmap(nullptr, mapped + kLargeBlockHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(reserved);
    auto* aligned =
        reinterpret_cast<char*>(RoundUpLargeBlockBytes(reinterpret_cast<std::uintptr_t>(start), kLargeBlockHugePage));
    if (aligned > start) {
        munmap(start, static_cast<std::size_t>(aligned - start));
    }
    if (const auto after = kLargeBlockHugePage - static_cast<std::size_t>(aligned - start); after > 0) {
        munmap(aligned + mapped, after);
    }
    return aligned;
}

// Only the mapping's whole huge pages are asked to be backed by them, so the resident
// tail is never more than the last small page.
void AskForHugePages(char* mapping, std::size_t mapped) {
    if (const std::size_t whole = mapped / kLargeBlockHugePage * kLargeBlockHugePage; whole > 0) {
        madvise(mapping, whole, MADV_HUGEPAGE);
    }
}

// Lists the block that starts in `mapping`; null (the mapping then gone) when the
// list cannot grow.
void* ListLargeBlock(char* mapping, std::size_t mapped) {
    reinterpret_cast<TLargeBlockHeader*>(mapping)->mappedBytes = mapped;
    void* block = mapping + kLargeBlockHeaderBytes;
    if (!TLargeBlockRegistry::Get().Add(block)) {
        munmap(mapping, mapped);
        return nullptr;
    }
    return block;
}

void* MapLargeBlock(std::size_t size) {
    const std::size_t mapped = RoundUpLargeBlockBytes(kLargeBlockHeaderBytes + size, kLargeBlockSmallPage);
    char* mapping = MapHugePageAligned(mapped);
    if (!mapping) {
        return nullptr;
    }
    AskForHugePages(mapping, mapped);
    return ListLargeBlock(mapping, mapped);
}

// Moves the block's pages to a larger mapping without copying them; null (the block
// left as it was) when that cannot be done.
void* GrowLargeBlock(void* block, std::size_t size) {
    const std::size_t mapped = RoundUpLargeBlockBytes(kLargeBlockHeaderBytes + size, kLargeBlockSmallPage);
    char* target = MapHugePageAligned(mapped);
    if (!target) {
        return nullptr;
    }
    void* grown = TLargeBlockRegistry::Get().Move(block, [&]() -> void* {
        void* moved = mremap(LargeBlockHeaderOf(block), LargeBlockHeaderOf(block)->mappedBytes, mapped,
                             MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (moved == MAP_FAILED) {
            munmap(target, mapped);
            return nullptr;
        }
        reinterpret_cast<TLargeBlockHeader*>(target)->mappedBytes = mapped;
        return target + kLargeBlockHeaderBytes;
    });
    if (grown) {
        AskForHugePages(target, mapped);
    }
    return grown;
}

void UnmapLargeBlock(void* block) {
    munmap(LargeBlockHeaderOf(block), LargeBlockHeaderOf(block)->mappedBytes);
}

bool IsLargeXmlBlock(void* block) {
    return block && TLargeBlockRegistry::MayBeOurs(block) && TLargeBlockRegistry::Get().Contains(block);
}

char* DuplicateLargeXmlText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(LargeXmlBlockMalloc(size));
    if (copy) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

// The bytes a block holds, as counted against the thread's stylesheet budget.
std::size_t BlockBytes(void* block) {
    if (!block) {
        return 0;
    }
    return IsLargeXmlBlock(block) ? LargeBlockCapacity(block) : malloc_usable_size(block);
}

void* AllocateBlock(std::size_t size) {
    if (size >= kLargeXmlBlockFrom) {
        if (void* block = MapLargeBlock(size)) {
            return block;
        }
    }
    return std::malloc(size);
}

void FreeBlock(void* block) {
    if (block && TLargeBlockRegistry::MayBeOurs(block) && TLargeBlockRegistry::Get().Remove(block)) {
        UnmapLargeBlock(block);
        return;
    }
    std::free(block);
}

void* ReallocateBlock(void* block, std::size_t size) {
    if (!block) {
        return AllocateBlock(size);
    }
    if (!IsLargeXmlBlock(block)) {
        if (size < kLargeXmlBlockFrom) {
            return std::realloc(block, size);
        }
        void* moved = MapLargeBlock(size);
        if (!moved) {
            return std::realloc(block, size);
        }
        std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
        std::free(block);
        return moved;
    }
    const std::size_t capacity = LargeBlockCapacity(block);
    if (size <= capacity) {
        // Shrinking gives back the whole small pages past the new end.
        const std::size_t keep = RoundUpLargeBlockBytes(kLargeBlockHeaderBytes + size, kLargeBlockSmallPage);
        if (keep < LargeBlockHeaderOf(block)->mappedBytes) {
            char* mapping = reinterpret_cast<char*>(LargeBlockHeaderOf(block));
            munmap(mapping + keep, LargeBlockHeaderOf(block)->mappedBytes - keep);
            LargeBlockHeaderOf(block)->mappedBytes = keep;
        }
        return block;
    }
    if (void* grown = GrowLargeBlock(block, size)) {
        return grown;
    }
    void* moved = MapLargeBlock(size);
    if (!moved) {
        return nullptr;
    }
    std::memcpy(moved, block, capacity);
    FreeBlock(block);
    return moved;
}

}  // namespace

// Each block is counted against the stylesheet budget of the thread that allocates or
// frees it (xml_budget.h); one beyond the budget is refused like one beyond memory.
void* LargeXmlBlockMalloc(std::size_t size) {
    if (!TXmlBudget::Counting()) {
        return AllocateBlock(size);
    }
    if (!TXmlBudget::MayTake(size)) {
        return nullptr;
    }
    void* block = AllocateBlock(size);
    TXmlBudget::Took(BlockBytes(block));
    return block;
}

void LargeXmlBlockFree(void* block) {
    if (TXmlBudget::Counting()) {
        TXmlBudget::Gave(BlockBytes(block));
    }
    FreeBlock(block);
}

void* LargeXmlBlockRealloc(void* block, std::size_t size) {
    if (!TXmlBudget::Counting()) {
        return ReallocateBlock(block, size);
    }
    const std::size_t before = BlockBytes(block);
    if (size > before && !TXmlBudget::MayTake(size - before)) {
        return nullptr;
    }
    void* moved = ReallocateBlock(block, size);
    if (moved) {
        TXmlBudget::Gave(before);
        TXmlBudget::Took(BlockBytes(moved));
    }
    return moved;
}

void UseLargeXmlBlocks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only over the C library's own functions: a library that gave libxml2 its own
        // allocator keeps it (the blocks handed to libxml2 here are then copied).
        xmlFreeFunc freeFunction = nullptr;
        xmlMallocFunc mallocFunction = nullptr;
        xmlReallocFunc reallocFunction = nullptr;
        xmlStrdupFunc strdupFunction = nullptr;
        xmlMemGet(&freeFunction, &mallocFunction, &reallocFunction, &strdupFunction);
        if (freeFunction == &std::free && mallocFunction == &std::malloc && reallocFunction == &std::realloc) {
            xmlMemSetup(LargeXmlBlockFree, LargeXmlBlockMalloc, LargeXmlBlockRealloc, DuplicateLargeXmlText);
        }
    });
}
