// The tag dialog's OK: after the checks, the tag's row and its links are written in one
// transaction.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <exception>

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/new_id.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/sql/write_transaction.h"
#include "datastore/values/input_references.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/tagdialog/setpoint_kinds.h"
#include "desktop/tagconfig/tagdialog/tag_prop_dlg.h"

namespace {

// Runs one statement of the save. Like the other queries created in this file it turns
// FailureKeepsTransaction off; an exception travels up to OkBtnClick, which shows it.
void TagStoreExec(TVardelDatabase* connection, const QString& sql) {
    TADOQuery query(connection);
    query.FailureKeepsTransaction = false;
    query.SetSQL(sql);
    query.ExecSQL();
}

// Counts the rows that use this tag as an input. The -1 for an empty answer is turned into 0 by
// StoreTag before it is stored.
int TagStoreCount(TVardelDatabase* connection, int inputId) {
    TADOQuery query(connection);
    query.FailureKeepsTransaction = false;
    query.SetSQL(QStringLiteral("SELECT COUNT(*) as refCnt FROM INPUTTAGS WHERE INPUTTAGID=") + QString::number(inputId));
    query.Open();
    return query.IsEmpty() ? -1 : query.Fields(0)->AsInteger();
}

// Packs the ticks of rows 1 to 4 into bits 0 to 3; row 0 is left out. Ticks in rows 1 and 3 give 1
// + 4 = 5, and rows that a shorter list lacks count as not ticked.
int TagStoreRights(const QListWidget* list) {
    int bits = 0;
    for (int row = 0; row < 4 && row + 1 < list->count(); ++row) {
        bits |= list->item(row + 1)->checkState() == Qt::Checked ? 1 << row : 0;
    }
    return bits;
}

// The caption is looked up before it is converted, so a text that is no known kind gives 0 and
// StoreLinks skips the row.
int TagStoreSetpointKind(const QString& text) {
    return SetpointKindCaptions().contains(text) ? SetpointKindOf(text) : 0;
}

}  // namespace

// Builds one more piece of the SET list, hence the leading comma: a filled daqTag gives
// ",daqTag=:daqTag", an empty one ",daqTag=''". The empty form has no placeholder, although
// StoreTagRow still offers a value under that name.
QString TTagPropDlg::TextAssignment(const QString& column, const QString& value) {
    return QLatin1Char(',') + column + (value.isEmpty() ? QStringLiteral("=''") : QStringLiteral("=:") + column);
}

// Same pattern as TextAssignment, but an empty value is stored as NULL and not as an empty text.
QString TTagPropDlg::BlobAssignment(const QString& column, const QString& value) {
    return QLatin1Char(',') + column + (value.isEmpty() ? QStringLiteral("=NULL") : QStringLiteral("=:") + column);
}

void TTagPropDlg::CancelBtnClick() {
    reject();
}

// Entries are checked before anything is written. If a check or the save fails, the dialog stays
// open with its entries; accept is reached only after StoreTag has committed.
void TTagPropDlg::OkBtnClick() {
    TSaveValues values;
    try {
        if (!CheckEntries(&values)) {
            return;
        }
    } catch (const std::exception& failure) {
        Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
        return;
    }
    // A failed save leaves the id as it was, so the next OK inserts a new tag again.
    const int idBefore = tagId;
    try {
        StoreTag(values);
    } catch (const std::exception& failure) {
        tagId = idBefore;
        Prompt().ShowMessage(this, QString::fromUtf8(failure.what()));
        return;
    }
    // Shown after the commit, so the write lock is not held while the box waits.
    if (setpointsChanged) {
        Prompt().ShowMessage(this, QStringLiteral("You need to re-start all concerned collectors\n"
                                                  "before your changes to the Setpoint tags will take effect!"));
    }
    if (tagIdOut != nullptr) {
        *tagIdOut = tagId;
    }
    accept();
}

