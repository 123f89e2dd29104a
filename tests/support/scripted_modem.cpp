/*
 * Runs a modem on its own thread: Run collects bytes from the pseudo-terminal into a command,
 * Respond works out the reply, and Run writes it back. The test's calls and that thread share the
 * stored messages, canned answers, command record, echo flag and hook, all under mutex_. The stop
 * flag is atomic instead, and Run checks it between reads.
 */
#include "tests/support/scripted_modem.h"

namespace qorv::testing {

namespace {

const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kError = "\r\nERROR\r\n";
constexpr qsizetype kMaxCommand = 1024;

}  // namespace

ScriptedModem::ScriptedModem() {
    thread_ = std::thread([this] { Run(); });
}

// Joining here ends Run before the members it uses are destroyed.
ScriptedModem::~ScriptedModem() {
    stop_ = true;
    thread_.join();
}

void ScriptedModem::Store(int index, int status, const QByteArray& pdu, int tpduLength) {
    QMutexLocker lock(&mutex_);
    stored_[index] = TStored{status, pdu, tpduLength};
}

void ScriptedModem::Answer(const QByteArray& command, const QByteArray& reply) {
    QMutexLocker lock(&mutex_);
    // Upper-cased because Respond looks commands up in that form.
    answers_[command.toUpper()] = reply;
}

void ScriptedModem::SetEcho(bool echo) {
    QMutexLocker lock(&mutex_);
    echo_ = echo;
}

void ScriptedModem::OnDelete(std::function<void(int)> hook) {
    QMutexLocker lock(&mutex_);
    onDelete_ = std::move(hook);
}

QList<QByteArray> ScriptedModem::Commands() const {
    QMutexLocker lock(&mutex_);
    return commands_;
}

int ScriptedModem::CountOf(const QByteArray& command) const {
    // Commands() takes the lock itself, so this must not be called with mutex_ held.
    return static_cast<int>(Commands().count(command.toUpper()));
}

QList<int> ScriptedModem::StoredIndexes() const {
    QMutexLocker lock(&mutex_);
    return stored_.keys();
}

void ScriptedModem::Run() {
    QByteArray command;
    while (!stop_) {
        const QByteArray bytes = line_.Read(20);
        for (const char byte : bytes) {
            // A command may arrive over several reads; it is kept until its carriage return. Line
            // feeds and bytes beyond kMaxCommand are dropped.
            if (byte != '\r') {
                if (byte != '\n' && command.size() < kMaxCommand) {
                    command.append(byte);
                }
                continue;
            }
            const QByteArray reply = Respond(command.trimmed());
            command.clear();
            if (!reply.isEmpty()) {
                line_.Write(reply);
            }
        }
    }
}

QByteArray ScriptedModem::Respond(const QByteArray& typed) {
    const QByteArray command = typed.toUpper();
    std::function<void(int)> onDelete;
    QByteArray echo;
    {
        QMutexLocker lock(&mutex_);
        commands_.append(command);
        echo = echo_ ? typed + "\r" : QByteArray();
        if (answers_.contains(command)) {
            return echo + answers_.value(command);
        }
        // The hook is copied so that it can run without the lock: it may then call Store or
        // Commands, which would deadlock on the non-recursive mutex.
        onDelete = onDelete_;
    }
    if (command == "ATZ" || command == "AT+CMGF=0") {
        return echo + kOk;
    }
    if (command == "AT+CPIN?") {
        return echo + "\r\n+CPIN: READY\r\n" + kOk;
    }
    if (command == "AT+CMGL=4") {
        QMutexLocker lock(&mutex_);
        QByteArray listing = echo;
        // QMap lists by ascending index. Index 3, status 0 and length 24 give "+CMGL: 3,0,,24",
        // with the PDU on the next line.
        for (auto it = stored_.cbegin(); it != stored_.cend(); ++it) {
            listing += "\r\n+CMGL: " + QByteArray::number(it.key()) + ',' + QByteArray::number(it->Status) +
                       ",," + QByteArray::number(it->TpduLength) + "\r\n" + it->Pdu;
        }
        return listing + (stored_.isEmpty() ? QByteArray() : QByteArray("\r\n")) + kOk;
    }
    if (command.startsWith("AT+CMGD=")) {
        bool ok = false;
        const int index = command.mid(8).toInt(&ok);
        if (ok && onDelete) {
            onDelete(index);
        }
        QMutexLocker lock(&mutex_);
        // remove counts what it took out, so an index that isn't stored, like one that isn't a
        // number, answers ERROR.
        return echo + (ok && stored_.remove(index) > 0 ? kOk : kError);
    }
    return echo + kError;
}

}  // namespace qorv::testing
