/*
 * Moves a conversion between its database rows, the editor's cell texts and the lines of an
 * exchange file. A table conversion is saved as one head row and one item row per point, a script
 * conversion as a head row that carries the script as bytes. Save does not check what it is given:
 * callers first turn cells into numbers with ReadPoints and judge them with CheckPoints, or try a
 * script with ScriptRuns. The row replacement itself is left to ReplaceTableRows, which gets the
 * two inserts as callbacks.
 */
#include "desktop/tagconfig/tables/conversion_editor.h"

#include <QVariant>
#include <algorithm>

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/device_value_conversion.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/tables/table_files.h"

namespace {

// Written as the first line of an export; ImportPoints skips that line without comparing it.
const QString kConversionFileHeader = QStringLiteral("DevValue;EngValue");

}  // namespace

QString NotAFloatText(const QString& text) {
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

// An id of 0 or less yields a starting line from (0, 0) to (100, 100), which already passes
// CheckPoints.
TConversionRecord TConversionEditor::Load(int conversionId) const {
    TConversionRecord record;
    if (conversionId <= 0) {
        record.points = {{0, 0}, {100, 100}};
        return record;
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("SELECT * FROM conversiontables WHERE CNVTABLEID=%1").arg(conversionId));
        query.Open();
        if (!query.Eof()) {
            record.name = query.FieldByName(QStringLiteral("CNVTABLENAME"))->AsString();
            record.mode = query.FieldByName(QStringLiteral("CNVMODE"))->AsInteger();
            if (record.mode == TConversionRecord::kScript) {
                record.script = ScriptFromStored(query.FieldByName(QStringLiteral("CNVSCRIPT"))->AsBytes());
            }
        }
        // The same query object runs the second SELECT, so the first result is closed before its
        // SQL is replaced.
        query.Close();
        if (record.mode != TConversionRecord::kScript) {
            // Sorted by the database, so the grid shows the points by device value whatever order
            // they were entered in.
            query.SetSQL(
                QStringLiteral("SELECT * FROM conversiontableitems WHERE CNVTABLEID=%1 ORDER BY DEVVALUE")
                    .arg(conversionId));
            query.Open();
            for (; !query.Eof(); query.Next()) {
                record.points.append({query.FieldByName(QStringLiteral("DEVVALUE"))->AsFloat(),
                                      query.FieldByName(QStringLiteral("ENGVALUE"))->AsFloat()});
            }
        }
    } catch (const std::exception&) {
        // What was read stays.
    }
    return record;
}

// On failure the list still holds the points before the bad cell, so callers must not use it after
// a false return. Rows that are no point are skipped, not reported.
bool TConversionEditor::ReadPoints(const QList<TConversionCells>& rows, QList<QPointF>* points,
                                   QString* message) {
    points->clear();
    for (const TConversionCells& row : rows) {
        if (!row.IsPoint()) {
            continue;
        }
        double device = 0;
        double engineering = 0;
        if (!ReadEditNumber(row.device, &device)) {
            *message = NotAFloatText(row.device);
            return false;
        }
        if (!ReadEditNumber(row.engineering, &engineering)) {
            *message = NotAFloatText(row.engineering);
            return false;
        }
        points->append({device, engineering});
    }
    return true;
}

// Compares only the extremes of each column. (0, 5) and (10, 5) fail for lack of an engineering
// range, while (0, 0), (10, 5) and (10, 8) pass although a device value repeats.
QString TConversionEditor::CheckPoints(const QList<QPointF>& points) {
    if (points.size() < 2) {
        return QStringLiteral("At least two entries must be specified!");
    }
    const auto [lowDevice, highDevice] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    if (!(highDevice->x() > lowDevice->x())) {
        return QStringLiteral("Invalid device values specfied!");
    }
    const auto [lowEngineering, highEngineering] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    if (!(highEngineering->y() > lowEngineering->y())) {
        return QStringLiteral("Invalid engineering values specified!");
    }
    return QString();
}

// A trial with device value 0, factor 1 and offset 0. Only success counts; the result is
// discarded.
bool TConversionEditor::ScriptRuns(const QString& script) const {
    QVariant result;
    return RunConversionScript(database_, script, result, 0, 1, 0);
}

