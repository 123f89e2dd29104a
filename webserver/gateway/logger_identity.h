#pragma once

#include <QString>
#include <httplib.h>

// Who a logger's HTTP request says it is: the serial number of its X-DeviceSN header,
// and module, version and comment of a User-Agent such as "QORV/V1.23B045 (GPRS)".
struct TLoggerIdentity {
    QString SerialNumber;
    QString Module;
    QString Version;
    QString Comment;

    // Module and serial number may name files: neither holds a folder separator, a
    // drive colon or "..".
    bool NamesFiles() const;
};

TLoggerIdentity ReadLoggerIdentity(const httplib::Request& request);
// Module, version and comment of a User-Agent text.
void SplitUserAgent(const QString& userAgent, TLoggerIdentity& identity);
// A text from outside that may be one part of a file name (see NamesFiles).
bool IsPlainName(const QString& text);
