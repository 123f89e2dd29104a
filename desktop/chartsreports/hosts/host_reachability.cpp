/*
 * Tests a host by a folder lookup or a TCP connect and reports the outcome by signal. Start first
 * stops the old test; the connection, a socket error, the deadline and a queued outcome all lead
 * to Conclude, which stops the test before it emits, so a receiver already sees Running() as
 * false.
 */
#include "desktop/chartsreports/hosts/host_reachability.h"

#include <QFileInfo>
#include <QTcpSocket>

#include "reportengine/delivery/host_types.h"

THostReachability::THostReachability(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { Conclude(false, failure_); });
}

THostReachability::~THostReachability() {
    Stop();
}

void THostReachability::Stop() {
    running_ = false;
    ++generation_;
    deadline_.stop();
    if (socket_) {
        // Cut off first, so that signals raised by abort cannot lead back into Conclude. The
        // socket is deleted later because Stop may be running inside one of its own signals.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

void THostReachability::Conclude(bool reached, const QString& message) {
    Stop();
    emit Finished(reached, message);
}

void THostReachability::ConcludeLater(bool reached, const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, reached, message, generation = generation_] {
            // If Start raises the count to 1, the outcome is queued with 1; a Stop before delivery
            // makes it 2, and the outcome is dropped.
            if (running_ && generation_ == generation) {
                Conclude(reached, message);
            }
        },
        Qt::QueuedConnection);
}

void THostReachability::Start(int hostType, const QString& address) {
    Stop();
    running_ = true;
    if (hostType == htFolder) {
        // Every outcome arrives from the event loop, the folder's too.
        ConcludeLater(QFileInfo(address).isDir(), QString());
        return;
    }
    const TReportHostAddress split = SplitReportHostAddress(hostType, address);
    failure_ = QStringLiteral("Failed to connect to server: %1:%2").arg(split.Host).arg(split.Port);
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, [this] { Conclude(true, QString()); });
    // Qt tries every resolved address before it reports an error.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { Conclude(false, failure_); });
    deadline_.start(TimeoutMs);
    // Tested before the cast to 16 bits, which would turn 70000 into 4464.
    if (split.Port <= 0 || split.Port > 65535) {
        ConcludeLater(false, failure_);
        return;
    }
    socket_->connectToHost(split.Host, static_cast<quint16>(split.Port));
}