// Writes everything between opening the transaction and Commit, so an exception on the way skips
// the commit. The tag's row comes first, because a new tag gets the id that the links need only
// then.
void TTagPropDlg::StoreTag(const TSaveValues& values) {
    TWriteTransaction transaction(connection);
    const int refCount = tagId > 0 ? TagStoreCount(connection, tagId) : 0;
    if (tagId < 1) {
        // A new tag starts as a bare row that claims the id, which also becomes its orderNr. The
        // UPDATE in StoreTagRow then fills in the rest, so new and existing tags share one path.
        tagId = InsertWithNewId(connection, QStringLiteral("tags"), QStringLiteral("tagID"), [this](int id) {
            TagStoreExec(connection, QStringLiteral("INSERT INTO tags (tagID,orderNr, TimeAlarm, LoLoAlarm, LoAlarm, "
                                                    "HiAlarm, HiHiAlarm) VALUES(%1,%1,-1,-1,-1,-1,-1)")
                                         .arg(id));
        });
    }
    // isHidden tells whether the group itself was hidden; isVisible would also be false while
    // merely its tab is not in front, and the flags would be lost.
    if (cmdGrp->isHidden()) {
        modificationFlags = 0;
    } else {
        const struct {
            QLineEdit* edit;
            int bit;
        } commands[] = {{TargetCmdEdit, 0x02}, {LoLoCmdEdit, 0x08}, {LoCmdEdit, 0x10},
                        {HiCmdEdit, 0x20},     {HiHiCmdEdit, 0x40}, {HysCmdEdit, 0x100}};
        // An empty command loses its flag, but a filled one does not gain it: flags of 0x12 with
        // no target command become 0x10.
        for (const auto& command : commands) {
            if (command.edit->text().isEmpty()) {
                modificationFlags &= ~command.bit;
            }
        }
    }
    StoreTagRow(values, refCount < 0 ? 0 : refCount);
    StoreLinks();
    // Both calls come before Commit, so an exception from either prevents the commit as well.
    connection->FlushCaches();
    connection->FreeRecentSpeeders();
    transaction.Commit();
}

