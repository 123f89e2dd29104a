#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "collector/core/collector_files.h"
#include "collector/core/connection_threads.h"
#include "collector/core/station_table.h"
#include "collector/transports/tcp/logger_settings.h"
#include "collector/transports/tcp/tcp_server.h"
#include "tests/support/scripted_logger.h"
#include "unattended/status_display.h"

namespace qorv::testing {

// A logger's answers to a transfer: accepted (SOH ACK EOT) and refused (SOH NAK EOT).
inline const QByteArray kTransferAccepted("\x01\x06\x04", 3);
inline const QByteArray kTransferRefused("\x01\x15\x04", 3);

// Waits short enough for tests and long enough for a loaded machine.
inline void UseShortLoggerTimeouts(TLoggerTimeouts& t) {
    t.ChallengeDelayMs = 0;
    t.FirstBytesMs = 300;
    t.LineMs = 500;
    t.PromptMs = 3000;
    t.TerminalLoginMs = 3000;
    t.NextLineMs = 3000;
    t.SkipToLineFeedMs = 200;
    t.DataByteMs = 1000;
    t.AesBlockRestMs = 500;
    t.ReplyLineMs = 300;
    t.RefusalDrainReadMs = 300;
    t.DrainFirstReadMs = 300;
    t.DrainWindowMs = 300;
    t.DirectIpByteMs = 1000;
    t.DirectIpConfirmMs = 300;
    t.CloseDrainMs = 500;
    t.SendTimeoutMs = 5000;
    t.FtpConnectMs = 5000;
    t.FtpTransferMs = 5000;
    t.TransferSkipLineMs = 100;
    t.TransferAnswerByteMs = 1000;
    t.TransferFinalByteMs = 1000;
    t.TransferChunkPauseMs = 1;
    t.LinkWaitMs = 200;
    t.RelayIdleMs = 5000;
}

// The collector's TCP server on a loopback port (0: the system chooses), with its own
// connection-thread list; stopping waits (bounded) for every conversation to end.
class TestLoggerServer {
public:
    ~TestLoggerServer() { Stop(); }

    void Start(const TLoggerServerSettings& settings, TStatusDisplay& status, TStatusDisplay& errors,
               TStationTable& stations, int port = 0) {
        Stop();
        connections = std::make_unique<TConnectionThreads>();
        server = std::make_unique<TTCPCollectorServer>(nullptr, port, settings, &status, &errors, stations,
                                                       *connections);
    }
    void Stop() {
        server.reset();
        if (!connections) {
            return;
        }
        connections->StopAll();
        QElapsedTimer clock;
        clock.start();
        while (connections->Running() > 0 && clock.elapsed() < 10000) {
            QThread::msleep(5);
        }
        connections.reset();
    }
    quint16 Port() const { return static_cast<quint16>(server->BoundPort()); }

    std::unique_ptr<TConnectionThreads> connections;
    std::unique_ptr<TTCPCollectorServer> server;
};

// The collector's TCP server on a loopback port of its own, with short time-outs, an
// import and a configuration-transfer folder, a station table and the displays.
class LoggerServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // A fresh settings file: keys written by an earlier test (the last serial number
        // handed out, open errors) must not carry over.
        QFile::remove(CollectorIniFileName());
        settings.ImportDirectory = folder.filePath(QStringLiteral("import"));
        settings.ConfigTransferDirectory = folder.filePath(QStringLiteral("cfgxfr"));
        QDir().mkpath(settings.ImportDirectory);
        QDir().mkpath(settings.ConfigTransferDirectory);
        UseShortLoggerTimeouts(settings.Timeouts);
    }

    void TearDown() override { StopServer(); }

    // Port 0 lets the system choose (see Port()).
    void StartServer(int port = 0) {
        harness.Start(settings, status, errors, stations, port);
        server = harness.server.get();
    }
    void StopServer() {
        server = nullptr;
        harness.Stop();
    }
    quint16 Port() const { return harness.Port(); }

    // Connects a scripted logger and reads its challenge.
    quint32 ConnectLogger(ScriptedLogger& logger) {
        EXPECT_TRUE(logger.Connect(Port()));
        const auto challenge = logger.ReadChallenge();
        EXPECT_TRUE(challenge.has_value());
        return challenge.value_or(0);
    }

    // A station entry that called recently.
    TStationLink* AddStation(const QString& serialNumber) {
        TStationLink* added = nullptr;
        stations.WithLinks([&](TStationLinks& links) {
            auto station = std::make_unique<TStationLink>(serialNumber);
            station->NextCall = Now() + 1;
            added = station.get();
            links.push_back(std::move(station));
        });
        return added;
    }

    QStringList ImportFiles() const {
        return QDir(settings.ImportDirectory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QByteArray ImportFile(const QString& name) const {
        QFile file(QDir(settings.ImportDirectory).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // True once a status line containing `text` was shown.
    bool WaitForStatus(const QString& text, int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        do {
            for (const QString& line : status.Lines()) {
                if (line.contains(text)) {
                    return true;
                }
            }
            QThread::msleep(5);
        } while (clock.elapsed() < timeoutMs);
        return false;
    }

    QTemporaryDir folder;
    TLoggerServerSettings settings;
    TStationTable stations;
    TStatusDisplay status;
    TStatusDisplay errors;
    TestLoggerServer harness;
    TTCPCollectorServer* server = nullptr;
};

}  // namespace qorv::testing
