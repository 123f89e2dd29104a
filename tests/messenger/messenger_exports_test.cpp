#include "messenger/qorvmsgr.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <thread>

#include "tests/support/test_messenger.h"

using qorv::testing::TestMessenger;
using qorv::testing::TestMessengerRequest;

namespace {

class MessengerExports : public ::testing::Test {
protected:
    void SetUp() override {
        TestMessenger::Install(QStringLiteral("5.0"));
        ASSERT_EQ(_InitializeMessengerApi(&api, "app"), 0);
        ASSERT_NE(api, nullptr);
    }
    // A null handle is accepted and returns 0, so this also works when SetUp failed or when a test
    // ended the handle itself and cleared `api`.
    void TearDown() override { _TerminateMessengerApi(api); }

    MESSENGERAPIHANDLE* api = nullptr;
};

// The fields that differ between requests. Those that are the same for each request are checked
// directly in ExpectRequest.
struct Sent {
    int status;
    int type;
    int category;
    int timeout;
    int sequencenumber;
    const char* origincode;
    const char* eventtext;
};

void ExpectRequest(const TestMessengerRequest& request, const Sent& sent, const char* what) {
    EXPECT_EQ(request.IntValue("status"), sent.status) << what;
    EXPECT_EQ(request.IntValue("type"), sent.type) << what;
    EXPECT_EQ(request.IntValue("category"), sent.category) << what;
    EXPECT_EQ(request.IntValue("timeout"), sent.timeout) << what;
    EXPECT_EQ(request.IntValue("sequencenumber"), sent.sequencenumber) << what;
    EXPECT_EQ(request.Value("origincode"), QString::fromUtf8(sent.origincode)) << what;
    EXPECT_EQ(request.Value("eventtext"), QString::fromUtf8(sent.eventtext)) << what;
    EXPECT_EQ(request.IntValue("pipepid"), static_cast<int>(::getpid())) << what;
    EXPECT_EQ(request.IntValue("pipeaction"), 16) << what;
    EXPECT_EQ(request.Value("originname"), QStringLiteral("Local Monitor")) << what;
}

// The messenger's socket address, for tests that stand in a socket of their own.
sockaddr_un MessengerAddress() {
    // The zeroed structure provides the terminator behind the copied path, so the path has to be
    // shorter than sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = TestMessenger::SocketPath().toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
}

double Seconds(const QElapsedTimer& timer) {
    return timer.elapsed() / 1000.0;
}

}  // namespace

