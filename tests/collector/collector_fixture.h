#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <functional>

#include "collector/core/collector_files.h"
#include "platform/paths.h"

namespace qorv::testing {

// Every collector test starts from an empty program folder: the INI, log, pending-points
// and stations files of the collector lie there.
class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir folder(platform::ProgramFolder());
        folder.removeRecursively();
        folder.mkpath(QStringLiteral("."));
    }

    static QString ProgramFolder() { return platform::ProgramFolder(); }
    static QString InProgramFolder(const QString& name) { return ProgramFolder() + QLatin1Char('/') + name; }

    static void WriteFile(const QString& path, const QByteArray& contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(contents);
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteIni(const QByteArray& text) { WriteFile(CollectorIniFileName(), text); }

    // Serves the main thread's events until `done` holds or the time runs out.
    static bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }
};

// Serves the main thread until the collector core's TCP server listens on `port`, or
// fails with the error the server showed (a port it cannot bind, say).
template <typename Core>
::testing::AssertionResult TcpServerListens(Core& core, quint16 port) {
    struct Serving : CollectorTest {
        using CollectorTest::ServeUntil;
    };
    const QString listening = QStringLiteral("TCPServer is listening at socket: %1").arg(port);
    const auto shown = [](const QStringList& lines, const QString& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    };
    Serving::ServeUntil(
        [&] {
            return shown(core.StatusDisplay().Lines(), listening) ||
                   shown(core.ErrorDisplay().Lines(), QStringLiteral("TCPServer"));
        },
        60000);
    if (shown(core.StatusDisplay().Lines(), listening)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the TCP server does not listen on port " << port << ":\n"
                                         << core.ErrorDisplay().Lines().join('\n').toStdString();
}

}  // namespace qorv::testing
