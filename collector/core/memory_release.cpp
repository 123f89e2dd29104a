/*
 * Gives up what an idle process holds in memory, the database cache before the heap, so that pages
 * freed by the first step can leave with the second.
 */
#include "collector/core/memory_release.h"

#include <malloc.h>

#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"

void GiveMemoryBack() {
    ::malloc_trim(0);
}

void ReleaseIdleMemory(TVardelDatabase* connection) {
    if (connection && connection->Dialect == kDialectSQLite && connection->Connected() &&
        !connection->InTransaction()) {
        try {
            connection->Execute(QStringLiteral("PRAGMA shrink_memory"));
        } catch (...) {
        }
    }
    GiveMemoryBack();
}
