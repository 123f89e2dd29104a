/*
 * Fills the conversion and name tables with a fixed set of rows that tests can refer to by id.
 * Plain rows go in as literal SQL, one query object per statement; the script conversion follows
 * separately because its text is bound as a blob parameter. A refused statement becomes a
 * non-fatal test failure, so the rest still run and one test run shows every bad row.
 */
#include "tests/desktop/support/tables_fixture.h"

#include <gtest/gtest.h>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

void FillTablesFixture(TVardelDatabase* db) {
    // A table's row comes before its items, and conversion 1 before the products that name it in
    // CNVTABLEID. The points of conversion 1 lie on one line: 12 is halfway from 4 to 20, and 50
    // is halfway from 0 to 100. The valve states meet at 0.5, while each pump mode has equal
    // FROMVALUE and TOVALUE and so covers a single number.
    const char* const statements[] = {
        "INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE) VALUES (1, 'Level sensor 4-20 mA', "
        "0)",
        "INSERT INTO CONVERSIONTABLEITEMS (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (1, 4, 0)",
        "INSERT INTO CONVERSIONTABLEITEMS (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (1, 12, 50)",
        "INSERT INTO CONVERSIONTABLEITEMS (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (1, 20, 100)",
        "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (1, 'Valve states', 0)",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (1, 0, 0.5, 'CLOSED', 'Closed')",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (1, 0.5, 1, 'OPENED', 'Opened')",
        "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (2, 'Pump modes', 1)",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (2, 0, 0, 'STOP', 'Stopped')",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (2, 1, 1, 'MAN', 'Manual')",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (2, 2, 2, 'AUTO', 'Automatic')",
        "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (3, 'Alarm bits', 3)",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (3, 1, 1, 'High level', 'High level')",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (3, 2, 2, 'Low level', 'Low level')",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME) "
        "VALUES (3, 4, 4, 'Pump fault', 'Pump fault')",
        "INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (4, 'Products', 2)",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
        "DENSITYVALUE, "
        "TEMPVALUE, CORRVALUE) VALUES (4, 1, 1, 'DIESEL', 'Diesel', 1, 0.832, 15, 0.00083)",
        "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
        "DENSITYVALUE, "
        "TEMPVALUE, CORRVALUE) VALUES (4, 2, 2, 'PETROL', 'Petrol', 1, 0.745, 15, 0.0012)",
    };
    for (const char* sql : statements) {
        // The try block sits inside the loop so that an exception ends only its own statement; the
        // failure text starts with the SQL to show which one it was.
        try {
            TADOQuery query(db);
            query.SetSQL(QString::fromUtf8(sql));
            query.ExecSQL();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << sql << ": " << failure.what();
        }
    }
    try {
        TADOQuery query(db);
        query.SetSQL(
            QStringLiteral("INSERT INTO CONVERSIONTABLES (CNVTABLEID, CNVTABLENAME, CNVMODE, CNVSCRIPT) "
                           "VALUES (2, 'Square root flow', 1, :script)"));
        // The parameter exists only once SetSQL has been given the text with :script, so the blob
        // is bound after it and before ExecSQL.
        SetBlobParam(query.Parameters, QStringLiteral("script"),
                     QByteArray("return Math.sqrt(dDeviceValue) * dFactor + dOffset;\r\n"));
        query.ExecSQL();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << "script conversion: " << failure.what();
    }
}

}  // namespace qorv::testing
