/*
 * Changes settings and alarm states of tags and parameters: it copies a display unit into PARAMS,
 * writes a limit of a tag, and acknowledges an alarm by negating its value. WriteTagLimit reads
 * the TAGS row, lets PlanLimitWrite work out in memory which columns change, and stores the
 * outcome with one UPDATE, all in one write transaction. AcknowledgeAlarm opens no transaction;
 * its UPDATE names the value it read and is tried again when that value has changed. Failures go
 * to LastError, except in SelectDisplayUnit, which swallows them.
 */
#include "datastore/values/tag_limits.h"

#include <QStringList>
#include <cmath>
#include <exception>

#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"

namespace {

// A limit's column with its modification bit and command column. The range ends have neither, so
// changing them marks nothing in MODIFICATIONFLAGS.
struct TLimitColumn {
    const char* column;
    int flag;                   // MODIFICATIONFLAGS bit; 0 for the range ends
    const char* commandColumn;  // null for the range ends
};

// The limits in the order they keep.
constexpr int kLimitCount = 7;
// PlanLimitWrite takes the entries at i - 1 and i + 1 as the lower and upper neighbour and derives
// i from the limit code, so the order here, the index constants below and the codes must change
// together. HYS stands apart because it has no place in this order.
constexpr TLimitColumn kLimits[kLimitCount] = {
    {"MINRANGE", 0, nullptr},
    {"LOLOLIM", kModifiedLoLoLim, "LOLOLIMCMD"},
    {"LOLIM", kModifiedLoLim, "LOLIMCMD"},
    {"TARGET", kModifiedTarget, "TARGETCMD"},
    {"HILIM", kModifiedHiLim, "HILIMCMD"},
    {"HIHILIM", kModifiedHiHiLim, "HIHILIMCMD"},
    {"MAXRANGE", 0, nullptr},
};
constexpr int kMinRangeIndex = 0;
constexpr int kLoLimIndex = 2;
constexpr int kTargetIndex = 3;
constexpr int kHiLimIndex = 4;
constexpr int kMaxRangeIndex = 6;
constexpr TLimitColumn kHys = {"HYS", kModifiedHys, "HYSCMD"};

// Bits a write keeps: those of 0x1FF whose value has a command column that is not empty.
constexpr int kKeptFlags = 0x1FF;

// What one limit write changes: the columns that all receive `value`, the old value of
// the last of them, and the flag bits of the changed values.
struct TLimitWrite {
    QStringList columns;
    double value = 0;
    // Enough to tell whether anything changes: a column is pushed only when the new value has
    // strictly passed its old one, so after a push the last column always differs.
    double oldValue = 0;
    int flags = 0;
};

// Works on the caller's `limits` array and overwrites entries as it pushes, so the array no longer
// holds the stored values afterwards. The code must already be checked and the value must not be
// NaN.
TLimitWrite PlanLimitWrite(double limits[kLimitCount], double hys, int code, double value) {
    TLimitWrite write;
    double v = value;
    if (code == tlTarget) {
        write.columns << QString::fromLatin1(kLimits[kTargetIndex].column);
        write.oldValue = limits[kTargetIndex];
        // The target pushes nothing; it is held between LOLIM and HILIM. With 10 and 30 there, a
        // target of 35 becomes 30.
        if (v < limits[kLoLimIndex])
            v = limits[kLoLimIndex];
        if (v > limits[kHiLimIndex])
            v = limits[kHiLimIndex];
        write.flags = kModifiedTarget;
    } else if (code == tlHys) {
        write.columns << QString::fromLatin1(kHys.column);
        write.oldValue = hys;
        // A negative hysteresis falls back to the stored one, so WriteTagLimit sees no change and
        // writes nothing.
        if (v < 0)
            v = hys;
        write.flags = kModifiedHys;
    } else if (code <= tlLoLim) {
        // Upward: held at the lower neighbour, pushing every higher value it passes.
        for (int i = code - tlMinRange; i < kLimitCount; ++i) {  // 17, 18, 19: MINRANGE, LOLOLIM, LOLIM
            write.columns << QString::fromLatin1(kLimits[i].column);
            write.oldValue = limits[i];
            // Matters on the first turn only, since later the lower neighbour already equals v. A
            // LOLIM of 2 above a LOLOLIM of 5 becomes 5.
            if (i > kMinRangeIndex && v < limits[i - 1])
                v = limits[i - 1];
            write.flags |= kLimits[i].flag;
            // The index test comes first so that nothing beyond MAXRANGE is read. MAXRANGE itself
            // can be pushed: a LOLIM of 150 raises a MAXRANGE of 100 to 150. An equal neighbour is
            // left alone.
            if (i == kMaxRangeIndex || !(v > limits[i + 1]))
                break;
            // The next turn must compare with the new value. If the row held LOLIM 50 and TARGET
            // 20, a new LOLIM of 25 would otherwise be pulled back up to 50 there.
            limits[i] = v;
        }
    } else {
        // Downward: held at the upper neighbour, pushing every lower value it passes.
        for (int i = code - tlHiLim + kHiLimIndex; i >= 0; --i) {  // 20, 21, 22: HILIM, HIHILIM, MAXRANGE
            write.columns << QString::fromLatin1(kLimits[i].column);
            write.oldValue = limits[i];
            if (i < kMaxRangeIndex && v > limits[i + 1])
                v = limits[i + 1];
            write.flags |= kLimits[i].flag;
            if (i == kMinRangeIndex || !(v < limits[i - 1]))
                break;
            limits[i] = v;
        }
    }
    write.value = v;
    return write;
}

bool IsEmptyText(const TADOQuery* query, const char* column) {
    return query->FieldByName(QString::fromLatin1(column))->AsString().isEmpty();
}

// Each column answers to two codes that lie 16 apart. The name goes straight into the SQL text, so
// it comes only from these literals; an empty result means the code is refused.
QString AlarmColumn(int alarmCode) {
    switch (alarmCode) {
        case 32:
        case 48:
            return QStringLiteral("TIMEALARM");
        case 34:
        case 50:
            return QStringLiteral("LOLOALARM");
        case 35:
        case 51:
            return QStringLiteral("LOALARM");
        case 36:
        case 52:
            return QStringLiteral("HIALARM");
        case 37:
        case 53:
            return QStringLiteral("HIHIALARM");
        default:
            return QString();
    }
}

QString RefusedAlarmCodeText(int alarmCode) {
    switch (alarmCode) {
        case 33:
        case 49:
            return QStringLiteral("alarm code %1 names the column MINALARM, which the database does not have")
                .arg(alarmCode);
        case 38:
        case 54:
            return QStringLiteral("alarm code %1 names the column MAXALARM, which the database does not have")
                .arg(alarmCode);
        default:
            return QStringLiteral("alarm code %1 names no alarm column").arg(alarmCode);
    }
}

// Tries this often when the alarm column changes between reading and acknowledging.
constexpr int kAcknowledgeAttempts = 3;

}  // namespace

