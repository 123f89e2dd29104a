#include "collector/core/store_thread.h"

// The hook of the limit-change collection. Until the collection of changed limits for
// the loggers is built, a pass has nothing to collect: the tags' flags stay set in the
// database, so nothing is lost for the pass that will collect them.
void TStoreThread::SyncLimitChanges() {}
