/*
 * Plays the messenger's side of a local socket on a background thread, one connection at a time
 * and one request per connection. Run waits for a client or the stop signal, and Serve records the
 * request, wakes waiting tests and then replies, holds or closes. The test's thread changes the
 * answer and reads the records through mutex_, which guards the requests, the answer settings and
 * the number counter. The descriptors are set up before the thread starts and closed after it has
 * been joined.
 */
#include "tests/support/test_messenger.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/paths.h"
#include "platform/registry.h"

namespace qorv::testing {

namespace {

const QString kMessengerKey = QStringLiteral("\\Software\\QORV\\qorvMessenger");
constexpr int kRequestWaitMs = 5000;

// Splits a request into key=value pairs: '&' inside double quotes belongs to the value.
QList<QPair<QByteArray, QByteArray>> SplitRequest(const QByteArray& text) {
    // For example, a=1&b="x&y" gives a with 1 and b with x&y. The quotes stay in the collected
    // text until the pair is finished, where one outer pair is removed.
    QList<QPair<QByteArray, QByteArray>> pairs;
    QByteArray current;
    bool quoted = false;
    const auto finish = [&] {
        const qsizetype equals = current.indexOf('=');
        // Pieces without '=' or with an empty key are dropped, including the empty piece after a
        // trailing '&'.
        if (equals > 0) {
            QByteArray value = current.mid(equals + 1);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                value = value.mid(1, value.size() - 2);
            }
            pairs.append({current.left(equals), value});
        }
        current.clear();
    };
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == '&' && !quoted) {
            finish();
        } else {
            current.append(c);
        }
    }
    // The last pair has no '&' behind it, so it is finished here.
    finish();
    return pairs;
}

}  // namespace

// When a key occurs more than once, the first one wins.
QString TestMessengerRequest::Value(const QString& name) const {
    for (const auto& [key, value] : SplitRequest(text)) {
        if (QString::fromUtf8(key).compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromUtf8(value);
        }
    }
    return {};
}

// The fallback covers a missing key as well as a value that is not a number.
int TestMessengerRequest::IntValue(const QString& name, int fallback) const {
    bool ok = false;
    const int value = Value(name).toInt(&ok);
    return ok ? value : fallback;
}

TestMessenger::TestMessenger(Answer answer) : answer_(answer) {
    platform::EnsureFolder(platform::RuntimeFolder());
    socketPath_ = SocketPath().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since one byte must remain for the terminating
    // zero, which the zeroed address supplies.
    if (static_cast<std::size_t>(socketPath_.size()) >= sizeof address.sun_path) {
        ADD_FAILURE() << "socket path too long: " << socketPath_.constData();
        return;
    }
    std::memcpy(address.sun_path, socketPath_.constData(), static_cast<std::size_t>(socketPath_.size()));
    ::unlink(socketPath_.constData());
    // The path was unlinked first because bind fails on an existing socket file. SOCK_SEQPACKET
    // keeps message boundaries, so a single recv takes one whole request.
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        ADD_FAILURE() << "test messenger cannot listen on " << socketPath_.constData() << ": "
                      << std::strerror(errno);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            // With -1, IsListening reports false and the destructor neither closes the descriptor
            // again nor unlinks the path.
            listenFd_ = -1;
        }
        return;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because Run uses both descriptors without a lock.
    thread_ = std::thread([this] { Run(); });
}

TestMessenger::~TestMessenger() {
    // The thread exists only if listening succeeded. It must end before the descriptors it polls
    // are closed, and after the join heldConnections_ can be read without the mutex.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (const int fd : heldConnections_) {
        ::close(fd);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.constData());
    }
}

void TestMessenger::SetAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void TestMessenger::SetReplyText(const QByteArray& reply) {
    std::lock_guard lock(mutex_);
    replyText_ = reply;
}

void TestMessenger::SetNextSequenceNumber(int number) {
    std::lock_guard lock(mutex_);
    nextNumber_ = number;
}

QList<TestMessengerRequest> TestMessenger::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool TestMessenger::WaitForRequests(int count, int timeoutMs) const {
    // Requests already recorded count as well, so a request arriving before this call is not
    // missed. The mutex is released while waiting, which lets Serve append.
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

void TestMessenger::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

QString TestMessenger::SocketPath() {
    return platform::RuntimeFolder() + QStringLiteral("/tsmrmsgr");
}

void TestMessenger::Install(const QString& version) {
    platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(kMessengerKey, true));
    // Only a null version leaves the value out; an empty, non-null one is still written.
    if (!version.isNull()) {
        registry.WriteString(QStringLiteral("Version"), version);
    }
}