TEST_F(MessengerExports, RefuseBadArgumentsWithoutSending) {
    TestMessenger messenger;
    int number = 42;
    // A marker that is never dereferenced. It shows below that a refused heartbeat call leaves the
    // caller's pointer as it was.
    MESSENGERHEARTBEATHANDLE* heartbeat = reinterpret_cast<MESSENGERHEARTBEATHANDLE*>(0x1);
    const struct {
        const char* what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"error category 0", [&] { return _SendMessengerErrorMessage(api, 0, "sub", &number, "t"); }, 5},
        {"error category 5", [&] { return _SendMessengerErrorMessage(api, 5, "sub", &number, "t"); }, 5},
        {"warning category 0", [&] { return _SendMessengerWarningMessage(api, 0, "sub", &number, "t"); }, 5},
        {"hint category 5", [&] { return _SendMessengerHintMessage(api, 5, nullptr, "t"); }, 5},
        {"error without handle", [&] { return _SendMessengerErrorMessage(nullptr, 1, "", &number, "t"); }, 5},
        {"error without number", [&] { return _SendMessengerErrorMessage(api, 1, "", nullptr, "t"); }, 5},
        {"hint without handle", [&] { return _SendMessengerHintMessage(nullptr, 1, "", "t"); }, 5},
        {"update number 0", [&] { return _SendMessengerUpdateMessage(api, 0, "t"); }, 5},
        {"update without handle", [&] { return _SendMessengerUpdateMessage(nullptr, 7, "t"); }, 5},
        {"action -1", [&] { return _SendMessengerActionMessage(api, "", -1); }, 5},
        {"cancel 0", [&] { return _SendMessengerCancelMessage(api, "", 0); }, 5},
        {"reject 0", [&] { return _SendMessengerRejectMessage(api, "", 0); }, 5},
        {"action without handle", [&] { return _SendMessengerActionMessage(nullptr, "", 7); }, 5},
        {"solve without handle", [&] { return _SendMessengerSolveMessage(nullptr, "", 7); }, 5},
        {"notification without handle", [&] { return _SendMessengerNotification(nullptr, 7, 1); }, 5},
        {"reply without handle", [&] { return _SendMessengerReply(nullptr, 7, 1); }, 5},
        {"heartbeat without api handle",
         [&] { return _InitializeMessengerHeartbeat(nullptr, "w", 60, &heartbeat); }, 4},
        {"heartbeat without out pointer",
         [&] { return _InitializeMessengerHeartbeat(api, "w", 60, nullptr); }, 5},
        {"send heartbeat without handle", [&] { return _SendMessengerHeartbeat(nullptr); }, 10},
        {"end heartbeat without handle", [&] { return _TerminateMessengerHeartbeat(nullptr); }, 5},
        {"end api without handle", [&] { return _TerminateMessengerApi(nullptr); }, 0},
        {"api without out pointer", [&] { return _InitializeMessengerApi(nullptr, "app"); }, 5},
    };
    for (const auto& c : cases) {
        // A value that no call hands out, so -1 afterwards proves that the call wrote it.
        number = 42;
        EXPECT_EQ(c.call(), c.result) << c.what;
        // The labels take part in the check: those starting with "error" or "warning" are the
        // calls with a number, and these must write -1 even when refused. The case without a
        // number pointer cannot, so 42 stays. Renaming a case can therefore switch this check on
        // or off.
        if (std::string_view(c.what).rfind("error", 0) == 0 ||
            std::string_view(c.what).rfind("warning", 0) == 0) {
            EXPECT_EQ(number, std::string_view(c.what) == "error without number" ? 42 : -1) << c.what;
        }
    }
    EXPECT_EQ(heartbeat, reinterpret_cast<MESSENGERHEARTBEATHANDLE*>(0x1));
    EXPECT_TRUE(messenger.Requests().isEmpty());
}

