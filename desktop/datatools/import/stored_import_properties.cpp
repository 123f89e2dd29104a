/*
 * Converts import settings and their script to and from the single value kept with a location, and
 * reads that value from the database. Writing joins the two parts and ends them with a zero byte;
 * reading goes back in two steps, first cutting at the zero byte, then splitting at the first line
 * feed. The settings text must therefore hold no line feed of its own, while the script may have
 * many.
 */
#include "desktop/datatools/import/stored_import_properties.h"

#include "datastore/schema/schema_added_columns.h"
#include "datastore/schema/schema_blocks.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "desktop/datatools/import/file_properties.h"

// Works on code units up to U+0020, so a no-break space stays. For a text of blanks only, `start`
// reaches `end` and the result is empty.
QString TrimControlAndSpace(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(start, end - start);
}

QByteArray StoredImportPropertiesValue(const FileProperties& properties, const QString& script) {
    QByteArray value = (properties.ToText() + QStringLiteral("\r\n") + TrimControlAndSpace(script)).toUtf8();
    value.append('\0');
    return value;
}

QString StoredImportPropertiesText(const QByteArray& value) {
    // A value without a zero byte is taken whole.
    const qsizetype zero = value.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? value : value.left(zero));
}

void SplitStoredImportProperties(const QString& text, QString& propertiesLine, QString& script) {
    // "A\r\nB\nC" gives the line "A" and the script "B\nC"; without a line feed the whole text is
    // settings and the script is empty.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0) {
        propertiesLine = text;
        script.clear();
    } else {
        propertiesLine = text.left(lineEnd);
        script = text.mid(lineEnd + 1);
    }
    if (propertiesLine.endsWith(QLatin1Char('\r')))
        propertiesLine.chop(1);
}

QString ReadLocationImportProperties(TVardelDatabase* database, int locationId) {
    static const QString kTable = QStringLiteral("LOCATIONS");
    static const QString kColumn = QStringLiteral("IMPORTPROPERTIES");
    try {
        TADOQuery query(database);
        query.ReadOnlyForwardOnly = true;
        query.SetSQL(QStringLiteral("SELECT IMPORTPROPERTIES FROM LOCATIONS WHERE LOCID=:locId"));
        SetQueryParam(query.Parameters, QStringLiteral("locId"), locationId, false, 0);
        query.Open();
        // An unknown location gives the same empty text as one without settings.
        if (query.Eof())
            return QString();
        return StoredImportPropertiesText(query.Fields(0)->AsBytes());
    } catch (const std::exception&) {
        // A database from before the import wizard: the column is added, only when it
        // really is missing.
        if (!ColumnExists(database, kTable, kColumn))
            AddOnDemandColumn(database, kTable, kColumn);
        return QString();
    }
}
