#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Proves that a report host can be reached without blocking the event loop: a disk
// host's address must name an existing folder; any other host must accept a TCP
// connection on the host and port of its address (every address the name resolves
// to, IPv4 and IPv6), within `TimeoutMs`. Finished reports the outcome once.
class THostReachability : public QObject {
    Q_OBJECT
public:
    explicit THostReachability(QObject* parent = nullptr);
    ~THostReachability() override;

    // Milliseconds a connect may take in all.
    int TimeoutMs = 10000;

    // Starts a test; a test still running is abandoned first.
    void Start(int hostType, const QString& address);
    bool Running() const { return running_; }
    // Drops a running test without an outcome.
    void Stop();

signals:
    // `message` is empty for a missing folder and on success.
    void Finished(bool reached, const QString& message);

private:
    void Conclude(bool reached, const QString& message);
    // Concludes later (from the event loop), unless another test started meanwhile.
    void ConcludeLater(bool reached, const QString& message);

    QTcpSocket* socket_ = nullptr;
    QTimer deadline_;
    QString failure_;
    bool running_ = false;
    // Counts the tests started, so that a late outcome of an abandoned one is dropped.
    int generation_ = 0;
};
