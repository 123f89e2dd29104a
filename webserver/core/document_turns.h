#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// Turns to write a long document while its reply goes out (a history download holds
// its reading, its statements and its pieces until the client has taken the last). At
// most `writers` documents are written at once, server-wide, whatever the number of
// clients; the others wait their turn in the order they came.
class TDocumentTurns {
public:
    explicit TDocumentTurns(int writers) : writers_(writers < 1 ? 1 : writers) {}
    TDocumentTurns(const TDocumentTurns&) = delete;
    TDocumentTurns& operator=(const TDocumentTurns&) = delete;

    // Waits for a turn, `wait` at most. The turn lasts as long as the handle (or a copy
    // of it); null when the wait ran out. The handles must not outlive this object.
    std::shared_ptr<void> Take(std::chrono::milliseconds wait);

    void SetWriters(int writers);
    int Writing() const;
    int Waiting() const;

private:
    void Release();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint64_t> queue_;  // tickets of the waiting requests, oldest first
    std::uint64_t nextTicket_ = 0;
    int writing_ = 0;
    int writers_;
};
