#pragma once

#include <QByteArray>
#include <QString>

namespace qorv::testing {

// A pseudo-terminal pair standing in for a serial line: the code under test opens the
// device path like a serial port, the test (or a scripted peer) talks through the other
// end. Both ends are raw (no echo, no line editing). Reads wait at most the given time.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0; }
    // The device the code under test opens (/dev/pts/N).
    QString DevicePath() const { return path_; }

    bool Write(const QByteArray& bytes);
    // What arrives within the time; returns as soon as something came.
    QByteArray Read(int timeoutMs);
    // Closes the peer's end: the device reports a hang-up and disappears.
    void Close();

private:
    int master_ = -1;
    int device_ = -1;  // kept open so that the line stays set up between openings
    QString path_;
};

}  // namespace qorv::testing
