#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include "tests/support/scripted_logger.h"

namespace qorv::testing {

// A real FTP server (pyftpdlib) on a loopback port, serving `folder` to one user with
// write access. Stopped with the object.
class FtpTestServer {
public:
    FtpTestServer(const QString& folder, const QString& user, const QString& password) {
        QDir().mkpath(folder);
        port_ = FreeTcpPort();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
             QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port_), QStringLiteral("-w"),
             QStringLiteral("-d"), folder, QStringLiteral("-u"), user, QStringLiteral("-P"), password});
        if (!process_.waitForStarted(5000)) {
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && process_.state() == QProcess::Running) {
            ScriptedLogger probe;
            if (probe.Connect(port_)) {
                ready_ = true;
                return;
            }
            process_.waitForFinished(100);
        }
    }
    ~FtpTestServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // False when the server could not be started (pyftpdlib missing).
    bool Ready() const { return ready_; }
    quint16 Port() const { return port_; }
    QString Output() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    QProcess process_;
    quint16 port_ = 0;
    bool ready_ = false;
};

}  // namespace qorv::testing
