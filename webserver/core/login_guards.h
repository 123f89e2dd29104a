#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "unattended/login_back_off.h"

// The Digest challenges' nonces: each says when it was issued and carries a keyed hash
// of that time and the realm, so the server checks one without having stored it (a
// flood of strangers' sessions cannot push a pending login out). A nonce counts once:
// the nonces answered within their lifetime are kept, up to a cap; past it, the nonces
// issued before the oldest kept one are refused.
class TDigestNonces {
public:
    static constexpr std::size_t kMostSpent = 100000;
    TDigestNonces();
    QString Issue(const QString& realm);
    // True when the nonce is this server's for the realm, younger than `lifetime` and
    // not answered before; it is spent by the call.
    bool Take(const QString& nonce, const QString& realm, std::chrono::milliseconds lifetime);

private:
    QString Signature(std::int64_t issuedMs, const QString& realm) const;
    std::int64_t NowMs() const;

    unsigned char key_[32];
    const std::chrono::steady_clock::time_point epoch_;
    std::mutex mutex_;
    std::set<std::pair<std::int64_t, std::string>> spent_;  // by issue time
    std::int64_t floorMs_ = -1;                             // issued at or before: refused
};

// Refusals of one kind written as runs: the first of a run gets its line, the others
// are counted, and the count is written when the run has been quiet for kQuietGap (seen
// at the next refusal or by EndQuietRun). The log stays bounded however many come.
class TRefusalRun {
public:
    static constexpr std::chrono::seconds kQuietGap{10};
    using TWrite = std::function<void(const QString& line)>;
    // `what` names the refusals in the count line ("web logins refused ...").
    explicit TRefusalRun(QString what) : what_(std::move(what)) {}
    void Refused(const QString& line, const TWrite& write);
    void EndQuietRun(const TWrite& write);

private:
    QString CloseRun();  // under mutex_: the count line, empty when none

    const QString what_;
    std::mutex mutex_;
    bool open_ = false;
    long more_ = 0;
    std::chrono::steady_clock::time_point last_;
};

// The throttles of the web server's logins and where their refusals are written. Web
// logins slow down by client address and by address and user together, never by user
// alone: guessing a user's password from many addresses must not refuse that user's
// right password from an address that has not failed.
struct TLoginGuards {
    TLoginBackOff WebAddressUsers;   // by client address and upper-case user name (WebAddressUserKey)
    TLoginBackOff WebAddresses;      // by client address
    TLoginBackOff GatewayAddresses;  // loggers' uploads, by client address
    TRefusalRun WebRefusals{QStringLiteral("web logins refused unchecked after repeated failures")};
    TRefusalRun GatewayRefusals{QStringLiteral("logger uploads refused unchecked after repeated failures")};
    TDigestNonces DigestNonces;
    // Appends a line to the program's log file; any thread. Null: no log file.
    std::function<void(const QString& line)> WriteLog;
    // How long a Digest challenge's nonce may be answered.
    std::chrono::milliseconds DigestNonceLifetime{std::chrono::minutes(5)};

    static QString WebAddressUserKey(const QString& address, const QString& userName) {
        return address + QLatin1Char('\n') + userName.toUpper();
    }
    void Log(const QString& line) const {
        if (WriteLog) WriteLog(line);
    }
    void LogRefusal(TRefusalRun& run, const QString& line) {
        run.Refused(line, [this](const QString& text) { Log(text); });
    }
    // Run every second or so: writes the counts of the runs that went quiet.
    void EndQuietRuns() {
        const auto write = [this](const QString& text) { Log(text); };
        WebRefusals.EndQuietRun(write);
        GatewayRefusals.EndQuietRun(write);
    }
};
