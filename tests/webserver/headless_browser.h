#pragma once

#include <QString>

namespace qorv::testing {

// The page as headless Chromium built it (after `virtualTimeMs` of page time when above
// 0, so the page's timers run), empty when the browser could not run within a minute.
// The calling thread runs its events meanwhile, so pictures the server draws on the
// main thread reach the browser.
QString DumpDom(const QString& browser, const QString& url, int virtualTimeMs = 0);
// Copies the web root's own files, as the program ships them, into `webRoot`; false when
// one cannot be copied.
bool CopyShippedWebData(const QString& webRoot);

}  // namespace qorv::testing