void TestMessenger::Uninstall() {
    platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
    registry.DeleteKey(kMessengerKey);
}

void TestMessenger::UseExchangeBounds(int connectMs, int replyMs) {
    qputenv("QORV_MESSENGER_CONNECT_TIMEOUT_MS", QByteArray::number(connectMs));
    qputenv("QORV_MESSENGER_REPLY_TIMEOUT_MS", QByteArray::number(replyMs));
}

void TestMessenger::Run() {
    for (;;) {
        pollfd entries[2] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The eventfd is never read, so it stays readable: a stop signal that ends the wait in
        // Serve is seen here again and ends the loop.
        if (entries[0].revents != 0) {
            return;
        }
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Serve(client);
        }
    }
}

void TestMessenger::Serve(int client) {
    // Watching wakeFd_ here too keeps a silent client from delaying the destructor. A client that
    // sends nothing within 5000 ms is dropped without a record, and others wait in the listen
    // queue meanwhile.
    pollfd entries[2] = {{wakeFd_, POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(entries, 2, kRequestWaitMs) <= 0 || entries[0].revents != 0) {
        ::close(client);
        return;
    }
    QByteArray buffer(65536, '\0');
    const ssize_t received = ::recv(client, buffer.data(), static_cast<std::size_t>(buffer.size()), 0);
    // Zero means the client closed without sending; that is not recorded as a request.
    if (received <= 0) {
        ::close(client);
        return;
    }
    TestMessengerRequest request{buffer.left(received)};

    Answer answer;
    QByteArray reply;
    {
        // The request is recorded before any reply goes out, so a client that has its answer can
        // already find the request in Requests. The settings are copied so that the lock is not
        // held while sending.
        std::lock_guard lock(mutex_);
        requests_.append(request);
        answer = answer_;
        reply = replyText_;
    }
    arrived_.notify_all();

    // A set reply text takes precedence over the answer, even over Hang and Close.
    if (reply.isEmpty()) {
        if (answer == Answer::Hang) {
            // The descriptor stays open, so the client sees neither a reply nor an end of the
            // connection until the destructor closes it.
            heldConnections_.push_back(client);
            return;
        }
        if (answer == Answer::Close) {
            ::close(client);
            return;
        }
        reply = ReplyTo(request);
    }
    (void)::send(client, reply.constData(), static_cast<std::size_t>(reply.size()), MSG_NOSIGNAL);
    ::close(client);
}

// The request's own fields come back, but not its text: the reply must stay within the
// client's buffer whatever the text was.
QByteArray TestMessenger::ReplyTo(const TestMessengerRequest& request) {
    // A refusal carries the number -1 and leaves the counter alone.
    int number = -1;
    bool accept = false;
    {
        // The mutex is not recursive, so the caller must not hold it here.
        std::lock_guard lock(mutex_);
        accept = answer_ == Answer::Accept;
        if (accept) {
            number = request.IntValue(QStringLiteral("sequencenumber"));
            // A missing number reads as -9999 and so also gets a new one. With the counter at 1,
            // requests numbered -1, 7 and -1 are answered with 1, 7 and 2.
            if (number < 1) {
                number = nextNumber_++;
            }
        }
    }
    // Value strips the outer quotes, so the quoted fields get theirs back below. A field missing
    // from the request comes back empty.
    const auto field = [&](const char* name) { return request.Value(QString::fromLatin1(name)).toUtf8(); };
    return "sequencenumber=" + QByteArray::number(number) + "&msgtime=" + field("msgtime") +
           "&type=" + field("type") + "&category=" + field("category") + "&status=" + field("status") +
           "&timeout=" + field("timeout") + "&pipepid=" + field("pipepid") +
           "&pipeaction=" + QByteArray(accept ? "17" : "16") + "&origincode=\"" + field("origincode") +
           "\"&originname=\"Test Messenger\"&revisetime=" + field("msgtime") + "&reviser=\"" +
           field("reviser") + "\"&recipient=\"\"&eventtime=" + field("eventtime") + "&eventtext=\"\"";
}

}  // namespace qorv::testing
