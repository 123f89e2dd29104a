#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "desktop/tagconfig/tables/table_save.h"

class TVardelDatabase;

// One conversion: a table of points (device value, engineering value) or a script, the
// body of ConvertValue(dDeviceValue, dFactor, dOffset).
struct TConversionRecord {
    enum TMode { kTable = 0, kScript = 1 };
    QString name;
    int mode = kTable;
    QString script;
    QList<QPointF> points;  // x device value, y engineering value
};

// A row of the points grid as typed: it is a point when both cells hold text.
struct TConversionCells {
    QString device;
    QString engineering;
    bool IsPoint() const { return !device.trimmed().isEmpty() && !engineering.trimmed().isEmpty(); }
};

inline const QString kDefaultConversionScript = QStringLiteral("return (dDeviceValue * dFactor) + dOffset;");

// Reads and writes one conversion. Saving replaces the stored form completely: a
// script loses its points, a table its script.
class TConversionEditor {
public:
    explicit TConversionEditor(TVardelDatabase* database) : database_(database) {}
    TVardelDatabase* Database() const { return database_; }

    // A new conversion (id 0 or less) is the table (0, 0), (100, 100). Read failures
    // leave what was read.
    TConversionRecord Load(int conversionId) const;

    // The points of the grid's point rows, in grid order, their cells read in the
    // user's locale. False with the message when a cell is no number.
    static bool ReadPoints(const QList<TConversionCells>& rows, QList<QPointF>* points, QString* message);
    // The first failed check of a table's points ("At least two entries must be
    // specified!", ...); empty when they pass.
    static QString CheckPoints(const QList<QPointF>& points);
    // True when the script runs for the device value 0, factor 1 and offset 0 (its
    // result is not looked at).
    bool ScriptRuns(const QString& script) const;

    // Writes the record in one transaction (see ReplaceTableRows). False with the
    // database's message in `error`.
    bool Save(const TConversionRecord& record, TTableSaveTarget& target, QString* error) const;

    // The script's lines, as stored and exported each followed by CR LF; and back.
    static QStringList ScriptLines(const QString& script);
    static QByteArray StoredScript(const QString& script);
    static QString ScriptFromStored(const QByteArray& stored);

    // The table file: the header and one "%lf;%lf" line per point.
    static QStringList ExportLines(const QList<QPointF>& points);
    // The points of a table file's lines after the first; lines of fewer than two
    // fields are skipped.
    static QList<QPointF> ImportPoints(const QStringList& lines);

private:
    TVardelDatabase* database_;
};

// The message of a cell that holds no number.
QString NotAFloatText(const QString& text);