void SelectDisplayUnit(TVardelDatabase* database, int parameterId, int unitNumber) {
    TADOQuery* query = nullptr;
    try {
        query = NewQuery(database, false);
        query->MaxRecords = 2;
        query->SetSQL(QStringLiteral("SELECT * FROM DISPLAYUNITS WHERE PARID=:PARID AND UNITNR=:UNITNR"));
        SetQueryParam(query->Parameters, QStringLiteral("PARID"), parameterId, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("UNITNR"), unitNumber, false, 0);
        query->Open();
        if (!query->Eof()) {
            // A factor of 0 is stored as 1. The values are copied out first because the same query
            // then takes the UPDATE; when the unit does not exist, PARAMS stays as it was.
            double factor = query->FieldByName(QStringLiteral("FACTOR"))->AsFloat();
            if (factor == 0)
                factor = 1;
            const double offset = query->FieldByName(QStringLiteral("OFFSET"))->AsFloat();
            const QString unit = query->FieldByName(QStringLiteral("UNIT"))->AsString();
            query->SetSQL(
                QStringLiteral("UPDATE PARAMS SET DISPFACTOR=:factor, DISPOFFSET=:offset, DISPUNIT=:unit "
                               "WHERE PARID=:parid"));
            SetQueryParam(query->Parameters, QStringLiteral("factor"), factor, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("offset"), offset, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("unit"), unit, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("parid"), parameterId, false, 0);
            query->ExecSQL();
        }
    } catch (const std::exception&) {
        // Choosing a display unit reports nothing.
    }
    FreeQuery(database, query);
}

