#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "unattended/login_back_off.h"

// The throttles of the web server's logins and where their refusals are written.
struct TLoginGuards {
    TLoginBackOff WebUsers;          // by upper-case user name
    TLoginBackOff WebAddresses;      // by client address
    TLoginBackOff GatewayAddresses;  // loggers' uploads, by client address
    // Appends a line to the program's log file; any thread. Null: no log file.
    std::function<void(const QString& line)> WriteLog;
    // How long a Digest challenge's nonce may be answered.
    std::chrono::milliseconds DigestNonceLifetime{std::chrono::minutes(5)};

    void Log(const QString& line) const {
        if (WriteLog) WriteLog(line);
    }
};
