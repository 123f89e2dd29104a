/*
 * Supplies the fixture with which tests write tags, inputs and values by plain SQL, let the
 * storing code work on them, and read the value tables back in time order. The writers and readers
 * do not go through the storing code, so a fault there cannot hide itself in the expected rows.
 * Helpers use the fixture's db unless a test hands them a second connection. Times are day counts
 * with a fraction and are compared through SameTime, not with ==.
 */
#pragma once

// A database with the whole schema and small writers and readers of tags, inputs and
// values, for the tests of storing values and calculated tags.

#include <gtest/gtest.h>

#include <QString>
#include <utility>
#include <vector>

#include "datastore/sql/connection.h"
#include "datastore/schema/database_check.h"
#include "datastore/common/date_time.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

// The TAGS columns the storing code reads; the defaults make a plain measured tag.
struct TTagRow {
    int TagId = 0;
    QString TagCode{};
    int TagType = 0;
    // In ascending order. The low limits lie on MINRANGE and the high ones on MAXRANGE, so a
    // default tag has no narrower band inside 0 to 100.
    double MinRange = 0, LoLoLim = 0, LoLim = 0, Target = 50, HiLim = 100, HiHiLim = 100, MaxRange = 100;
    int FactorMode = 0;
    double Factor = 1;
    double Offset = 0;
    int CnvTableId = 0;
    int LogFlags = 0;
    double MaxAge = 0;
    // Written as given. SetInputs adds rows to INPUTTAGS without touching this count, so a test
    // that needs it to match must set it here.
    int InputRefCount = 0;
    int CalcDisabled = 0;
    int CalcMode = 0;
    double CalcWindow = 0;
    double CalcWindowShift = 0;
    double MedianSpan = 100;
    QString CalcScript{};
};

// One row as Values reads it; tests also use it to list what they expect.
struct TStoredValue {
    TDateTime Time;
    double Value;
};

class StoreTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        StartFromCheckedSchema();
        // A fatal assertion inside a called function only leaves that function, so SetUp has to
        // ask for it and stop before it installs the hook.
        ASSERT_FALSE(HasFatalFailure());
        // Failed stores count, but tests do not wait for them.
        SetStoreFailurePause([this](int) { ++pauses; });
    }
    void TearDown() override {
        // The hook holds this fixture's address. It is replaced before the fixture is destroyed,
        // or a later failed store could call into a dead object.
        SetStoreFailurePause({});
        DatabaseTest::TearDown();
    }

    static TDateTime At(int hour, int minute, int second = 0) {
        // Whole days plus a fraction of a day: At(12, 0) is that date plus 0.5. The fixed day
        // keeps results independent of the clock.
        return EncodeDate(2024, 3, 1) + EncodeTime(hour, minute, second);
    }

    void AddTag(const TTagRow& tag) { AddTag(db, tag); }
    // Takes the connection so that a test can also add a tag through one other than db.
    void AddTag(TVardelDatabase* connection, const TTagRow& tag) {
        TADOQuery* query = NewQuery(connection, false);
        // OFFSET is a reserved word in PostgreSQL, so the column name goes through SqlName for the
        // dialect of this connection.
        const int dialect = connection->Dialect;
        query->SetSQL(
            QStringLiteral(
                "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGTYPE, MINRANGE, LOLOLIM, LOLIM, TARGET, HILIM, "
                "HIHILIM, MAXRANGE, FACTORMODE, FACTOR, %1, CNVTABLEID, LOGFLAGS, MAXAGE, INPUTREFCNT, "
                "CALCDISABLED, CALCMODE, CALCWINDOW, CALCWINDOWSHIFT, MEDIANSPAN, CALCSCRIPT) VALUES "
                "(:id, 101, :code, :type, :minRange, :loLo, :lo, :target, :hi, :hiHi, :maxRange, :mode, "
                ":factor, :offset, :cnv, :logFlags, :maxAge, :refs, :disabled, :calcMode, :window, :shift, "
                ":span, :script)")
                .arg(SqlName(dialect, QStringLiteral("OFFSET"))));
        // Tags without a code still get distinct ones, as long as their ids differ: tag 7 becomes
        // T7.
        const QString code = tag.TagCode.isEmpty() ? QStringLiteral("T%1").arg(tag.TagId) : tag.TagCode;
        // Bound by name, so the order here is free, but each name must match a placeholder above.
        // A new column needs its name in the column list, a placeholder at the same position and a
        // pair here.
        const std::pair<const char*, QVariant> values[] = {{"id", tag.TagId},
                                                           {"code", code},
                                                           {"type", tag.TagType},
                                                           {"minRange", tag.MinRange},
                                                           {"loLo", tag.LoLoLim},
                                                           {"lo", tag.LoLim},
                                                           {"target", tag.Target},
                                                           {"hi", tag.HiLim},
                                                           {"hiHi", tag.HiHiLim},
                                                           {"maxRange", tag.MaxRange},
                                                           {"mode", tag.FactorMode},
                                                           {"factor", tag.Factor},
                                                           {"offset", tag.Offset},
                                                           {"cnv", tag.CnvTableId},
                                                           {"logFlags", tag.LogFlags},
                                                           {"maxAge", tag.MaxAge},
                                                           {"refs", tag.InputRefCount},
                                                           {"disabled", tag.CalcDisabled},
                                                           {"calcMode", tag.CalcMode},
                                                           {"window", tag.CalcWindow},
                                                           {"shift", tag.CalcWindowShift},
                                                           {"span", tag.MedianSpan}};
        for (const auto& [name, value] : values) {
            SetQueryParam(query->Parameters, QLatin1String(name), value, false, 0);
        }
        // Bound apart from the loop because the script goes in as UTF-8 bytes through the blob
        // call.
        SetBlobParam(query->Parameters, QStringLiteral("script"), tag.CalcScript.toUtf8());
        query->ExecSQL();
        FreeQuery(connection, query);
    }

    // Makes `inputs` the inputs of the calculated tag, in this order.
    void SetInputs(int calcTagId, const std::vector<int>& inputs) {
        // Order numbers start at 1: inputs {5, 3} of tag 9 give the rows (9, 5, 1) and (9, 3, 2).
        // Rows of an earlier call are not removed, so call this once for a tag.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            db->Execute(
                QStringLiteral("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (%1, %2, %3)")
                    .arg(calcTagId)
                    .arg(inputs[i])
                    .arg(i + 1));
        }
    }

    // Writes a history row directly (no storing code).
    void InsertHistory(int tagId, TDateTime time, double value) {
        InsertValue(QStringLiteral("MEASUREMENTS"), tagId, time, value);
    }
    void InsertRecent(int tagId, TDateTime time, double value) {
        InsertValue(QStringLiteral("RECENTVALUES"), tagId, time, value);
    }
    // The table name is put into the text because SQL takes no parameter in its place; the id,
    // time and value are bound.
    void InsertValue(const QString& table, int tagId, TDateTime time, double value) {
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL(
            QStringLiteral("INSERT INTO %1 (TAGID, TIMEOFMEASUREMENT, MEASUREDVALUE) VALUES (:id, :ts, :val)")
                .arg(table));
        SetQueryParam(query->Parameters, QStringLiteral("id"), tagId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("ts"), time, true, 0);
        SetQueryParam(query->Parameters, QStringLiteral("val"), value, false, 0);
        query->ExecSQL();
        FreeQuery(db, query);
    }

    std::vector<TStoredValue> History(int tagId) { return Values(QStringLiteral("MEASUREMENTS"), tagId); }
    std::vector<TStoredValue> Recent(int tagId) { return Values(QStringLiteral("RECENTVALUES"), tagId); }
    // A null connection stands for db. Passing a second one shows what is visible outside the
    // connection that stored the values.
    std::vector<TStoredValue> Values(const QString& table, int tagId, TVardelDatabase* connection = nullptr) {
        connection = connection ? connection : db;
        TADOQuery* query = NewQuery(connection, true);
        // Sorted so that tests can compare by index; rows of equal time have no fixed order among
        // themselves.
        query->SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM %1 WHERE TAGID=%2 "
                                     "ORDER BY TIMEOFMEASUREMENT")
                          .arg(table)
                          .arg(tagId));
        query->Open();
        std::vector<TStoredValue> values;
        for (; !query->Eof(); query->Next()) {
            values.push_back({query->Fields(0)->AsDateTime(), query->Fields(1)->AsFloat()});
        }
        FreeQuery(connection, query);
        return values;
    }

    // Calls of the hook that SetUp installs. Starts at 0 in each test, since GoogleTest builds a
    // new fixture object for each.
    int pauses = 0;
};

// Same time to the millisecond.
inline bool SameTime(TDateTime a, TDateTime b) {
    // A day has 86400000 milliseconds. Both sides are rounded to whole ones, which hides tiny
    // floating-point differences but is no tolerance: 10.6 and 11.4 ms both give 11, while 10.4
    // and 10.6 give 10 and 11.
    return std::llround(a * 86400000.0) == std::llround(b * 86400000.0);
}

}  // namespace qorv::testing