// Relies on the row being there already, since it only updates. The text is put together from a
// fixed list, the text columns and the script, and the values are bound afterwards by name.
void TTagPropDlg::StoreTagRow(const TSaveValues& values, int refCount) {
    // offset is a keyword in SQL, so the column name is written to suit the dialect; the
    // placeholder :offset stays plain.
    const QString offsetName = SqlName(connection->Dialect, QStringLiteral("offset"));
    QString sql = QStringLiteral(
        "UPDATE tags SET tagID=:tagID, locID=:locID, tagName=:tagName, parID=:parID, nameTableID=:nameTableID, "
        "modificationFlags=:modificationFlags,modificationTime=:modificationTime, tagType=:tagType, "
        "decimals=:decimals, displayright=:displayright, displaymode=:displaymode, logflags=:logflags, "
        "maxage=:maxage,AlarmWindow=:AlarmWindow, TimeLim=:TimeLim, AlarmFlags=:AlarmFlags,MinRange=:MinRange, "
        "LoLoLim=:LoLoLim, LoLim=:LoLim, Target=:Target, HiLim=:HiLim, HiHiLim=:HiHiLim, MaxRange=:MaxRange,"
        "Hys=:Hys, mapx=:mapx, mapy=:mapy, jpgx=:jpgx, jpgy=:jpgy, factormode=:factormode, factor=:factor, ") +
                  offsetName +
                  QStringLiteral("=:offset, cnvtableid=:cnvtableid, CalcWindow=:CalcWindow, "
                                 "CalcWindowShift=:CalcWindowShift, MedianSpan=:MedianSpan, CalcMode=:CalcMode, "
                                 "INPUTREFCNT=:INPUTREFCNT ");
    // Feeds both the SET list and the binding below, so a text column added here is covered in
    // both places.
    const struct {
        const char* column;
        QString text;
    } texts[] = {{"tagCode", codeEdit->text()},        {"tagDescription", descEdit->text()},
                 {"tagRemarks", remarkEdit->toPlainText()}, {"daqTag", daqTagEdit->text()},
                 {"targetCmd", TargetCmdEdit->text()}, {"loLoLimCmd", LoLoCmdEdit->text()},
                 {"loLimCmd", LoCmdEdit->text()},      {"hiLimCmd", HiCmdEdit->text()},
                 {"hiHiLimCmd", HiHiCmdEdit->text()},  {"hysCmd", HysCmdEdit->text()}};
    for (const auto& text : texts) {
        sql += TextAssignment(QLatin1String(text.column), text.text);
    }
    sql += BlobAssignment(QStringLiteral("CalcScript"), ScriptMemo->toPlainText());
    sql += QStringLiteral(" WHERE TAGID=:tagID");

    TADOQuery query(connection);
    query.FailureKeepsTransaction = false;
    query.SetSQL(sql);
    const auto bind = [&query](const char* name, const QVariant& value) {
        SetQueryParam(query.Parameters, QLatin1String(name), value, false, 0);
    };
    for (const auto& text : texts) {
        // Remarks are bound as UTF-8 bytes like the script, yet they go through TextAssignment, so
        // empty remarks are stored as '' and not as NULL.
        if (QLatin1String(text.column) == QLatin1String("tagRemarks")) {
            SetBlobParam(query.Parameters, QStringLiteral("tagRemarks"), text.text.toUtf8());
        } else {
            bind(text.column, text.text);
        }
    }
    SetBlobParam(query.Parameters, QStringLiteral("CalcScript"), ScriptMemo->toPlainText().toUtf8());
    bind("tagID", tagId);
    bind("locID", locationId);
    bind("tagName", nameEdit->text());
    // With nothing chosen the data is an invalid QVariant, whose toInt gives 0, the same value
    // that the other two boxes store explicitly.
    bind("parID", parBox->currentData().toInt());
    bind("nameTableID", nameTableBox->currentIndex() < 0 ? 0 : nameTableBox->currentData().toInt());
    // Only bits within commandMask reach the row, whatever else the flags hold.
    bind("modificationFlags", static_cast<int>(static_cast<unsigned int>(modificationFlags) & commandMask));
    SetQueryParam(query.Parameters, QStringLiteral("modificationTime"), Now(), true, 0);
    bind("tagType", typeBox->currentIndex());
    bind("decimals", decSpin->value());
    // Four bits for each list: map 5, recent 3 and history 8 give 5 + 48 + 2048 = 2101, or 0x835.
    const int rights = TagStoreRights(DispMapBox) | TagStoreRights(DispRecentBox) << 4 | TagStoreRights(DispHisBox) << 8;
    bind("displayright", rights);
    // Marks the lists without any tick: rights of 0x805 have an empty middle group, so the mode is
    // 2.
    bind("displaymode", ((rights & 0x00F) == 0 ? 1 : 0) | ((rights & 0x0F0) == 0 ? 2 : 0) | ((rights & 0xF00) == 0 ? 4 : 0));
    // ClipCB and SkipCB untick each other, so the bits 2 and 4 do not meet and the value stays
    // within 0 to 5.
    bind("logflags", (RecentOnlyCB->isChecked() ? 1 : 0) | (ClipCB->isChecked() ? 2 : 0) | (SkipCB->isChecked() ? 4 : 0));
    bind("maxage", values.maxAge);
    bind("AlarmWindow", values.alarmWindow);
    bind("TimeLim", values.timeLimit);
    bind("AlarmFlags", values.alarmFlags);
    bind("MinRange", values.minimum);
    bind("LoLoLim", values.loLo);
    bind("LoLim", values.lo);
    bind("Target", values.target);
    bind("HiLim", values.hi);
    bind("HiHiLim", values.hiHi);
    bind("MaxRange", values.maximum);
    bind("Hys", values.hysteresis);
    bind("mapx", mapX);
    bind("mapy", mapY);
    bind("jpgx", jpgX);
    bind("jpgy", jpgY);
    bind("factormode", ReciprokeBox->isChecked() ? 1 : 0);
    bind("factor", values.factor);
    bind("offset", values.offset);
    bind("cnvtableid", ConversionBox->currentIndex() < 0 ? 0 : ConversionBox->currentData().toInt());
    bind("CalcWindow", values.calcWindow);
    bind("CalcWindowShift", values.windowShift);
    bind("MedianSpan", static_cast<double>(MedianSpanSpin->value()));
    bind("CalcMode", values.calcMode);
    bind("INPUTREFCNT", refCount);
    query.ExecSQL();
}

