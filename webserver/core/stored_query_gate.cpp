/*
 * Limits how many stored-query requests run at once and cancels the queries of a client that hangs
 * up. Enter counts a request under its user and in the total and hands out a ticket; the ticket's
 * destructor calls Leave, which lowers both counts and wakes the waiters. The counts and the stop
 * flag change only under the gate's mutex. The watch is independent of the gate: its own thread
 * polls the socket until the client leaves or the watch is destroyed.
 */
#include "webserver/core/stored_query_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include <atomic>
#include <cstdint>

#include "datastore/sql/stored_run_bounds.h"

namespace {
std::atomic<std::int64_t> gWaitMs{30000};
}

void TStoredQueryGate::SetWaitLimit(std::chrono::milliseconds wait) {
    gWaitMs = wait.count();
}

std::chrono::milliseconds TStoredQueryGate::WaitLimit() {
    return std::chrono::milliseconds(gWaitMs.load());
}

// A bound below 1 is raised to 1, since with 0 no request could ever enter.
TStoredQueryGate::TStoredQueryGate(int perUser, int total)
    : perUser_(perUser < 1 ? 1 : perUser), total_(total < 1 ? 1 : total) {}

TStoredQueryGate::~TStoredQueryGate() {
    Stop();
}

std::unique_ptr<TStoredQueryGate::TTicket> TStoredQueryGate::Enter(const QString& who,
                                                                   std::chrono::milliseconds wait) {
    // The ticket keeps this lower-cased key, so Leave finds the same entry that Enter counted.
    const QString key = who.toLower();
    std::unique_lock<std::mutex> lock(mutex_);
    const auto mayEnter = [&] {
        const auto found = running_.find(key);
        return stopped_ || (runningTotal_ < total_ && (found == running_.end() || found->second < perUser_));
    };
    // A false result means the wait ran out. Stopping also satisfies the predicate, so that
    // waiters wake at once, and therefore has to be told apart here.
    if (!freed_.wait_for(lock, wait, mayEnter) || stopped_) {
        return nullptr;
    }
    ++running_[key];
    ++runningTotal_;
    return std::make_unique<TTicket>(*this, key);
}

void TStoredQueryGate::Leave(const QString& who) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = running_.find(who);
        // Entries go at zero, so the map holds only users with requests under way.
        if (found != running_.end() && --found->second <= 0) {
            running_.erase(found);
        }
        --runningTotal_;
    }
    // Wakes all waiters, because a single one woken might belong to a user still at the per-user
    // bound and the free place would go unused.
    freed_.notify_all();
}

void TStoredQueryGate::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    freed_.notify_all();
}

int TStoredQueryGate::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runningTotal_;
}

TClientLeaveWatch::TClientLeaveWatch(int socket, std::shared_ptr<TStoredRunCancel> cancel) {
    if (socket < 0 || !cancel || ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    watcher_ = std::thread([socket, cancel = std::move(cancel), wakeEnd = wake_[0]] {
        // The client's close shows as a hang-up of its half (POLLRDHUP); bytes of a next
        // request (POLLIN) are left for the server to read.
        pollfd watched[2] = {{socket, POLLRDHUP, 0}, {wakeEnd, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // The wake pipe is tested before the socket: when the watch ends just as the client
            // hangs up, nothing is cancelled.
            if (ready < 0 || watched[1].revents != 0) {
                return;
            }
            if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
                cancel->Cancel();
                return;
            }
        }
    });
}

TClientLeaveWatch::~TClientLeaveWatch() {
    // The poll has no timeout, so without this byte join() would block until the client left. The
    // pipe is closed only after the join, while no thread polls it any more.
    if (watcher_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
        watcher_.join();
    }
    for (int end : wake_) {
        if (end >= 0)
            ::close(end);
    }
}
