#pragma once

#include <cstddef>

// Large blocks of libxml2 and libxslt (a long report's CSV text in its node, and the
// copies xsl:value-of makes of it) mapped on their own and backed by huge pages where
// the kernel offers them. A fresh block of tens of MiB from the C library costs one
// page fault per 4 KiB, which here takes far longer than filling the block; a block
// in huge pages takes one per 2 MiB. Freed blocks go back to the system at once, so
// the process does not keep the memory of its largest report. Smaller blocks stay
// with the C library.

// Makes libxml2 and libxslt take their blocks here (once per process; blocks the C
// library gave them before are still freed there), unless something else in the
// process gave them an allocator of its own.
void UseLargeXmlBlocks();

// The allocator itself, for buffers that libxml2 takes over or that hold as much
// (xmlMalloc, xmlRealloc and xmlFree semantics). Blocks count against the thread's
// stylesheet budget while one is open (xml_budget.h); beyond it they are refused.
void* LargeXmlBlockMalloc(std::size_t size);
void* LargeXmlBlockRealloc(void* block, std::size_t size);
void LargeXmlBlockFree(void* block);
