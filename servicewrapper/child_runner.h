#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qorv::servicewrapper {

struct ChildEnd {
    bool exitCodeReadable = false;
    int exitCode = 0;         // the program's exit code, or 128 + signal for a killed one
    bool killedBySignal = false;
};

// Starts, waits for and stops the wrapped program. The run loop's tests script it.
class ChildRunner {
public:
    virtual ~ChildRunner() = default;
    // Starts the program; false when it cannot be started.
    virtual bool Start(const QString& program, const QStringList& arguments, qint64* pid) = 0;
    // Blocks until the program has ended, leaving it unreaped, so that its pid cannot
    // be reused by another process before Release.
    virtual ChildEnd Wait(qint64 pid) = 0;
    // Reaps the ended program; its pid may be reused afterwards.
    virtual void Release(qint64 pid) = 0;
    // Asks the program to quit; every program of the system turns SIGTERM into a
    // clean quit of its event loop with exit code 0.
    virtual void Terminate(qint64 pid) = 0;
};

// Real processes: the wrapper's environment and working folder, default signal
// dispositions and an empty signal mask (the wrapper blocks its control signals).
class ProcessChildRunner final : public ChildRunner {
public:
    bool Start(const QString& program, const QStringList& arguments, qint64* pid) override;
    ChildEnd Wait(qint64 pid) override;
    void Release(qint64 pid) override;
    void Terminate(qint64 pid) override;
};

}  // namespace qorv::servicewrapper
