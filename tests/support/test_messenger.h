#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qorv::testing {

// One request as the test messenger received it.
struct TestMessengerRequest {
    QByteArray text;

    // The value of a key (compared without case), outer double quotes removed; empty
    // when the key is missing.
    QString Value(const QString& name) const;
    int IntValue(const QString& name, int fallback = -9999) const;
};

// A stand-in for the outside messenger program: listens on the socket "tsmrmsgr" in
// the runtime folder, records every request and answers as the messenger would.
// Starts listening when constructed and stops (removing the socket) when destroyed.
class TestMessenger {
public:
    enum class Answer {
        Accept,  // pipeaction 17; a request for number -1 (or below 1) gets the next new number
        Refuse,  // pipeaction 16
        Hang,    // reads the request and never answers while the test messenger lives
        Close,   // reads the request and closes the connection without a word
    };

    explicit TestMessenger(Answer answer = Answer::Accept);
    ~TestMessenger();
    TestMessenger(const TestMessenger&) = delete;
    TestMessenger& operator=(const TestMessenger&) = delete;

    bool IsListening() const { return listenFd_ >= 0; }

    void SetAnswer(Answer answer);
    // Answers every later request with exactly these bytes; an empty text returns to
    // the answer set with SetAnswer.
    void SetReplyText(const QByteArray& reply);
    // New numbers count up from here (1 unless set).
    void SetNextSequenceNumber(int number);

    QList<TestMessengerRequest> Requests() const;
    // True once at least `count` requests arrived, false when the time ran out first.
    bool WaitForRequests(int count, int timeoutMs = 60000) const;
    void ClearRequests();

    // The socket the library connects to.
    static QString SocketPath();
    // Makes the messenger count as installed: its key under HKEY_LOCAL_MACHINE with the
    // value "Version" (no value when `version` is null).
    static void Install(const QString& version = QStringLiteral("5.0"));
    static void Uninstall();
    // Sets the library's connect and reply bounds for this test process.
    static void UseExchangeBounds(int connectMs, int replyMs);

private:
    void Run();
    void Serve(int client);
    QByteArray ReplyTo(const TestMessengerRequest& request);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    QByteArray socketPath_;
    std::vector<int> heldConnections_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    QList<TestMessengerRequest> requests_;
    Answer answer_;
    QByteArray replyText_;
    int nextNumber_ = 1;
};

}  // namespace qorv::testing
