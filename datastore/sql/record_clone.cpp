/*
 * Copies the rows stored under one key to another key: each source row is read with SELECT * and
 * written back by an INSERT built from its filled columns. CloneRecord settles the key, wraps each
 * attempt in a transaction and lets TCloner do the copying. TCloner's writing query serves first
 * for a row's INSERT, then for the UPDATE that may follow it. Errors travel as exceptions to
 * CloneRecord, which rolls back and then tries the next key or reports the failure.
 */
#include "datastore/sql/record_clone.h"

#include <QStringList>
#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// Length in days of PERIODCNT periods of types 1 to 5 (seconds ... weeks); 0 else.
double PeriodDays(int periodType, int periodCount) {
    switch (periodType) {
        case 1:
            return periodCount / 86400.0;
        case 2:
            // The floating-point divisors keep fractions of a day: 90 periods of type 2 give 90 /
            // 1440.0 = 0.0625 days, where integer division would give 0.
            return periodCount / 1440.0;
        case 3:
            return periodCount / 24.0;
        case 4:
            return periodCount;
        case 5:
            return periodCount * 7.0;
        default:
            return 0;
    }
}

bool IsTextType(TFieldType type) {
    return type == ftString || type == ftMemo;
}

// Borrows the connection and owns both queries. One object serves all attempts of a clone and
// keeps its last queries, so Statements() can still name the SQL after a failure.
class TCloner {
public:
    TCloner(TVardelDatabase* connection, const QString& table, const QString& keyColumn,
            const QString& extraColumn, int extraValue, const QString& excludedColumns)
        : connection_(connection),
          table_(table),
          keyColumn_(keyColumn),
          extraColumn_(extraColumn),
          extraValue_(extraValue),
          excluded_(excludedColumns.toUpper()) {}
    ~TCloner() {
        FreeQuery(connection_, select_);
        FreeQuery(connection_, write_);
    }

    // Inserts the copies under `newId`; throws EDatabaseError.
    void CopyRows(int sourceId, int newId) {
        const int dialect = connection_->Dialect;
        FreeQuery(connection_, select_);
        FreeQuery(connection_, write_);
        select_ = NewQuery(connection_, false, nullptr);
        write_ = NewQuery(connection_, false, nullptr);
        select_->SetSQL(QStringLiteral("SELECT * FROM ") + table_ + QStringLiteral(" WHERE ") +
                        SqlName(dialect, keyColumn_) + QStringLiteral("=:") + keyColumn_);
        SetQueryParam(select_->Parameters, keyColumn_, sourceId, false, 0);
        select_->Open();
        for (; !select_->Eof(); select_->Next()) {
            QStringList columns;
            for (int i = 0; i < select_->FieldCount(); ++i) {
                const TField* field = select_->Fields(i);
                // A column left out of the INSERT takes the table's default, so a NULL in the
                // source need not end as NULL in the copy.
                if (field->IsNull() || (IsTextType(field->DataType()) && field->AsString().isEmpty()) ||
                    excluded_.contains(field->FieldName().toUpper() + QLatin1Char(';'))) {
                    continue;
                }
                columns.append(field->FieldName());
            }
            // Markers carry the column names, so values can be set by name: columns A and B end in
            // VALUES(:A,:B). The text is rebuilt for each row because the filled columns can
            // differ.
            write_->SetSQL(QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" (") +
                           SqlNames(dialect, columns) + QStringLiteral(") VALUES(:") +
                           columns.join(QStringLiteral(",:")) + QLatin1Char(')'));
            for (int i = 0; i < select_->FieldCount(); ++i) {
                CopyFieldToParam(connection_, select_->Fields(i), select_, write_);
            }
            // Set after the field loop, so that the new key replaces the source key copied there.
            SetQueryParam(write_->Parameters, keyColumn_, newId, false, 0);
            if (!extraColumn_.isEmpty() && extraValue_ > 0) {
                SetQueryParam(write_->Parameters, extraColumn_, extraValue_, false, 0);
            }
            write_->ExecSQL();
            // The INSERT has to be executed before this, because MoveSchedule puts its own UPDATE
            // into write_. select_ still stands on the source row, which supplies the schedule.
            if (table_.compare(QLatin1String("REPORTS"), Qt::CaseInsensitive) == 0) {
                MoveSchedule(newId);
            }
            if (table_.compare(QLatin1String("DIGITALASSETS"), Qt::CaseInsensitive) == 0 &&
                select_->FieldByName(QStringLiteral("ASSETNAME"))
                    ->AsString()
                    .startsWith(QLatin1String("Site picture ("))) {
                write_->SetSQL(
                    QStringLiteral("UPDATE %1 SET LINKID=%2 WHERE ASSETID=%2").arg(table_).arg(newId));
                write_->ExecSQL();
            }
        }
    }

    QString Statements() const {
        return (select_ ? select_->SQLText() : QString()) + QStringLiteral("\r\n") +
               (write_ ? write_->SQLText() : QString());
    }

