/*
 * Hands out turns in order of arrival: a caller queues a ticket, sleeps until it is at the front
 * and a writer's place is free, and gets a handle whose last copy gives the turn back.
 */
#include "webserver/core/document_turns.h"

#include <algorithm>

std::shared_ptr<void> TDocumentTurns::Take(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    const bool taken =
        changed_.wait_for(lock, wait, [&] { return queue_.front() == ticket && writing_ < writers_; });
    // The ticket goes on success and on give-up alike; left in front, it would block everyone
    // behind it.
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    if (taken) ++writing_;
    lock.unlock();
    // The next in line may go now: into a free turn, or to the front after a give-up.
    changed_.notify_all();
    if (!taken) return nullptr;
    // The handle frees nothing: its deleter just calls Release.
    return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) { Release(); });
}

void TDocumentTurns::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --writing_;
    }
    changed_.notify_all();
}

void TDocumentTurns::SetWriters(int writers) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writers_ = writers < 1 ? 1 : writers;
    }
    changed_.notify_all();
}

int TDocumentTurns::Writing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writing_;
}

int TDocumentTurns::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(queue_.size());
}
