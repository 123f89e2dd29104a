#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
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
    static bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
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

}  // namespace qorv::testing
