/*
 * Gives each database test a checked schema, then lets it seed rows, call the code under test and
 * read the result back. The helpers that are not static work on the fixture's own connection, db,
 * so a test sees its own uncommitted changes. Seed rows are written by plain SQL with ids chosen
 * by the test, which bypasses the collector's own creation code and lets expectations name exact
 * ids.
 */
#pragma once

// A database with the whole schema, and small writers and readers of locations, tags,
// templates and values, for the tests of the collector's storing.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "collector/core/point_record.h"
#include "datastore/sql/connection.h"
#include "datastore/schema/database_check.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_value_store.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

class StoreTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        StartFromCheckedSchema();
        // An ASSERT that fails inside a called function only returns from that function, so this
        // check stops SetUp as well when the schema could not be prepared.
        ASSERT_FALSE(HasFatalFailure());
        // Failed stores count, but tests do not wait for them.
        SetStoreFailurePause([](int) {});
    }
    void TearDown() override {
        // The replacement was set through a free function and would outlive this object, so it is
        // cleared before the next test.
        SetStoreFailurePause({});
        DatabaseTest::TearDown();
    }

    // Whole days plus a fraction of a day: At(10, 0, 5) is 2024-03-01 10:00:05.
    static TDateTime At(int hour, int minute, int second = 0) {
        return EncodeDate(2024, 3, 1) + EncodeTime(hour, minute, second);
    }

    void Run(const QString& sql, const QVariantMap& parameters = {}) { Run(db, sql, parameters); }
    // Takes the connection explicitly, so a test can run SQL on a second one. Values are bound by
    // name: one map entry serves a name used twice in the SQL, like :code in AddTag.
    static void Run(TVardelDatabase* connection, const QString& sql, const QVariantMap& parameters = {}) {
        TADOQuery query(connection);
        query.SetSQL(sql);
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            SetQueryParam(query.Parameters, it.key(), it.value(), false, 0);
        }
        query.ExecSQL();
    }

    void AddLocation(int id, int parent, const QString& code, const QString& daqCode = QString(),
                     const QString& name = QString()) {
        Run(QStringLiteral(
                "INSERT INTO LOCATIONS (LOCID, PARENTLOCID, DAQID, DAQCODE, LOCCODE, LOCNAME) VALUES "
                "(:id, :parent, 0, :daqCode, :code, :name)"),
            {{"id", id},
             {"parent", parent},
             {"daqCode", daqCode},
             {"code", code},
             {"name", name.isEmpty() ? code : name}});
    }
    void AddTag(int id, int locationId, const QString& code, const QString& daqTag) {
        Run(QStringLiteral(
                "INSERT INTO TAGS (TAGID, LOCID, PARID, TAGCODE, TAGNAME, DAQTAG, TAGTYPE, MINRANGE, "
                "LOLOLIM, LOLIM, TARGET, HILIM, HIHILIM, MAXRANGE, FACTOR, CNVTABLEID, LOGFLAGS) VALUES "
                "(:id, :loc, 1, :code, :code, :daqTag, 0, 0, 0, 0, 50, 100, 100, 100, 1, 0, 0)"),
            {{"id", id}, {"loc", locationId}, {"code", code}, {"daqTag", daqTag}});
    }

    int Count(const QString& sql) { return Scalar(db, sql).toInt(); }
    QVariant Value(const QString& sql) { return Scalar(db, sql); }
    // Keeps the order in which the query returns its rows, so a caller that compares lists needs
    // an ORDER BY.
    QList<int> Ids(const QString& sql) {
        QList<int> ids;
        TADOQuery query(db);
        query.SetSQL(sql);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            ids.append(query.Fields(0)->AsInteger());
        }
        return ids;
    }
    int MeasurementCount(int tagId) {
        return Count(QStringLiteral("SELECT COUNT(*) FROM MEASUREMENTS WHERE TAGID=%1").arg(tagId));
    }

    static TPointRecord Point(const QString& serialNumber, const QString& tag, double value, TDateTime time,
                              int status = 0) {
        TPointRecord point;
        point.SerialNumber = serialNumber;
        point.StationName = serialNumber;
        point.Tag = tag;
        point.Name = tag;
        point.Parameter = tag;
        point.Value = value;
        point.Time = time;
        point.Status = status;
        return point;
    }
};

}  // namespace qorv::testing
