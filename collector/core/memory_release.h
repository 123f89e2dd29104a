#pragma once

// Hands the heap's free memory back to the system. After a large file or batch the
// allocator keeps its freed pages; without this the resident size stays at its peak and
// the memory guard would end a collector that is in fact idle.
void GiveMemoryBack();

class TVardelDatabase;
// What an idle store thread lets go of: the connection's page cache (SQLite keeps up to
// its cache size of pages of every table it wrote, and lets the cache grow with the
// database), then the heap's free pages. The cache fills again from the system's file
// cache when work comes.
void ReleaseIdleMemory(TVardelDatabase* connection);

// What counts as large: after a file or batch of this many bytes or points.
inline constexpr long long kLargeFileBytes = 4LL * 1024 * 1024;
inline constexpr int kLargeBatchPoints = 50000;
