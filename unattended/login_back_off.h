#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

// Slows password guessing down: after kFreeFailures failed logins in a row under one key
// (a peer address, a user name), that key is held back for a time that doubles with each
// further failure (up to kLongestHoldMs); an accepted login clears its record. The table
// is capped: when full, records whose hold is over go first, then the oldest.
class TLoginBackOff {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr qint64 kFirstHoldMs = 1000;
    static constexpr qint64 kLongestHoldMs = 300000;
    static constexpr int kMostAddresses = 10000;

    TLoginBackOff() { clock_.start(); }

    // True while logins from the address are refused unchecked.
    bool HeldBack(const QString& address) const;
    // Records the outcome of a checked login.
    void Note(const QString& address, bool accepted);

    // Tests shorten the holds.
    void SetHoldTimes(qint64 firstMs, qint64 longestMs);

private:
    struct TRecord {
        int Failures = 0;
        qint64 HeldUntil = 0;  // clock_ milliseconds
        qint64 LastFailure = 0;
    };
    void MakeRoom();

    mutable QMutex mutex_;
    QElapsedTimer clock_;
    QHash<QString, TRecord> records_;
    qint64 firstHoldMs_ = kFirstHoldMs;
    qint64 longestHoldMs_ = kLongestHoldMs;
};
