#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

// Counts the open connections of each peer address, so that a few machines (or one
// holding many slow connections) cannot take every connection slot from the loggers.
// Loopback and every other address are counted alike.
class TPeerAddressLimit : public std::enable_shared_from_this<TPeerAddressLimit> {
public:
    explicit TPeerAddressLimit(int perAddress) : perAddress_(perAddress) {}

    // A place for one more connection from `address`, given back when the last copy of
    // the result goes; null when the address holds its limit already. `firstRefusal`
    // tells whether this is the first refusal since the address last had room (to report
    // a flood once, not per connection).
    std::shared_ptr<void> Take(const QString& address, bool* firstRefusal = nullptr);
    int Count(const QString& address) const;

private:
    struct TEntry {
        int Open = 0;
        bool RefusalShown = false;
    };
    void Release(const QString& address);

    const int perAddress_;
    mutable QMutex mutex_;
    QHash<QString, TEntry> entries_;  // only addresses with open connections
};