// Deletes the tag's links and writes them again from the dialog, so the tables follow the grids
// without comparing old and new rows. It needs the final tagId and runs inside StoreTag's
// transaction.
void TTagPropDlg::StoreLinks() {
    const QString id = QString::number(tagId);
    TagStoreExec(connection, QStringLiteral("DELETE FROM DensityTags WHERE DENSITYTAGID=") + id);
    TADOQuery query(connection);
    query.FailureKeepsTransaction = false;
    const auto bind = [&query](const char* name, int value) {
        SetQueryParam(query.Parameters, QLatin1String(name), value, false, 0);
    };
    // Without a product tag the delete above is all that happens, which removes a former link.
    if (productTagId > 0) {
        query.SetSQL(QStringLiteral("INSERT INTO DensityTags (DENSITYTAGID, PRODUCTTAGID) VALUES(:DENSITYTAGID,:PRODUCTTAGID)"));
        bind("DENSITYTAGID", tagId);
        bind("PRODUCTTAGID", productTagId);
        query.ExecSQL();
    }
    TagStoreExec(connection, QStringLiteral("DELETE FROM InputTags WHERE TAGID=") + id);
    // The order number comes from the grid row, so a skipped row leaves a gap: ids 12, 0 and 15
    // are stored with 1 and 3. The sequence is still kept.
    for (int row = 0; row < inputGrid->topLevelItemCount(); ++row) {
        const int inputId = inputGrid->topLevelItem(row)->text(0).toInt();
        if (inputId < 1) {
            continue;
        }
        query.SetSQL(QStringLiteral("INSERT INTO InputTags (TAGID, INPUTTAGID, ORDERNR) VALUES(:TAGID,:INPUTTAGID,:ORDERNR)"));
        bind("TAGID", tagId);
        bind("INPUTTAGID", inputId);
        bind("ORDERNR", row + 1);
        query.ExecSQL();
        // Adds the inputs just stored to those that were loaded, each once. With 4 and 7 loaded
        // and 7 and 9 in the grid, the tags 4, 7 and 9 are recounted.
        if (!loadedInputIds.contains(QString::number(inputId))) {
            loadedInputIds << QString::number(inputId);
        }
    }
    // The inputs before the edit and after it: one that was dropped counts down.
    QList<int> inputs;
    for (const QString& input : loadedInputIds) {
        inputs << input.toInt();
    }
    // Has to follow the delete and the inserts, as the counts must reflect the new links.
    RecountInputReferences(connection, inputs);
    TagStoreExec(connection, QStringLiteral("DELETE FROM SETPOINTTAGS WHERE TAGID=") + id);
    for (int row = 0; row < spGrid->topLevelItemCount(); ++row) {
        const int kind = TagStoreSetpointKind(spGrid->topLevelItem(row)->text(0));
        const int setpointId = spGrid->topLevelItem(row)->text(1).toInt();
        // A row counts only with both a known kind and a linked tag; order numbers follow the grid
        // row here too.
        if (kind == 0 || setpointId < 1) {
            continue;
        }
        query.SetSQL(QStringLiteral("INSERT INTO SETPOINTTAGS (TAGID, SETPOINTTAGID, ORDERNR, SETPOINTTYPE) "
                                    "VALUES(:TAGID,:SETPOINTTAGID,:ORDERNR,:SETPOINTTYPE)"));
        bind("TAGID", tagId);
        bind("SETPOINTTAGID", setpointId);
        bind("ORDERNR", row + 1);
        bind("SETPOINTTYPE", kind);
        query.ExecSQL();
    }
}
