#pragma once

// Hands the heap's free memory back to the system. After a large file or batch the
// allocator keeps its freed pages; without this the resident size stays at its peak and
// the memory guard would end a collector that is in fact idle.
void GiveMemoryBack();

// What counts as large: after a file or batch of this many bytes or points.
inline constexpr long long kLargeFileBytes = 4LL * 1024 * 1024;
inline constexpr int kLargeBatchPoints = 50000;
