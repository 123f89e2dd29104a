/*
 * Runs libcurl's process-wide set-up once; concurrent first callers wait for it.
 */
#include "collector/core/curl_global.h"

#include <curl/curl.h>

#include <mutex>

void InitializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
