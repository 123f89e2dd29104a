#pragma once

// libcurl's global set-up, once per process, before any thread uses it (every transport
// that speaks FTP, POP3 or SMTP calls this first).
void InitializeCurlOnce();
