#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/loopback_ports.h"

namespace qorv::testing {

// A real FTP server (pyftpdlib, run by ftp_test_server.py) on a loopback port, serving
// `folder` to one user with write access. Stopped with the object.
class FtpTestServer {
public:
    struct Options {
        // Explicit TLS with the test certificate, required on control and data connections.
        bool Tls = false;
        // Bytes a second on the data connections; 0 for full speed.
        int Throttle = 0;
    };
    // A link that drops: the first command `CutOnce` ("RETR" or "STOR") on a ".$$$" name
    // is cut off, and every connection is turned away for `Seconds` after it.
    struct Outage {
        QString CutOnce;
        double Seconds = 0;
    };

    FtpTestServer(const QString& folder, const QString& user, const QString& password)
        : FtpTestServer(folder, user, password, Options()) {}
    FtpTestServer(const QString& folder, const QString& user, const QString& password, Options options)
        : FtpTestServer(folder, user, password, options, Outage()) {}
    FtpTestServer(const QString& folder, const QString& user, const QString& password, Options options,
                  const Outage& outage) {
        QDir().mkpath(folder);
        // The server binds a port the kernel picks and says which.
        QStringList arguments{SupportFile("ftp_test_server.py"),
                              "--port",
                              "0",
                              "--root",
                              folder,
                              "--user",
                              user,
                              "--password",
                              password};
        if (options.Tls) {
            arguments << "--cert" << SupportFile("certs/ftp_server.pem") << "--key"
                      << SupportFile("certs/ftp_server.key");
        }
        if (options.Throttle > 0) {
            arguments << "--throttle" << QString::number(options.Throttle);
        }
        if (!outage.CutOnce.isEmpty()) {
            arguments << "--cut-once" << outage.CutOnce << "--outage" << QString::number(outage.Seconds);
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Debian's interpreter, where python3-pyftpdlib is installed.
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!process_.waitForStarted(30000)) {
            ADD_FAILURE() << "FTP test server did not start: " << process_.errorString().toStdString();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (port_ == 0 && clock.elapsed() < 60000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(100);
            port_ = ReportedPort(Output());
        }
        ready_ = port_ != 0 && AcceptsConnection(port_);
        if (!ready_ && !Output().contains(QStringLiteral("No module named"))) {
            // Installed but not serving: the test fails with the reason, not later.
            ADD_FAILURE() << "FTP test server did not start: " << Output().toStdString();
        }
        // The probe counted as a connection.
        clock.restart();
        while (ready_ && Connections() == 0 && clock.elapsed() < 30000) {
        }
        connections_ = 0;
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
    // Everything the server printed so far.
    QString Output() {
        while (process_.waitForReadyRead(50)) {
        }
        const QString more = QString::fromLocal8Bit(process_.readAll());
        connections_ += more.count(QStringLiteral("CONNECT\n"));
        output_ += more;
        return output_;
    }
    // Control connections accepted since the server became ready.
    int Connections() {
        Output();
        return connections_;
    }

    // The CA certificate that the server's certificate is signed by.
    static QString CaFile() { return SupportFile("certs/test_ca.pem"); }

private:
    static QString SupportFile(const QString& name) {
        return QStringLiteral(QORV_TEST_SUPPORT_DIR) + QLatin1Char('/') + name;
    }

    QProcess process_;
    quint16 port_ = 0;
    bool ready_ = false;
    QString output_;
    int connections_ = 0;
};

}  // namespace qorv::testing
