#pragma once

#include <QString>

// Keeps a second desktop program off a file database that one already uses. The
// running program holds an exclusive lock on a file in the runtime folder; the kernel
// frees it when the program ends in any way, so a crash never blocks the next start
// and a refused start cannot free the running program's lock. Server databases take
// no lock: any number of programs may use them.
class TStartGuard {
public:
    explicit TStartGuard(QString lockFileName = DefaultLockFileName());
    ~TStartGuard();
    TStartGuard(const TStartGuard&) = delete;
    TStartGuard& operator=(const TStartGuard&) = delete;

    // <runtime folder>/qorvLumetrax.lock
    static QString DefaultLockFileName();

    // Takes the lock without waiting; true when this object holds it afterwards.
    bool Acquire();
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    QString lockFileName_;
    int fd_ = -1;
};
