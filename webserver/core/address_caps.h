#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

// Counts what clients hold (connections, collector links) by client address, with a cap
// per address and one in all. A slot is given back when its last holder lets it go.
class TAddressCaps {
public:
    TAddressCaps(int perAddress, int inAll) : perAddress_(perAddress), inAll_(inAll) {}
    TAddressCaps(const TAddressCaps&) = delete;
    TAddressCaps& operator=(const TAddressCaps&) = delete;

    // A slot for the address; null when a cap is reached. The caps object must outlive
    // every slot it gave.
    std::shared_ptr<void> Take(const QString& address);
    // Slots held by the address; by every address for the empty text.
    int Count(const QString& address = QString()) const;
    // True when the cap in all is reached (a Take fails whatever the address).
    bool Full() const;

private:
    void Release(const QString& address);

    mutable std::mutex mutex_;
    QHash<QString, int> counts_;
    int total_ = 0;
    const int perAddress_;
    const int inAll_;
};
