/*
 * Builds the connection string that opens a backup file as an SQLite database.
 */
#include "desktop/datatools/backup/backup_run_types.h"

QString BackupFileConnectionString(const QString& file) {
    QString source = file;
    if (file.contains(QLatin1Char(';'))) {
        // An unquoted ";" would end the Data Source value early: a;b.db becomes "a;b.db", and a
        // name with a double quote gets single ones.
        const QChar quote = file.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
        source = quote + file + quote;
    }
    return QStringLiteral("Provider=SQLite;Data Source=") + source + QLatin1Char(';');
}
