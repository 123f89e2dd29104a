/*
 * Adds the rows the tag dialog's tests work on, in two independent steps that share one statement
 * runner. The steps differ in how they fail: the collector rows throw at the first refused
 * statement, while the tag rows report a test failure and go on. The calculation script is bound
 * as a blob after the tag that owns it has been inserted.
 */
#include "tests/desktop/support/tag_dialog_fixture.h"

#include <gtest/gtest.h>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

namespace {

// Taking the array by reference keeps its length in Count, which the range-for needs; a plain
// pointer would lose it.
template <std::size_t Count>
void RunTagDialogStatements(TVardelDatabase* db, const char* const (&statements)[Count], bool throwOnFailure) {
    for (const char* sql : statements) {
        try {
            TADOQuery query(db);
            query.SetSQL(QString::fromUtf8(sql));
            query.ExecSQL();
        } catch (const std::exception& failure) {
            if (throwOnFailure) {
                // The bare throw passes on the original exception with its type, and the
                // statements after the refused one do not run.
                throw;
            }
            ADD_FAILURE() << sql << ": " << failure.what();
        }
    }
}

}  // namespace

void AddTagDialogCollectors(TVardelDatabase* db) {
    const char* const statements[] = {
        "INSERT INTO DAQUNITS (DAQID, DAQNAME, STATIONNAME, DRIVERNAME, CMDFLAGS) VALUES (9, 'Tank logger', '.', "
        "'qorvTestDriver', 378)",
        "UPDATE LOCATIONS SET DAQID=9 WHERE LOCID=103",
        "UPDATE LOCATIONS SET DAQID=0, DAQCODE='1000001' WHERE LOCID=102",
    };
    RunTagDialogStatements(db, statements, true);
}

void FillTagDialogFixture(TVardelDatabase* db) {
    // The inputs of tag 1201 are inserted in reverse, 1002 with ORDERNR 2 before 1001 with ORDERNR
    // 1, so insertion order and ORDERNR order differ.
    const char* const statements[] = {
        "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, DECIMALS, MINRANGE, "
        "MAXRANGE, FACTOR, FACTORMODE, PARID, CALCMODE, CALCWINDOW, MEDIANSPAN) VALUES (1201, 102, 'T1201', "
        "'Tank average', 1, 1, 4095, 1, 0, 100, 1, 0, 1, 0, 0, 100)",
        "INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (1201, 1002, 2)",
        "INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (1201, 1001, 1)",
        "INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, ORDERNR, SETPOINTTYPE) VALUES (1201, 1003, 1, 32)",
        "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, DECIMALS, MINRANGE, "
        "MAXRANGE, FACTOR, FACTORMODE, PARID, NAMETABLEID) VALUES (1202, 102, 'T1202', 'Product', 5, 2, 4095, 0, "
        "0, 10, 1, 0, 1, 4)",
    };
    RunTagDialogStatements(db, statements, false);
    try {
        TADOQuery query(db);
        // This has to follow the insert of tag 1201: without that row the update would match
        // nothing and raise no error. For inputs of 40 and 60 the script returns (40 + 60) / 2 =
        // 50.
        query.SetSQL(QStringLiteral("UPDATE TAGS SET CALCSCRIPT=:script WHERE TAGID=1201"));
        SetBlobParam(query.Parameters, QStringLiteral("script"),
                     QByteArray("function CalculateValue(a) { return (a[0] + a[1]) / 2; }\r\n"));
        query.ExecSQL();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << "calculation script: " << failure.what();
    }
}

}  // namespace qorv::testing
