#pragma once

// A backup server on a test database with an injected clock and removable volume, a
// test messenger and its own INI and log files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

#include "backupserver/core/backup_server.h"
#include "datastore/schema/database_check.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "tests/support/summer_time_zone.h"
#include "tests/support/test_database.h"
#include "tests/support/test_messenger.h"
#include "unattended/program_files.h"

namespace qorv::testing {

class BackupServerTest : public DatabaseTest {
protected:
    void SetUp() override {
        zone_.emplace();
        DatabaseTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        StartFromCheckedSchema();
        ASSERT_FALSE(HasFatalFailure());
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
        files = std::make_unique<TProgramFiles>(folder.filePath("qorvLumetraxBackup"));
        // The program folder is the test process's: earlier tests may have left backups.
        databaseFolder = qorv::platform::ProgramFolder() + "/database";
        QDir(databaseFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(databaseFolder));
        now = EncodeDate(2026, 3, 28) + EncodeTime(10, 0, 0);
    }
    void TearDown() override {
        server.reset();
        messenger.reset();
        DatabaseTest::TearDown();
        zone_.reset();
    }

    TBackupServer::Options Options() {
        TBackupServer::Options options;
        options.Files = files.get();
        options.ConnectionString = testDatabase->ConnectionString();
        options.IntervalMs = 60000;
        options.Clock = [this] { return now; };
        options.MonotonicClock = [this] { return elapsedMs + qint64(now * 86400000.0); };
        options.FirstRemovableVolume = [this] { return volume; };
        options.Beep = [] {};
        options.ServiceWaits.Polls = 200;
        options.ServiceWaits.SleepOnePoll = [] { QThread::msleep(25); };
        options.CommandTimeoutSeconds = 120;
        return options;
    }
    void Start() {
        server = std::make_unique<TBackupServer>(Options());
        server->FormCreate();
    }
    void Pass() { server->CheckTimerTimer(); }

    void SetIni(const char* key, const QString& value) {
        files->IniFile().WriteString("SETTINGS", QLatin1String(key), value);
    }
    QString Ini(const char* key) const { return files->IniFile().ReadString("SETTINGS", QLatin1String(key)); }
    QString Extension() const { return IsPostgreSQL() ? ".bak" : ".db"; }
    QStringList Status() const { return server->StatusDisplay().Lines(); }
    QStringList LogLines() const {
        QFile log(files->LogFileName());
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Whether any status line holds the text.
    bool Shown(const QString& text) const {
        for (const QString& line : Status())
            if (line.contains(text)) return true;
        return false;
    }

    QTemporaryDir folder;
    std::unique_ptr<TestMessenger> messenger;
    std::unique_ptr<TProgramFiles> files;
    std::unique_ptr<TBackupServer> server;
    QString databaseFolder;
    QString volume;
    TDateTime now = 0;
    // Real time follows the wall clock `now`; this adds what the wall clock does not
    // show, as when it is put back at the end of summer time.
    qint64 elapsedMs = 0;

private:
    std::optional<TSummerTimeZone> zone_;
};

}  // namespace qorv::testing