bool TConversionEditor::Save(const TConversionRecord& record, TTableSaveTarget& target,
                             QString* error) const {
    const bool script = record.mode == TConversionRecord::kScript;
    // The id arrives as an argument, so the statement does not depend on whether the conversion is
    // new. The CNVSCRIPT parameter is bound inside its branch because the table form of the
    // statement has no such placeholder.
    const auto insertRow = [&](int id) {
        TADOQuery query(database_);
        if (script) {
            query.SetSQL(
                QStringLiteral("INSERT INTO conversiontables (CNVTABLEID,CNVTABLENAME, CNVMODE, CNVSCRIPT) "
                               "VALUES(:CNVTABLEID,:CNVTABLENAME,:CNVMODE,:CNVSCRIPT)"));
            SetBlobParam(query.Parameters, QStringLiteral("CNVSCRIPT"), StoredScript(record.script));
        } else {
            query.SetSQL(
                QStringLiteral("INSERT INTO conversiontables (CNVTABLEID,CNVTABLENAME, CNVMODE) "
                               "VALUES(:CNVTABLEID,:CNVTABLENAME,:CNVMODE)"));
        }
        SetQueryParam(query.Parameters, QStringLiteral("CNVTABLEID"), id, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("CNVTABLENAME"), record.name, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("CNVMODE"),
                      record.mode == TConversionRecord::kScript ? 1 : 0, false, 0);
        query.ExecSQL();
    };
    // A script has no item rows, so nothing is inserted for it.
    const auto insertPoints = [&](int id) {
        if (script) {
            return;
        }
        TADOQuery query(database_);
        query.SetSQL(
            QStringLiteral("INSERT INTO conversiontableitems (CNVTABLEID,DEVVALUE,ENGVALUE) "
                           "VALUES(:CNVTABLEID,:DEVVALUE,:ENGVALUE)"));
        // The statement is set once and run again for each point with all three parameters bound
        // anew.
        for (const QPointF& point : record.points) {
            SetQueryParam(query.Parameters, QStringLiteral("CNVTABLEID"), id, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("DEVVALUE"), point.x(), false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("ENGVALUE"), point.y(), false, 0);
            query.ExecSQL();
        }
    };
    return ReplaceTableRows(database_, ConversionTableKind(), target, insertRow, insertPoints, error);
}

// Storing and exporting both split the script here, so they agree on where its lines end.
QStringList TConversionEditor::ScriptLines(const QString& script) {
    return SplitTextLines(script);
}

// Every line gets a CR LF, the last one included: the lines a and b are stored as \"a\r\nb\r\n\".
// ScriptFromStored takes that final break off again.
QByteArray TConversionEditor::StoredScript(const QString& script) {
    QByteArray stored;
    for (const QString& line : ScriptLines(script)) {
        stored += line.toUtf8() + "\r\n";
    }
    return stored;
}

QString TConversionEditor::ScriptFromStored(const QByteArray& stored) {
    QString script = QString::fromUtf8(stored);
    // The pairs must be replaced before the single CRs; in the reverse order each CR LF would turn
    // into two line breaks.
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Just one break is cut, so a stored \"a\r\n\r\n\" comes back as \"a\n\" and keeps its empty
    // last line.
    if (script.endsWith(QLatin1Char('\n'))) {
        script.chop(1);  // the break that ends the last line
    }
    return script;
}

QStringList TConversionEditor::ExportLines(const QList<QPointF>& points) {
    QStringList lines{kConversionFileHeader};
    for (const QPointF& point : points) {
        lines << TableFileNumber(point.x()) + QLatin1Char(';') + TableFileNumber(point.y());
    }
    return lines;
}

QList<QPointF> TConversionEditor::ImportPoints(const QStringList& lines) {
    QList<QPointF> points;
    TStringList fields;
    // Starts at 1 to pass over the header. A file with no line or just one gives an empty list.
    for (qsizetype line = 1; line < lines.size(); ++line) {
        // Lines with fewer than two fields are dropped without a message, and fields after the
        // second are ignored.
        if (SplitDelimitedText(lines[line], QStringLiteral(";"), QStringLiteral("\""), fields) < 2) {
            continue;
        }
        points.append({ReadTableFileNumber(fields[0]), ReadTableFileNumber(fields[1])});
    }
    return points;
}
