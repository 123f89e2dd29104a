#pragma once

#include <cstddef>

class QSqlDatabase;

// The functions of libpq that the code beside QtSql's PostgreSQL driver calls, looked
// up in the very library the driver loaded (the program never links libpq itself).
namespace postgres_native {

// libpq's own types, as its functions take them.
struct pg_result;
using PGresult = pg_result;
struct pg_conn;
using PGconn = pg_conn;
struct pg_cancel;
using PGcancel = pg_cancel;
using Oid = unsigned int;

// ExecStatusType values, and PG_DIAG_SQLSTATE.
constexpr int kCommandOk = 1;
constexpr int kTuplesOk = 2;
constexpr int kSingleTuple = 9;
constexpr int kSqlStateField = 'C';

struct TLibpq {
    Oid (*ftype)(const PGresult*, int) = nullptr;
    char* (*fname)(const PGresult*, int) = nullptr;
    char* (*getvalue)(const PGresult*, int, int) = nullptr;
    int (*getisnull)(const PGresult*, int, int) = nullptr;
    int (*getlength)(const PGresult*, int, int) = nullptr;
    int (*ntuples)(const PGresult*) = nullptr;
    int (*nfields)(const PGresult*) = nullptr;
    PGresult* (*exec)(PGconn*, const char*) = nullptr;
    int (*resultStatus)(const PGresult*) = nullptr;
    char* (*resultErrorMessage)(const PGresult*) = nullptr;
    char* (*resultErrorField)(const PGresult*, int) = nullptr;
    char* (*errorMessage)(const PGconn*) = nullptr;
    void (*clear)(PGresult*) = nullptr;
    int (*sendQuery)(PGconn*, const char*) = nullptr;
    int (*sendQueryParams)(PGconn*, const char*, int, const Oid*, const char* const*, const int*, const int*,
                           int) = nullptr;
    int (*sendPrepare)(PGconn*, const char*, const char*, int, const Oid*) = nullptr;
    int (*sendQueryPrepared)(PGconn*, const char*, int, const char* const*, const int*, const int*, int) = nullptr;
    int (*setSingleRowMode)(PGconn*) = nullptr;
    PGresult* (*getResult)(PGconn*) = nullptr;
    PGcancel* (*getCancel)(PGconn*) = nullptr;
    int (*cancel)(PGcancel*, char*, int) = nullptr;
    void (*freeCancel)(PGcancel*) = nullptr;
    unsigned char* (*unescapeBytea)(const unsigned char*, std::size_t*) = nullptr;
    void (*freemem)(void*) = nullptr;

    bool Complete() const;
};

// The library's functions; all null when the driver has not loaded libpq (so ask after
// an open) or one of them is missing.
const TLibpq& Libpq();

// The libpq connection under an open QtSql PostgreSQL connection; null for any other.
PGconn* ConnectionOf(const QSqlDatabase& database);

}  // namespace postgres_native
