/*
 * Gives the FTP tests a temporary folder tree, servers inside it and a clock that moves only on
 * request. A test starts its servers, skips if one is not ready, builds a transport on Clock() and
 * the displays, and then alternates passes with Advance.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "unattended/status_display.h"
#include "datastore/common/date_time.h"
#include "tests/collector/collector_fixture.h"
#include "tests/support/ftp_test_server.h"

namespace qorv::testing {

// A private folder tree, a clock the test moves on, the two displays, and FTP servers
// on loopback for the FTP transports.
class FtpTransportTest : public CollectorTest {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Hides the base version to create missing parent folders first.
    static void WriteFile(const QString& path, const QByteArray& contents) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        CollectorTest::WriteFile(path, contents);
    }
    static bool Exists(const QString& path) { return QFileInfo::exists(path); }

    // A server serving Path(folder); the test is skipped when none can be started.
    FtpTestServer& StartServer(const QString& folder, FtpTestServer::Options options = {}) {
        // Held by pointer, so the returned reference stays valid when another server is added.
        servers.push_back(std::make_unique<FtpTestServer>(Path(folder), "logger", "l-pass", options));
        return *servers.back();
    }
    bool ServersReady() const {
        for (const auto& server : servers) {
            if (!server->Ready()) {
                return false;
            }
        }
        return true;
    }

    // TDateTime counts days, so 60 s adds 60/86400.
    void Advance(double seconds) { now += seconds / kSecondsPerDay; }
    std::function<TDateTime()> Clock() {
        // Reads the member at each call, so later Advance calls take effect.
        return [this] { return now; };
    }

    QTemporaryDir temp;
    QDir dir{temp.path()};
    TDateTime now = Now();
    TStatusDisplay status;
    TStatusDisplay errors;
    std::vector<std::unique_ptr<FtpTestServer>> servers;
};

// A macro because GTEST_SKIP returns from the function it stands in; use it after StartServer.
#define SKIP_WITHOUT_FTP_SERVER()                                     \
    do {                                                              \
        if (!ServersReady()) {                                        \
            GTEST_SKIP() << "no FTP test server (python3-pyftpdlib)"; \
        }                                                             \
    } while (false)

}  // namespace qorv::testing
