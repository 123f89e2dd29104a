/*
 * Finds the kLevelKinds entry of a level by searching the table.
 */
#include "alarmscanner/checks/level_kinds.h"

const TLevelKind* LevelKind(int level) {
    for (const TLevelKind& kind : kLevelKinds) {
        if (kind.Level == level) {
            return &kind;
        }
    }
    return nullptr;
}
