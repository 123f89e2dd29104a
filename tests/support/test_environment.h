#pragma once

#include <QString>

namespace qorv::testing {

// Whether folders the caller's environment already names are kept (a test run that
// points them somewhere on purpose) or replaced (a tool that must never write the
// caller's configuration).
enum class TCallerFolders { Keep, Replace };

// Points the configuration, user configuration, runtime and program folders into
// `root` and creates them; with TCallerFolders::Keep each only when not already set by
// the caller.
void UsePrivateFolders(const QString& root, TCallerFolders caller = TCallerFolders::Keep);

// The folders set up by UsePrivateFolders.
QString TestRoot();

}  // namespace qorv::testing
