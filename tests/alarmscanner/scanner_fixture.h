/*
 * Builds the surroundings a TAlarmScanner needs and lets a test drive it by hand. SetUp() prepares
 * the schema, the messenger and three locations; the test then writes tags and values, creates the
 * scanner with Start() and scans with Pass(), which needs that scanner to exist. Results are read
 * back from two sides: the messenger's requests, sorted by Raises(), Updates() and Solves(), and
 * the columns of TAGS through TagColumn(). Options() ties the scanner to members of the fixture,
 * which therefore have to outlive it.
 */
#pragma once

// The alarm scanner on a database with the whole schema, a test messenger, private INI
// and log files, and a clock the test moves: every Pass() is one scan 30 s after the
// last.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "alarmscanner/alarm_scanner.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "tests/collector/messenger_log.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"
#include "tests/support/test_messenger.h"
#include "unattended/program_files.h"

namespace qorv::testing {

class ScannerTest : public DatabaseTest {
protected:
    // Used both as the scanner's interval and as the step of Pass(), so that one step is exactly
    // enough for a scan.
    static constexpr int kInterval = 30000;

    void SetUp() override {
        // Set before the database and the scanner are created, so that times are converted in a
        // zone with summer time throughout the test.
        qputenv("TZ", "Europe/Berlin");
        DatabaseTest::SetUp();
        StartFromCheckedSchema();
        // A failed ASSERT in a called function leaves only that function. Without this check
        // SetUp() would go on with a database that has no usable schema.
        ASSERT_FALSE(HasFatalFailure());
        TestMessenger::Install();
        messenger = std::make_unique<TestMessenger>();
        files = std::make_unique<TProgramFiles>(folder.filePath("qorvLumetraxAlarm"));
        // The tree: root 2 > PLANT (101) > AREA1 (102); Deleted Items 3 > OLD (103).
        AddLocation(101, 2, "PLANT", "Plant");
        AddLocation(102, 101, "AREA1", "Area one");
        AddLocation(103, 3, "OLD", "Old site");
    }
    // The scanner goes first: it holds the connection string of the test database and callbacks
    // into this fixture.
    void TearDown() override {
        scanner.reset();
        DatabaseTest::TearDown();
    }

    // The scanner gets a plain pointer to files, which the fixture keeps owning. The clock
    // callback reads clockMs at each call, so changing the member moves the scanner's time at
    // once. Quit and Restart only record their arguments; the test process neither ends nor starts
    // anything.
    TAlarmScanner::Options Options() {
        TAlarmScanner::Options options;
        options.Files = files.get();
        options.ConnectionString = testDatabase->ConnectionString();
        options.IntervalMs = kInterval;
        options.MonotonicClock = [this] { return clockMs; };
        options.Memory.Quit = [this](int code) { quits.push_back(code); };
        options.Memory.Restart = [this](const QString& line) { restarts.push_back(line); };
        return options;
    }
    TAlarmScanner& Start() {
        scanner = std::make_unique<TAlarmScanner>(Options());
        scanner->FormCreate();
        // Drops what the start itself sent, so that a test counts only the requests of its own
        // passes.
        messenger->ClearRequests();
        return *scanner;
    }
    // One timer pass, 30 s after the last scan.
    void Pass() {
        // Moved before the scan: CheckAlarms() does not scan until a full interval has gone by,
        // and 29999 ms would not do.
        clockMs += kInterval;
        scanner->CheckAlarms();
    }