TEST(MessengerApi, RefusesAMissingOrEmptyName) {
    TestMessenger::Install();
    // The cast gives both list elements one type; a bare nullptr next to a string literal would
    // not compile.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        MESSENGERAPIHANDLE* handle = reinterpret_cast<MESSENGERAPIHANDLE*>(0x1);
        EXPECT_EQ(_InitializeMessengerApi(&handle, name), 8);
        // Unlike a refused heartbeat, a refused api handle is set to null, replacing the marker.
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(MessengerExports, EachExportSendsItsRequest) {
    TestMessenger messenger;
    messenger.SetNextSequenceNumber(100);
    int number = 0;
    // The sub name reaches the origin only for errors, warnings and hints; the other calls send
    // plain "LM/app" even when "sub" is passed. The notification and reply rows agree with keeping
    // the low four bits of the argument and adding 0x10 or 0x20: 0x23 gives 0x13 = 19, -1 gives
    // 0x1F = 31, and 0x15 gives 0x25 = 37.
    const struct {
        const char* what;
        std::function<int()> call;
        Sent sent;
    } cases[] = {
        {"error",
         [&] { return _SendMessengerErrorMessage(api, 3, "sub", &number, "boom"); },
         {0, 1, 3, 0, -1, "LM/app/sub", "boom"}},
        {"warning",
         [&] { return _SendMessengerWarningMessage(api, 1, "", &number, "careful"); },
         {0, 2, 1, 0, -1, "LM/app", "careful"}},
        {"hint",
         [&] { return _SendMessengerHintMessage(api, 4, nullptr, "fyi"); },
         {0, 3, 4, 0, -1, "LM/app", "fyi"}},
        {"update",
         [&] { return _SendMessengerUpdateMessage(api, 7, "new text"); },
         {0, 1, 2, 0, 7, "LM/app", "new text"}},
        {"cancel",
         [&] { return _SendMessengerCancelMessage(api, "sub", 7); },
         {19, 1, 2, 0, 7, "LM/app", ""}},
        {"action",
         [&] { return _SendMessengerActionMessage(api, "sub", 7); },
         {17, 1, 2, 0, 7, "LM/app", ""}},
        {"reject",
         [&] { return _SendMessengerRejectMessage(api, "sub", 7); },
         {20, 1, 2, 0, 7, "LM/app", ""}},
        {"solve", [&] { return _SendMessengerSolveMessage(api, "sub", 7); }, {18, 1, 2, 0, 7, "LM/app", ""}},
        {"solve -1",
         [&] { return _SendMessengerSolveMessage(api, "sub", -1); },
         {18, 1, 2, 0, -1, "LM/app", ""}},
        {"notification",
         [&] { return _SendMessengerNotification(api, 7, 0x23); },
         {19, 1, 2, 0, 7, "LM/app", ""}},
        {"notification -1",
         [&] { return _SendMessengerNotification(api, -1, -1); },
         {31, 1, 2, 0, -1, "LM/app", ""}},
        {"reply", [&] { return _SendMessengerReply(api, 7, 0x15); }, {37, 1, 2, 0, 7, "LM/app", ""}},
    };
    for (const auto& c : cases) {
        // Clearing first means that exactly one request per call can be demanded, and that the
        // last one is still there after the loop.
        messenger.ClearRequests();
        EXPECT_EQ(c.call(), 0) << c.what;
        const auto requests = messenger.Requests();
        ASSERT_EQ(requests.size(), 1) << c.what;
        ExpectRequest(requests.front(), c.sent, c.what);
    }
    // The error and warning got the messenger's new numbers; replies carry the reviser.
    EXPECT_EQ(number, 101);
    // The loop ends with the reply, so the remaining request is the one that names the effective
    // user as reviser.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(messenger.Requests().front().Value("reviser"), QString::fromUtf8(user->pw_name));
}

TEST_F(MessengerExports, ErrorHandsBackTheNewNumber) {
    TestMessenger messenger;
    messenger.SetNextSequenceNumber(12);
    int number = 0;
    EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "sub", &number, "boom"), 0);
    EXPECT_EQ(number, 12);
    ASSERT_EQ(messenger.Requests().size(), 1);
    const TestMessengerRequest request = messenger.Requests().front();
    // The whole request, with the times the library took.
    const QString time = request.Value("msgtime");
    EXPECT_TRUE(time.contains(QRegularExpression("^\\d+\\.\\d{6}$"))) << qPrintable(time);
    // One time is used for all three time fields, which is why %1 appears three times. The
    // sequence number -1 asks for a new number, and the 12 comes back through the out parameter.
    EXPECT_EQ(QString::fromUtf8(request.text),
              QStringLiteral("sequencenumber=-1&msgtime=%1&type=1&category=1&status=0&timeout=0&pipepid=%2"
                             "&pipeaction=16&origincode=\"LM/app/sub\"&originname=\"Local Monitor\""
                             "&revisetime=%1&reviser=\"\"&recipient=\"\"&eventtime=%1&eventtext=\"boom\"")
                  .arg(time)
                  .arg(::getpid()));
}

TEST_F(MessengerExports, HeartbeatsCarryTheWorkerAndEndWithStatus19) {
    TestMessenger messenger;
    MESSENGERHEARTBEATHANDLE* heartbeat = nullptr;
    // Creating the handle already sends a heartbeat, the first of the four requests counted below.
    ASSERT_EQ(_InitializeMessengerHeartbeat(api, "worker", 60, &heartbeat), 0);
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_EQ(_SendMessengerHeartbeat(heartbeat), 0);
    EXPECT_EQ(_TerminateMessengerHeartbeat(heartbeat), 0);
    // Clears the member while ending the handle here, so that TearDown does not end it a second
    // time.
    MESSENGERAPIHANDLE* ended = std::exchange(api, nullptr);
    EXPECT_EQ(_TerminateMessengerApi(ended), 0);

    const auto requests = messenger.Requests();
    ASSERT_EQ(requests.size(), 4);
    ExpectRequest(requests[0], {0, 4, 2, 60, -1, "LM/app/worker", "Heartbeat"}, "first heartbeat");
    ExpectRequest(requests[1], {0, 4, 2, 60, -1, "LM/app/worker", "Heartbeat"}, "heartbeat");
    ExpectRequest(requests[2], {19, 4, 2, 60, -1, "LM/app/worker", "Heartbeat"}, "heartbeat ended");
    // Ending the application looks like the end of a heartbeat, but with timeout 0, no worker in
    // the origin and an empty text.
    ExpectRequest(requests[3], {19, 4, 2, 0, -1, "LM/app", ""}, "application ended");
}

