#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/pseudo_terminal.h"

namespace qorv::testing {

// A GSM modem played by a test on a pseudo-terminal: it answers AT commands ended by a
// carriage return as a modem in PDU mode does ("atz", "at+cpin?", "at+cmgf=0",
// "at+cmgl=4" listing its stored messages, "at+cmgd=N" deleting one), and records every
// command it got. Answers can be replaced per command, or withheld.
class ScriptedModem {
public:
    ScriptedModem();
    ~ScriptedModem();

    QString DevicePath() const { return line_.DevicePath(); }

    // A message in the modem's storage: status 0 received unread, 1 read, 2 stored
    // unsent, 3 sent; the PDU in hexadecimal and its TPDU length (without the service
    // centre's part).
    void Store(int index, int status, const QByteArray& pdu, int tpduLength);
    // The whole answer to a command (upper case, without the carriage return) in place
    // of the usual one; an empty answer means the modem stays silent.
    void Answer(const QByteArray& command, const QByteArray& reply);
    // Whether commands are echoed first, as modems do by default.
    void SetEcho(bool echo);
    // Runs on the modem's thread when "at+cmgd=N" arrives, before it is carried out.
    void OnDelete(std::function<void(int index)> hook);

    QList<QByteArray> Commands() const;  // upper case, in order
    int CountOf(const QByteArray& command) const;
    QList<int> StoredIndexes() const;

private:
    struct TStored {
        int Status = 0;
        QByteArray Pdu;
        int TpduLength = 0;
    };

    void Run();
    QByteArray Respond(const QByteArray& typed);

    PseudoTerminal line_;
    mutable QMutex mutex_;
    QMap<int, TStored> stored_;
    QMap<QByteArray, QByteArray> answers_;
    QList<QByteArray> commands_;
    std::function<void(int)> onDelete_;
    bool echo_ = true;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qorv::testing