// True also when the limit already had the resulting value. False without a new LastError when the
// tag has no row.
bool WriteTagLimit(TVardelDatabase* database, int tagId, int code, double value) {
    static const QString kFailure = QStringLiteral(" Failed to update field value! Exception: ");
    if (code < tlTarget || code > tlHys) {
        database->LastError = NowText() + kFailure + QStringLiteral("limit code %1 names no limit").arg(code);
        return false;
    }
    // NaN has no place in the order of the limits.
    if (std::isnan(value)) {
        // Comparisons with NaN are false, so no clamp would hold it, yet it would count as
        // different from the old value and be stored.
        database->LastError = NowText() + kFailure + QStringLiteral("the value is not a number");
        return false;
    }
    TADOQuery* query = nullptr;
    bool result = false;
    try {
        // Read and write as one: another program changing the tag's limits meanwhile
        // would otherwise lose a flag bit or break the order of the limits.
        TWriteTransaction transaction(database);
        query = NewQuery(database, false);
        query->MaxRecords = 2;
        query->SetSQL(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(tagId) + transaction.ForUpdate());
        query->Open();
        if (!query->Eof()) {
            double limits[kLimitCount];
            for (int i = 0; i < kLimitCount; ++i)
                limits[i] = query->FieldByName(QString::fromLatin1(kLimits[i].column))->AsFloat();
            const double hys = query->FieldByName(QString::fromLatin1(kHys.column))->AsFloat();
            const int currentFlags = query->FieldByName(QStringLiteral("MODIFICATIONFLAGS"))->AsInteger();
            int keptFlags = kKeptFlags;
            for (const TLimitColumn& limit : kLimits) {
                // An empty command column clears its bit in this write, whichever limit is being
                // changed. This needs the row, so it runs before Close.
                if (limit.commandColumn && IsEmptyText(query, limit.commandColumn))
                    keptFlags &= ~limit.flag;
            }
            if (IsEmptyText(query, kHys.commandColumn))
                keptFlags &= ~kHys.flag;
            query->Close();

            const TLimitWrite write = PlanLimitWrite(limits, hys, code, value);
            // An unchanged value leaves the flags and the modification time alone too.
            if (write.value != write.oldValue) {
                QString setList = QStringLiteral(
                    "modificationFlags=:modificationFlags, modificationTime=:modificationTime");
                // The changed columns share one parameter, as in ", LOLIM=:val, TARGET=:val",
                // because a push gives them all the same value.
                for (const QString& column : write.columns)
                    setList += QStringLiteral(", ") + column + QStringLiteral("=:val");
                query->SetSQL(QStringLiteral("UPDATE TAGS SET ") + setList +
                              QStringLiteral(" WHERE TAGID=%1").arg(tagId));
                SetQueryParam(query->Parameters, QStringLiteral("val"), write.value, false, 0);
                SetQueryParam(query->Parameters, QStringLiteral("modificationFlags"),
                              (currentFlags | write.flags) & keptFlags, false, 0);
                SetQueryParam(query->Parameters, QStringLiteral("modificationTime"), Now(), true, 0);
                query->ExecSQL();
            }
            result = true;
        }
        FreeQuery(database, query);
        transaction.Commit();
    } catch (const std::exception& error) {
        database->LastError = NowText() + kFailure + QString::fromUtf8(error.what());
        result = false;
    }
    FreeQuery(database, query);
    return result;
}

// Returns the alarm value read: positive when this call acknowledged it, 0 or negative when there
// was nothing to acknowledge. Failure and an unknown tag give -1, which is also how an already
// acknowledged alarm of 1 reads.
int AcknowledgeAlarm(TVardelDatabase* database, int tagId, int alarmCode) {
    static const QString kFailure = QStringLiteral(" Failed to acknowledge alarm! Exception: ");
    const QString column = AlarmColumn(alarmCode);
    if (column.isEmpty()) {
        database->LastError = NowText() + kFailure + RefusedAlarmCodeText(alarmCode);
        return -1;
    }
    TADOQuery* query = nullptr;
    int result = -1;
    try {
        query = NewQuery(database, false);
        // Leaves by break or by the throw below. If 3 is read and the column turns to 5 before the
        // UPDATE, no row matches 3; the next turn reads 5, writes -5 and returns 5.
        for (int attempt = 1;; ++attempt) {
            query->MaxRecords = 2;
            query->SetSQL(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=%1").arg(tagId));
            query->Open();
            if (query->Eof()) {
                result = -1;
                break;
            }
            result = query->FieldByName(column)->AsInteger();
            query->Close();
            if (result <= 0)
                break;
            // Only the alarm that was read: one the alarm scanner raised meanwhile stays raised.
            query->SetSQL(QStringLiteral("UPDATE TAGS SET %1=:val WHERE TAGID=%2 AND %1=:raised")
                              .arg(column)
                              .arg(tagId));
            SetQueryParam(query->Parameters, QStringLiteral("val"), -result, false, 0);
            SetQueryParam(query->Parameters, QStringLiteral("raised"), result, false, 0);
            if (query->ExecSQL() > 0)
                break;
            if (attempt == kAcknowledgeAttempts)
                throw EDatabaseError(QStringLiteral("the alarm kept changing while it was acknowledged"));
        }
    } catch (const std::exception& error) {
        database->LastError = NowText() + kFailure + QString::fromUtf8(error.what());
        // By now this may hold an alarm value that was read but not acknowledged.
        result = -1;
    }
    FreeQuery(database, query);
    return result;
}