TEST_F(MessengerExports, ARefusingOrClosingMessengerFailsMessagesButNotHeartbeats) {
    for (const auto answer : {TestMessenger::Answer::Refuse, TestMessenger::Answer::Close}) {
        // Made anew in each pass, so the first messenger is gone before the next one takes the
        // same address.
        TestMessenger messenger(answer);
        int number = 0;
        EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "", &number, "t"), 5);
        EXPECT_EQ(number, -1);
        EXPECT_EQ(_SendMessengerSolveMessage(api, "", 7), 5);
        MESSENGERHEARTBEATHANDLE* heartbeat = nullptr;
        // Starting and sending a heartbeat report success even though the messenger refused, so a
        // worker is not disturbed by a broken monitor. Only ending it reports 5.
        EXPECT_EQ(_InitializeMessengerHeartbeat(api, "w", 10, &heartbeat), 0);
        EXPECT_EQ(_SendMessengerHeartbeat(heartbeat), 0);
        EXPECT_EQ(_TerminateMessengerHeartbeat(heartbeat), 5);
        // The failures come from the answers, not from sending: the error, the solve message and
        // three heartbeat requests all arrived.
        EXPECT_EQ(messenger.Requests().size(), 5);
    }
}

TEST_F(MessengerExports, ErrorReadsTheMessengersReply) {
    TestMessenger messenger;
    const QByteArray pid = QByteArray::number(::getpid());
    // Times count days from 1899-12-30, whose Julian day is 2415019. For 2000-01-01 that is
    // 2451545 - 2415019 = 36526; adding 2 and ".5" gives 36528.5, noon two days later.
    const QByteArray future = QByteArray::number(QDate::currentDate().toJulianDay() - 2415019 + 2) + ".5";
    // A reply needs pipeaction 17 to count as accepted; 16 or none gives 5. With pipepid 0 and
    // status 0 the call succeeds but hands back no number, while status 33 does give one. Field
    // names ignore case, and an & within quotes does not start a new field, so the quoted
    // pipeaction=16 has no effect. A time in the future is fine, but one that cannot be read
    // spoils the whole reply.
    const struct {
        const char* what;
        QByteArray reply;
        int result;
        int number;
    } cases[] = {
        {"accepted", "sequencenumber=12&pipepid=" + pid + "&pipeaction=17", 0, 12},
        {"refused", "sequencenumber=12&pipepid=" + pid + "&pipeaction=16", 5, -1},
        {"no pipeaction", "sequencenumber=12&pipepid=" + pid, 5, -1},
        {"pipepid 0, status 0", "sequencenumber=12&pipepid=0&status=0&pipeaction=17", 0, -1},
        {"pipepid 0, status 33", "sequencenumber=12&pipepid=0&status=33&pipeaction=17", 0, 12},
        {"names in other case", "  SEQUENCENUMBER=5&PIPEPID=9&PipeAction=17&\r\n", 0, 5},
        {"quoted &", "eventtext=\"a&pipeaction=16\"&sequencenumber=6&pipepid=9&pipeaction=17", 0, 6},
        {"future msgtime", "msgtime=" + future + "&sequencenumber=8&pipepid=9&pipeaction=17", 0, 8},
        {"unreadable msgtime", "msgtime=soon&sequencenumber=8&pipepid=9&pipeaction=17", 5, -1},
        {"longer than the buffer", "sequencenumber=9&pipepid=9&pipeaction=17&x=" + QByteArray(4100, 'y'), 5,
         -1},
    };
    for (const auto& c : cases) {
        messenger.SetReplyText(c.reply);
        int number = 0;
        EXPECT_EQ(_SendMessengerErrorMessage(api, 2, "", &number, "t"), c.result) << c.what;
        EXPECT_EQ(number, c.number) << c.what;
    }
}