private:
    // A copied schedule of periods 1 to 5 moves forward by whole periods into the
    // future; months and years keep their times.
    void MoveSchedule(int newId) {
        const double period = PeriodDays(select_->FieldByName(QStringLiteral("PERIODTYPE"))->AsInteger(),
                                         select_->FieldByName(QStringLiteral("PERIODCNT"))->AsInteger());
        // A zero or negative count ends here too; zero would otherwise be a divisor below.
        if (period <= 0) {
            return;
        }
        const TDateTime scheduled = select_->FieldByName(QStringLiteral("SCHEDULETIME"))->AsDateTime();
        const TDateTime started = select_->FieldByName(QStringLiteral("STARTTIME"))->AsDateTime();
        const TDateTime now = connection_->CurrentTime();
        TDateTime next = scheduled;
        // With scheduled 100.0, now 101.1 and a period of 0.25 days, 1.1 / 0.25 = 4.4 rounds up to
        // 5 periods, so next is 101.25. A time not yet past stays as it is.
        if (next < now) {
            // As many whole periods as it takes, without stepping one by one.
            next += std::ceil((now - next) / period) * period;
            // Floating-point rounding can leave the sum just short of now; one more period makes
            // up for it.
            if (next < now) {
                next += period;
            }
        }
        write_->SetSQL(
            QStringLiteral("UPDATE REPORTS SET STARTTIME=:starttime, SCHEDULETIME=:scheduletime WHERE "
                           "REPORTID=") +
            QString::number(newId));
        // The start moves by the same distance as the schedule, which keeps the gap between them.
        SetQueryParam(write_->Parameters, QStringLiteral("starttime"), started + (next - scheduled), true, 0);
        SetQueryParam(write_->Parameters, QStringLiteral("scheduletime"), next, true, 0);
        write_->ExecSQL();
    }

    TVardelDatabase* connection_;
    QString table_;
    QString keyColumn_;
    QString extraColumn_;
    int extraValue_;
    QString excluded_;
    TADOQuery* select_ = nullptr;
    TADOQuery* write_ = nullptr;
};

}  // namespace

int CloneRecord(TVardelDatabase* connection, const QString& table, const QString& keyColumn, int sourceId,
                int newId, const QString& extraColumn, int extraValue, const QString& excludedColumns) {
    TCloner cloner(connection, table, keyColumn, extraColumn, extraValue, excludedColumns);
    // Noted now because newId is overwritten below; a key given by the caller is tried once and
    // not changed.
    const bool chooseId = newId < 1;
    try {
        if (chooseId) {
            const bool locations = keyColumn.compare(QLatin1String("LOCID"), Qt::CaseInsensitive) == 0;
            newId = NextId(connection, table, keyColumn, locations ? 101 : 1);
        }
        // All rows or none: the copy runs in a transaction of its own (a savepoint when
        // the caller has one open). A key taken meanwhile by another writer moves the
        // copy to the next key.
        for (int attempt = 1;; ++attempt) {
            connection->BeginTrans();
            try {
                cloner.CopyRows(sourceId, newId);
                connection->CommitTrans();
                return newId;
            } catch (const EDatabaseError& error) {
                // The rollback comes first, so the next attempt starts without rows of this one. A
                // retry needs a key chosen here, a unique violation and attempts left; other
                // errors go to the outer handler.
                connection->RollbackTrans();
                if (!chooseId || !error.IsUniqueViolation() || attempt >= kNewIdAttempts) {
                    throw;
                }
            } catch (...) {
                connection->RollbackTrans();
                throw;
            }
            ++newId;
        }
    } catch (const std::exception& error) {
        connection->LastError = QStringLiteral("Operation has failed, Exception:\r\n") +
                                QString::fromUtf8(error.what()) + QStringLiteral("\r\n") +
                                cloner.Statements();
        return 0;
    }
}
