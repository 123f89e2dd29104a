/*
 * Lists, reads, saves and deletes the rows of the reporthosts table. Passwords are scrambled when
 * written and unscrambled by ReadReportHost, so a TReportHostRow carries the plain text. The two
 * reading functions swallow database errors, SaveReportHost lets them through to its caller, and
 * DeleteReportHost turns them into a text. A host is changed by deleting its row and inserting it
 * again under the same id.
 */
#include "desktop/chartsreports/hosts/report_host_store.h"

#include "datastore/common/password_scrambling.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "reportengine/delivery/host_types.h"

QList<TReportHostRow> ListReportHosts(TVardelDatabase* database) {
    QList<TReportHostRow> hosts;
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT * FROM reporthosts"));
        query->Open();
        // Rows past kReportHostListCap are not read. Only the id, name and address are filled in
        // and the other fields keep their defaults, so a listed row must not be handed to
        // SaveReportHost as it is; read it with ReadReportHost first.
        for (; !query->Eof() && hosts.size() < kReportHostListCap; query->Next()) {
            TReportHostRow row;
            row.Id = query->FieldByName(QStringLiteral("HOSTID"))->AsInteger();
            row.Name = query->FieldByName(QStringLiteral("HOSTNAME"))->AsString();
            row.Address = query->FieldByName(QStringLiteral("HOSTADR"))->AsString();
            hosts.append(row);
        }
    } catch (const std::exception&) {
        // The list shows what could be read.
    }
    // Runs after a failure too, with `query` still null if NewQuery threw.
    FreeQuery(database, query);
    return hosts;
}

bool ReadReportHost(TVardelDatabase* database, int id, TReportHostRow* row) {
    TADOQuery* query = nullptr;
    bool found = false;
    try {
        query = NewQuery(database, true);
        query->SetSQL(QStringLiteral("SELECT * FROM reporthosts WHERE hostID=:hostID"));
        SetQueryParam(query->Parameters, QStringLiteral("hostID"), id, false, 0);
        query->Open();
        // Without a match `row` stays as the caller passed it. A read that fails midway resets it
        // below, so no half-filled row gets out.
        if (!query->Eof()) {
            row->Id = id;
            row->Name = query->FieldByName(QStringLiteral("HOSTNAME"))->AsString();
            row->Type = query->FieldByName(QStringLiteral("HOSTTYPE"))->AsInteger();
            row->Address = query->FieldByName(QStringLiteral("HOSTADR"))->AsString();
            row->UserName = query->FieldByName(QStringLiteral("USERNAME"))->AsString();
            row->UserCode = query->FieldByName(QStringLiteral("USERCODE"))->AsString();
            // Rows written before passwords were scrambled read as plain.
            row->Password = UnscramblePassword(query->FieldByName(QStringLiteral("USERPSW"))->AsString());
            found = true;
        }
    } catch (const std::exception&) {
        *row = TReportHostRow();
    }
    FreeQuery(database, query);
    return found;
}

namespace {

void InsertReportHostRow(TVardelDatabase* database, const TReportHostRow& row, int id) {
    // The two lists must grow in step, one parameter for each column. With a login code and a
    // password the columns end in ",userCode,userPsw" and the values in ",:userCode,:userPsw". An
    // empty one is left out, so its column takes the default of the table.
    QString columns = QStringLiteral("hostID, hostName, hostType, hostAdr");
    QString parameters = QStringLiteral(":hostID, :hostName,:hostType, :hostAdr");
    if (!row.UserCode.isEmpty()) {
        columns += QStringLiteral(",userCode");
        parameters += QStringLiteral(",:userCode");
    }
    if (!row.Password.isEmpty()) {
        columns += QStringLiteral(",userPsw");
        parameters += QStringLiteral(",:userPsw");
    }
    // Decided by the type and not by the text: an e-mail address left over from another choice of
    // type is not stored.
    if (row.Type == htSmtp) {
        columns += QStringLiteral(",username");
        parameters += QStringLiteral(",:username");
    }
    TADOQuery query(database);
    query.SetSQL(QStringLiteral("INSERT INTO reporthosts(%1)\nVALUES(%2)").arg(columns, parameters));
    SetQueryParam(query.Parameters, QStringLiteral("hostID"), id, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("hostName"), row.Name, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("hostType"), row.Type, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("hostAdr"), row.Address, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("userCode"), row.UserCode, false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("userPsw"), ScramblePassword(row.Password), false, 0);
    SetQueryParam(query.Parameters, QStringLiteral("userName"), row.UserName, false, 0);
    query.ExecSQL();
}

}  // namespace

int SaveReportHost(TVardelDatabase* database, const TReportHostRow& row) {
    // The delete and the insert below share this transaction, and Commit is reached only when both
    // have run; an exception leaves the function before it.
    TWriteTransaction transaction(database);
    int id = row.Id;
    // An id that has no row deletes nothing, and the insert then creates the row under that id.
    // Since the row is made anew, a column that InsertReportHostRow does not name loses its old
    // value.
    if (id > 0) {
        TADOQuery remove(database);
        remove.SetSQL(QStringLiteral("DELETE FROM reporthosts WHERE hostID=:hostID"));
        SetQueryParam(remove.Parameters, QStringLiteral("hostID"), id, false, 0);
        remove.ExecSQL();
        InsertReportHostRow(database, row, id);
    } else {
        // The new id is known only inside the callback, so the whole insert runs there.
        id = InsertWithNewId(database, QStringLiteral("REPORTHOSTS"), QStringLiteral("HOSTID"),
                             [&](int newId) { InsertReportHostRow(database, row, newId); });
    }
    transaction.Commit();
    return id;
}

bool DeleteReportHost(TVardelDatabase* database, int id, QString* error) {
    try {
        TADOQuery query(database);
        query.SetSQL(QStringLiteral("DELETE FROM reporthosts WHERE HOSTID=:hostID"));
        SetQueryParam(query.Parameters, QStringLiteral("hostID"), id, false, 0);
        query.ExecSQL();
        // Also true when no row had the id, as the number of deleted rows is not looked at.
        // `error` is written only on failure.
        return true;
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
}