    // The names in dates pick the parameters that are passed to SetQueryParam() with its fourth
    // argument true; SetRecent() and AddMeasurement() name "t" for their time.
    void Run(const QString& sql, const QVariantMap& parameters = {}, const QStringList& dates = {}) {
        TADOQuery query(db);
        query.SetSQL(sql);
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            SetQueryParam(query.Parameters, it.key(), it.value(), dates.contains(it.key()), 0);
        }
        query.ExecSQL();
    }
    void AddLocation(int id, int parent, const QString& code, const QString& name) {
        Run("INSERT INTO LOCATIONS (LOCID, PARENTLOCID, LOCCODE, LOCNAME) VALUES (:id, :parent, :code, :name)",
            {{"id", id}, {"parent", parent}, {"code", code}, {"name", name}});
    }
    // A tag of parameter 7 (unit "Bar") with every alarm column at -1 and no limits set.
    void AddTag(int id, int location, const QString& code, int flags, double hysteresis) {
        Run("INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, TAGNAME, TAGTYPE, DECIMALS, ALARMFLAGS, HYS, "
            "ALARMWINDOW, TIMELIM, LOLOLIM, LOLIM, HILIM, HIHILIM, MAXRANGE, LOLOALARM, LOALARM, HIALARM, "
            "HIHIALARM, TIMEALARM) VALUES (:id, :loc, 7, :code, :name, 0, 1, :flags, :hys, 0, 0, 0, 0, 0, 0, "
            "100, -1, -1, -1, -1, -1)",
            {{"id", id}, {"loc", location}, {"code", code}, {"name", "Tag " + code}, {"flags", flags},
             {"hys", hysteresis}});
    }
    // The assignments go into the SQL text as they are, so one call can set several columns, as
    // "HILIM=50, ALARMWINDOW=-2" does.
    void SetTag(int id, const QString& assignments) {
        Run(QStringLiteral("UPDATE TAGS SET %1 WHERE TAGID=%2").arg(assignments).arg(id));
    }
    int TagColumn(int id, const QString& column) {
        return Scalar(db, QStringLiteral("SELECT %1 FROM TAGS WHERE TAGID=%2").arg(column).arg(id)).toInt();
    }
    // Deletes the tag's row first, so a tag has one recent value however often this is called. The
    // default time is taken anew at each call.
    void SetRecent(int tagId, double value, TDateTime time = Now()) {
        Run("DELETE FROM RECENTVALUES WHERE TAGID=:id", {{"id", tagId}});
        Run("INSERT INTO RECENTVALUES (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, :v)",
            {{"id", tagId}, {"t", time}, {"v", value}}, {"t"});
    }
    // Leaves RECENTVALUES alone. A test of the window average needs SetRecent() too, as a tag
    // without a recent value is not checked.
    void AddMeasurement(int tagId, double value, TDateTime time) {
        Run("INSERT INTO MEASUREMENTS (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :t, :v)",
            {{"id", tagId}, {"t", time}, {"v", value}}, {"t"});
    }

    // New alarms (errors and warnings with no number yet), updates and solves.
    QList<TestMessengerRequest> Raises() const {
        QList<TestMessengerRequest> found;
        for (const auto& request : messenger->Requests()) {
            const int type = request.IntValue("type");
            // The number tells a new alarm from an update: type 1 with status 0 and number 0 is
            // found here, the same request with number 17 in Updates().
            if ((type == 1 || type == 2) && request.IntValue("status") == 0 &&
                request.IntValue("sequencenumber") < 1) {
                found.append(request);
            }
        }
        return found;
    }
    // Takes type 1 only, while Raises() takes types 1 and 2.
    QList<TestMessengerRequest> Updates() const {
        QList<TestMessengerRequest> found;
        for (const auto& request : messenger->Requests()) {
            if (request.IntValue("status") == 0 && request.IntValue("type") == 1 &&
                request.IntValue("sequencenumber") >= 1) {
                found.append(request);
            }
        }
        return found;
    }
    QList<TestMessengerRequest> Solves() const { return qorv::testing::Solves(*messenger); }

    // Members are destroyed in reverse order, so this folder outlasts the files and the scanner
    // that use paths in it.
    QTemporaryDir folder;
    std::unique_ptr<TestMessenger> messenger;
    std::unique_ptr<TProgramFiles> files;
    std::unique_ptr<TAlarmScanner> scanner;
    // Milliseconds for the interval only. The times of values come from Now() or from the test and
    // do not follow this clock.
    qint64 clockMs = 0;
    std::vector<int> quits;
    std::vector<QString> restarts;
};

}  // namespace qorv::testing
