// The allocator of libxml2's large blocks: contents kept as blocks grow and shrink, and
// blocks of the C library handed to it still freed and moved right.
#include <gtest/gtest.h>

#include <libxml/xmlmemory.h>
#include <libxml/xmlstring.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "reportengine/stylesheet/large_xml_blocks.h"
#include "reportengine/stylesheet/xml_sandbox.h"

namespace {

bool LargeBlockHoldsPattern(const char* block, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 4093) {
        if (block[i] != static_cast<char>(i % 251)) {
            return false;
        }
    }
    return true;
}

void FillLargeBlockPattern(char* block, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 4093) {
        block[i] = static_cast<char>(i % 251);
    }
}

TEST(LargeXmlBlocksTest, ContentStaysAsBlocksGrowShrinkAndMoveBetweenAllocators) {
    constexpr std::size_t kMiB = 1 << 20;
    // From the C library, grown past the threshold, then grown and shrunk as a large block.
    auto* block = static_cast<char*>(LargeXmlBlockMalloc(100));
    ASSERT_NE(block, nullptr);
    FillLargeBlockPattern(block, 100);
    block = static_cast<char*>(LargeXmlBlockRealloc(block, 6 * kMiB));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(LargeBlockHoldsPattern(block, 100));
    FillLargeBlockPattern(block, 6 * kMiB);
    for (const std::size_t size : {20 * kMiB, 5 * kMiB, 64 * kMiB, std::size_t{1000}}) {
        block = static_cast<char*>(LargeXmlBlockRealloc(block, size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(LargeBlockHoldsPattern(block, std::min(size, 5 * kMiB))) << size;
        block[size - 1] = 1;  // the whole size is there to be written
    }
    LargeXmlBlockFree(block);
    // A block the C library gave before the allocator took over is freed there.
    LargeXmlBlockFree(std::malloc(64));
    LargeXmlBlockFree(nullptr);
}

TEST(LargeXmlBlocksTest, LibxmlTakesItsLargeBlocksHere) {
    InitXmlSandbox();
    EXPECT_EQ(xmlFree, &LargeXmlBlockFree);
    std::string text(9 << 20, 'x');
    xmlChar* copy = xmlStrndup(reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(copy)), text.size());
    xmlFree(copy);
}

}  // namespace
