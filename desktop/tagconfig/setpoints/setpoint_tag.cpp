/*
 * Reads one tag's limits, range and display conversion from the database, and writes back the
 * values that were changed. The column table drives both directions: loading walks it for the
 * values, storing walks it for the SET clause and the change bits. Both also derive from it a mask
 * of the limits that have a command, and storing uses that mask to decide which change bits stay
 * in the row. Standard exceptions end in these two functions: the load returns the tag as far as
 * it was filled, the store returns the message as text.
 */
#include "desktop/tagconfig/setpoints/setpoint_tag.h"

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"

// Indexed by TSetpointValue, so the rows must stand in the enum's order. A row out of place would
// pair a value with another limit's column and change bit.
const std::array<TSetpointColumn, svCount> kSetpointColumns = {{
    {"MINRANGE", "MinRange", 0, nullptr},
    {"LOLOLIM", "LoLoLim", 0x08, "LOLOLIMCMD"},
    {"LOLIM", "LoLim", 0x10, "LOLIMCMD"},
    {"TARGET", "Target", 0x02, "TARGETCMD"},
    {"HILIM", "HiLim", 0x20, "HILIMCMD"},
    {"HIHILIM", "HiHiLim", 0x40, "HIHILIMCMD"},
    {"HYS", "Hys", 0x100, "HYSCMD"},
    {"MAXRANGE", "MaxRange", 0, nullptr},
}};

namespace {

// Needs an open query standing on a row that holds the command columns of TAGS. With only LOLIMCMD
// and HILIMCMD filled, the result is 0x10 | 0x20 = 0x30. The two range rows are skipped by their
// null commandColumn.
int SetpointCommandMask(TADOQuery& query) {
    int mask = 0;
    for (const TSetpointColumn& column : kSetpointColumns) {
        if (column.commandColumn &&
            !query.FieldByName(QString::fromLatin1(column.commandColumn))->AsString().isEmpty()) {
            mask |= column.flag;
        }
    }
    return mask;
}

}  // namespace

TSetpointTag LoadSetpointTag(TVardelDatabase* database, int tagId) {
    TSetpointTag tag;
    try {
        TADOQuery query(database);
        query.SetSQL(QStringLiteral("SELECT * FROM TAGS, PARAMS WHERE TAGS.PARID=PARAMS.PARID AND TAGS.TAGID=:tagID"));
        SetQueryParam(query.Parameters, QStringLiteral("tagID"), tagId, false, 0);
        query.Open();
        if (query.Eof()) {
            return tag;
        }
        tag.code = query.FieldByName(QStringLiteral("TAGCODE"))->AsString();
        tag.name = query.FieldByName(QStringLiteral("TAGNAME"))->AsString();
        tag.tagType = query.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
        tag.alarmFlags = query.FieldByName(QStringLiteral("ALARMFLAGS"))->AsInteger();
        tag.modificationFlags = static_cast<unsigned>(query.FieldByName(QStringLiteral("MODIFICATIONFLAGS"))->AsInteger());
        tag.commandMask = SetpointCommandMask(query);
        tag.unit = query.FieldByName(QStringLiteral("DISPUNIT"))->AsString();
        tag.factor = query.FieldByName(QStringLiteral("DISPFACTOR"))->AsFloat();
        tag.offset = query.FieldByName(QStringLiteral("DISPOFFSET"))->AsFloat();
        // Stored divides by the factor, so 0 must not remain. Factor 1 and offset 0 make shown and
        // stored values equal, which is why the unit has to change along with them.
        if (tag.factor == 0) {
            tag.factor = 1;
            tag.offset = 0;
            tag.unit = query.FieldByName(QStringLiteral("UNIT"))->AsString();
        }
        for (int value = 0; value < svCount; ++value) {
            tag.values[value] = query.FieldByName(QString::fromLatin1(kSetpointColumns[value].column))->AsFloat();
        }
        // Set last: when a column fails to read, `found` stays false even though the fields above
        // are already filled.
        tag.found = true;
    } catch (const std::exception&) {
        // The dialog shows what was read.
    }
    return tag;
}

QString StoreSetpoints(TVardelDatabase* database, int tagId, const std::array<double, svCount>& values,
                       const std::array<bool, svCount>& changed) {
    try {
        TWriteTransaction transaction(database);
        TADOQuery query(database);
        query.SetSQL(QStringLiteral("SELECT * FROM TAGS WHERE TAGID=:tagID") + transaction.ForUpdate());
        SetQueryParam(query.Parameters, QStringLiteral("tagID"), tagId, false, 0);
        query.Open();
        if (query.Eof()) {
            // Leaves before Commit, with no UPDATE run.
            return QStringLiteral("The tag %1 no longer exists").arg(tagId);
        }
        int flags = query.FieldByName(QStringLiteral("MODIFICATIONFLAGS"))->AsInteger();
        const int commandMask = SetpointCommandMask(query);
        // The flags and the mask are taken out before this, because the same query object goes on
        // to run the UPDATE.
        query.Close();

        QString sql = QStringLiteral("UPDATE TAGS SET modificationFlags=:modificationFlags, "
                                     "modificationTime=:modificationTime");
        // Names come from the constant table, values go in as parameters. With LoLim and Target
        // changed, this appends ", LoLim=:LoLim, Target=:Target" and sets 0x10 | 0x02 = 0x12.
        for (int value = 0; value < svCount; ++value) {
            if (changed[value]) {
                const QString parameter = QString::fromLatin1(kSetpointColumns[value].parameter);
                sql += QStringLiteral(", ") + parameter + QStringLiteral("=:") + parameter;
                flags |= kSetpointColumns[value].flag;
            }
        }
        query.SetSQL(sql + QStringLiteral(" WHERE TAGID=:tagID"));
        // Flags 0x12 with a command mask of 0x10 are stored as 0x10: the changed limit without a
        // command gets its value but no change bit.
        SetQueryParam(query.Parameters, QStringLiteral("modificationFlags"), flags & commandMask, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("modificationTime"), Now(), true, 0);
        // Uses the same condition as the loop that built the SQL, so each placeholder named there
        // gets its value.
        for (int value = 0; value < svCount; ++value) {
            if (changed[value]) {
                SetQueryParam(query.Parameters, QString::fromLatin1(kSetpointColumns[value].parameter),
                              values[value], false, 0);
            }
        }
        SetQueryParam(query.Parameters, QStringLiteral("tagID"), tagId, false, 0);
        query.ExecSQL();
        transaction.Commit();
        return QString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}