TEST_F(MessengerExports, UpdatesReachOnlyMessengersFrom4_7) {
    TestMessenger messenger;
    const struct {
        QString version;
        bool sent;
    } cases[] = {
        {QStringLiteral("4.6"), false},
        {QStringLiteral("4.7"), true},
        {QStringLiteral("5.0"), true},
        {QStringLiteral("3.9"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        // SetUp installed 5.0, so that has to go before another version is put in place. The
        // handle is then opened anew, because the fixture's own was opened under 5.0.
        TestMessenger::Uninstall();
        TestMessenger::Install(c.version);
        MESSENGERAPIHANDLE* handle = nullptr;
        ASSERT_EQ(_InitializeMessengerApi(&handle, "app"), 0);
        messenger.ClearRequests();
        // An older messenger, or one without a version, is skipped silently: the call returns 0
        // and sends nothing.
        EXPECT_EQ(_SendMessengerUpdateMessage(handle, 7, "new"), 0) << qPrintable(c.version);
        EXPECT_EQ(messenger.Requests().size(), c.sent ? 1 : 0) << qPrintable(c.version);
        // The arguments are checked before the version, so number 0 fails even where nothing would
        // be sent.
        EXPECT_EQ(_SendMessengerUpdateMessage(handle, 0, "new"), 5) << qPrintable(c.version);
        messenger.SetAnswer(TestMessenger::Answer::Refuse);
        // With 4.6 the refusal goes unnoticed because nothing is sent; with 4.7 it comes back as
        // 5.
        EXPECT_EQ(_SendMessengerUpdateMessage(handle, 7, "new"), c.sent ? 5 : 0) << qPrintable(c.version);
        // Ending the handle sends a request as well, and the next pass expects an accepting
        // messenger.
        messenger.SetAnswer(TestMessenger::Answer::Accept);
        _TerminateMessengerApi(handle);
    }
}

TEST_F(MessengerExports, ALongTextIsCutToTheBuffer) {
    TestMessenger messenger;
    int number = 0;
    EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "sub", &number, std::string(5000, 'x').c_str()), 0);
    ASSERT_EQ(messenger.Requests().size(), 1);
    const QByteArray text = messenger.Requests().front().text;
    // The limit applies to the whole request, not to the text alone. The event text is the last
    // field, so it takes the whole cut and the fields before it stay complete.
    EXPECT_EQ(text.size(), 4095);
    EXPECT_TRUE(text.endsWith("xxxx"));  // the closing quote is lost
    EXPECT_TRUE(text.contains("&eventtext=\"xxx"));
}

TEST_F(MessengerExports, ACutNeverSplitsACharacter) {
    TestMessenger messenger;
    // The character takes two bytes in UTF-8, so the text is about 6000 bytes long. The extra "a"
    // shifts each character by one byte, so in one of the two passes the limit of 4095 falls
    // inside a character and the request has to stop at 4094.
    for (const char* filler : {"", "a"}) {
        messenger.ClearRequests();
        const std::string text = filler + QString(3000, QChar(0xE9)).toStdString();
        int number = 0;
        EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "", &number, text.c_str()), 0);
        ASSERT_EQ(messenger.Requests().size(), 1);
        const QByteArray sent = messenger.Requests().front().text;
        EXPECT_GE(sent.size(), 4094);
        EXPECT_LE(sent.size(), 4095);
        // Half a character would decode to a replacement character and come back as different
        // bytes.
        EXPECT_EQ(QString::fromUtf8(sent).toUtf8(), sent);
    }
}

