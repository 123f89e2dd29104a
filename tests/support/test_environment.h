#pragma once

#include <QString>

namespace qorv::testing {

// Points the configuration, user configuration, runtime and program folders into
// `root` (each only when not already set by the caller) and creates them.
void UsePrivateFolders(const QString& root);

// The folders set up by UsePrivateFolders.
QString TestRoot();

}  // namespace qorv::testing
