#pragma once

// A database with the report tables and a small data table RPTDATA (ID, N, T, V, NAME),
// under a time zone with summer time.

#include <QVariant>
#include <initializer_list>
#include <utility>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_charts.h"
#include "datastore/schema/schema_reports.h"
#include "reportengine/parameters/report_parameters.h"
#include "reportengine/xml/report_queries.h"
#include "tests/support/test_database.h"

namespace qorv::testing {

class ReportDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckReportsTable(db) && CheckReportParamsTable(db) && CheckReportQueriesTable(db) &&
                    CheckChartsTable(db) && CheckChartParamsTable(db) && CheckChartQueriesTable(db) &&
                    CheckChartSeriesTable(db))
            << db->LastError.toStdString();
        db->Execute(QStringLiteral("CREATE TABLE RPTDATA (ID INTEGER, N INTEGER, T %1, V FLOAT, NAME VARCHAR(64))")
                        .arg(IsPostgreSQL() ? "TIMESTAMP" : "DATETIME"));
    }

    void TearDown() override {
        FreeReportQueries(db, queries);
        FreeReportParameters(db, parameters);
        DatabaseTest::TearDown();
    }

    // Runs a statement with ":name" parameters; a double in a name starting with "T_"
    // or "DATE" is bound as a date-time.
    void Exec(const QString& sql, std::initializer_list<std::pair<const char*, QVariant>> values = {}) {
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL(sql);
        for (const auto& [name, value] : values) {
            const bool date = QByteArray(name).startsWith("T_");
            SetQueryParam(query->Parameters, QLatin1String(name), value, date, 0);
        }
        query->ExecSQL();
        FreeQuery(db, query);
    }

    void AddData(int id, const QVariant& time, const QVariant& value, const QVariant& name) {
        Exec("INSERT INTO RPTDATA (ID, T, V, NAME) VALUES (:ID, :T_TIME, :V, :NAME)",
             {{"ID", id}, {"T_TIME", time}, {"V", value}, {"NAME", name}});
    }

    void AddParameter(const char* table, const char* idColumn, int id, const QString& name, int type,
                      const QString& value, const QString& description = QString()) {
        Exec(QStringLiteral("INSERT INTO %1 (%2, PARNAME, PARTYPE, PARVALUE, PARDESCRIPTION) "
                            "VALUES (:ID, :NAME, :TYPE, :VALUE, :DESCRIPTION)")
                 .arg(table, idColumn),
             {{"ID", id}, {"NAME", name}, {"TYPE", type}, {"VALUE", value}, {"DESCRIPTION", description}});
    }

    // A query for the list, as a report's callers make them.
    void AddQuery(const QString& name, const QString& sql, int flags = 0, int baseTimeout = 60) {
        TVardelQuery* query = NewVardelQuery(db, baseTimeout, 0, true);
        query->Flags = flags;
        query->SetSQL(sql);
        queries.append({name, query});
    }

    TReportQueryList queries;
    TReportParameterList parameters;
};

}  // namespace qorv::testing