TEST_F(MessengerExports, NoMessengerFailsAtOnce) {
    // The first bound limits the wait for a connection, the second the wait for an answer. At 30
    // seconds each, finishing within 5 shows that neither was waited out.
    TestMessenger::UseExchangeBounds(30000, 30000);
    // No socket at all, then a socket left behind by a messenger that is gone.
    for (const bool stale : {false, true}) {
        if (stale) {
            // Binding creates the socket file and closing does not remove it. Connecting to that
            // file is then refused, as after a messenger that ended without cleaning up.
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            const sockaddr_un address = MessengerAddress();
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        QElapsedTimer timer;
        timer.start();
        int number = 0;
        EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "", &number, "t"), 5);
        EXPECT_EQ(number, -1);
        MESSENGERHEARTBEATHANDLE* heartbeat = nullptr;
        EXPECT_EQ(_InitializeMessengerHeartbeat(api, "w", 10, &heartbeat), 0);
        EXPECT_EQ(_SendMessengerHeartbeat(heartbeat), 0);
        EXPECT_EQ(_TerminateMessengerHeartbeat(heartbeat), 5);
        EXPECT_LT(Seconds(timer), 5.0) << "stale socket: " << stale;
    }
}

TEST_F(MessengerExports, AMessengerThatNeverAnswersFailsWithinTheBound) {
    // Only the answer bound is short. Staying below 10 seconds shows that the 300 ms ended the
    // wait, not the 30 seconds.
    TestMessenger::UseExchangeBounds(30000, 300);
    TestMessenger messenger(TestMessenger::Answer::Hang);
    QElapsedTimer timer;
    timer.start();
    int number = 0;
    EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "", &number, "t"), 5);
    EXPECT_EQ(number, -1);
    // The request did arrive, so the failure lies in the missing answer.
    EXPECT_EQ(messenger.Requests().size(), 1);
    EXPECT_LT(Seconds(timer), 10.0);
}

TEST_F(MessengerExports, AMessengerWhoseQueueIsFullFailsWithinTheBound) {
    TestMessenger::UseExchangeBounds(300, 30000);
    // A listening socket that never accepts, its queue filled up.
    const int server = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un address = MessengerAddress();
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The smallest backlog, so that a few clients are enough to fill the queue.
    ASSERT_EQ(::listen(server, 0), 0);
    std::vector<int> waiting;
    for (int i = 0; i < 16; ++i) {
        // A blocking connect would hang the test once the queue is full; this one fails instead,
        // and that failure ends the loop.
        const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
        // Stored before connecting, so the client that fails is closed at the end as well.
        waiting.push_back(client);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            break;
        }
    }
    QElapsedTimer timer;
    timer.start();
    int number = 0;
    EXPECT_EQ(_SendMessengerErrorMessage(api, 1, "", &number, "t"), 5);
    EXPECT_LT(Seconds(timer), 10.0);
    for (const int fd : waiting) {
        ::close(fd);
    }
    ::close(server);
}

TEST_F(MessengerExports, ThreadsShareOneApiHandle) {
    TestMessenger messenger;
    constexpr int kThreads = 8;
    constexpr int kEach = 5;
    // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
    // is needed, and the lists are read only after all threads have joined.
    std::vector<std::vector<int>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            MESSENGERHEARTBEATHANDLE* heartbeat = nullptr;
            _InitializeMessengerHeartbeat(api, ("worker" + std::to_string(t)).c_str(), 30, &heartbeat);
            for (int i = 0; i < kEach; ++i) {
                int number = -1;
                if (_SendMessengerErrorMessage(api, 1, "", &number, "t") == 0) {
                    numbers[t].push_back(number);
                }
            }
            _TerminateMessengerHeartbeat(heartbeat);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    QSet<int> distinct;
    for (const auto& list : numbers) {
        for (const int number : list) {
            distinct.insert(number);
        }
    }
    // A failed call or a number given out twice would leave fewer than 8 * 5 = 40 entries.
    EXPECT_EQ(distinct.size(), kThreads * kEach);
    // Each thread sends five errors and the start and end of its heartbeat: 8 * 7 = 56 requests.
    EXPECT_EQ(messenger.Requests().size(), kThreads * (kEach + 2));
}
