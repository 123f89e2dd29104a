#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class TStoredRunCancel;

// Bounds the requests that run stored chart and report queries and draw pictures: at
// most `perUser` at once for one user (all of the user's sessions together) and `total`
// in the whole server, fewer than the pool's unreserved slots, so that static files,
// logins, the location tree and recent values always find a slot while such requests
// run. A request beyond the bounds waits for its turn without holding a pool slot.
class TStoredQueryGate {
public:
    TStoredQueryGate(int perUser, int total);
    ~TStoredQueryGate();
    TStoredQueryGate(const TStoredQueryGate&) = delete;
    TStoredQueryGate& operator=(const TStoredQueryGate&) = delete;

    // A place taken in the gate, given back when it is destroyed.
    class TTicket {
    public:
        TTicket(TStoredQueryGate& gate, QString who) : gate_(gate), who_(std::move(who)) {}
        ~TTicket() { gate_.Leave(who_); }
        TTicket(const TTicket&) = delete;
        TTicket& operator=(const TTicket&) = delete;

    private:
        TStoredQueryGate& gate_;
        QString who_;
    };

    // Waits up to `wait` for a place for `who` (a user name or, without a login, the
    // client's address); null when none came in time or the gate stopped.
    std::unique_ptr<TTicket> Enter(const QString& who, std::chrono::milliseconds wait);
    // How long a request waits for its place (30 s; the same as a picture's turn of its
    // session, see TPictureTurn).
    static void SetWaitLimit(std::chrono::milliseconds wait);
    static std::chrono::milliseconds WaitLimit();
    // Refuses every waiting and later request (at shutdown).
    void Stop();
    int Running() const;

private:
    void Leave(const QString& who);

    const int perUser_;
    const int total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::map<QString, int> running_;
    int runningTotal_ = 0;
    bool stopped_ = false;
};

// While it lives, a thread watches the request's socket: when the client closes the
// connection, `cancel` is cancelled, so the stored queries the request runs stop.
class TClientLeaveWatch {
public:
    TClientLeaveWatch(int socket, std::shared_ptr<TStoredRunCancel> cancel);
    ~TClientLeaveWatch();
    TClientLeaveWatch(const TClientLeaveWatch&) = delete;
    TClientLeaveWatch& operator=(const TClientLeaveWatch&) = delete;

private:
    int wake_[2] = {-1, -1};
    std::thread watcher_;
};
