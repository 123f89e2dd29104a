// Reports written raw onto a TCP connection.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "tests/reportscheduler/delivery_fixture.h"
#include "tests/support/loopback_ports.h"

namespace {

using qorv::testing::DeliveryTest;

// Delivers reports over a raw TCP connection and checks both ends: the bytes a local listener
// receives and the state the task ends in. The successful case queues its task by hand and reads
// on the test's thread while the delivery thread writes. The refused case goes through Deliver and
// needs only the outcome.
class TcpDelivery : public DeliveryTest {};

TEST_P(TcpDelivery, AListenerGetsEveryByteOfTheReportAndTheEndOfTheStream) {
    QTcpServer server;
    // No port is given, so the system picks a free one, which then goes into the host address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    SetHost(htTcp, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
    const QString body = QString("0123456789abcdef").repeated(128);  // 2048 bytes
    SetStylesheetText(body);
    QByteArray received;
    bool closed = false;
    // The listener runs on this thread; the delivery on the kind's thread.
    tasks.Clear();
    // The task is put into the list directly because this thread has to accept and read while the
    // delivery is running.
    tasks.Locked([&](TReportTaskList::Tasks& list) {
        list.append(new TReportTask(1, 101, 1, htTcp, "Report 1", 0, "R", "", "", "", BaseTime() - 2 * kMinute,
                                    BaseTime() - kMinute, 2, 1, -1, clock.load()));
    });
    Thread(htTcp);
    ASSERT_TRUE(server.waitForNewConnection(20000));
    QTcpSocket* socket = server.nextPendingConnection();
    QDeadlineTimer deadline(20000);
    // Reads in slices of 100 ms until the sender closes; the close is the only mark of the
    // report's end.
    while (!deadline.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
        socket->waitForReadyRead(100);
        received += socket->readAll();
    }
    // Picks up bytes that were still buffered when the connection ended.
    received += socket->readAll();
    closed = socket->state() != QAbstractSocket::ConnectedState;
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, body.toLatin1());
    // The listener can see the end of the stream before the thread has marked its task, so the
    // state is polled until it leaves kTaskWaiting.
    QDeadlineTimer done(60000);
    while (!done.hasExpired() && tasks.Locked([](TReportTaskList::Tasks& l) { return l.first()->State; }) == kTaskWaiting) {
        QThread::msleep(10);
    }
    EXPECT_EQ(tasks.Locked([](TReportTaskList::Tasks& l) { return l.first()->State; }), kTaskDelivered);
}

TEST_P(TcpDelivery, ARefusedConnectionNamesHostAndPort) {
    // Nothing listens on this port, so the connection is refused.
    const quint16 port = qorv::testing::FreeTcpPort();
    SetHost(htTcp, QStringLiteral("127.0.0.1:%1").arg(port));
    const auto outcome = Deliver(htTcp);
    EXPECT_EQ(outcome.State, kTaskFailed);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("Failed to open TCP socket: 127.0.0.1:%1").arg(port));
}

QORV_INSTANTIATE_DATABASE_TEST(TcpDelivery);

}  // namespace
