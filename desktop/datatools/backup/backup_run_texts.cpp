/*
 * Builds the texts that a run leaves on the result page and maps the clean-up's period index to
 * its label and its period type. Each function depends on its arguments alone. The statements of a
 * failed run pass through one helper, so that they are listed the same way for a failed row and
 * for a failed run.
 */
#include "desktop/datatools/backup/backup_run_texts.h"

#include <QStringList>

#include "datastore/common/period.h"
#include "desktop/datatools/backup/backup_run_types.h"

namespace {

// A statement as the result page lists it: each line followed by a line break.
QString RunStatementLines(const QString& statement) {
    // Empty parts are kept by the split: "a\nb" becomes two lines, and an empty statement still
    // gives one line break.
    QString text;
    for (const QString& line : statement.split(QLatin1Char('\n'))) {
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

}  // namespace

QString CompletionText(int mode) {
    switch (mode) {
        case bmImport:
            return QStringLiteral("Import completed!");
        case bmRestore:
            return QStringLiteral("Restoring database completed!");
        case bmCleanUp:
            return QStringLiteral("Clean up database completed!");
        // Covers bmBackup and any mode without a case of its own.
        default:
            return QStringLiteral("Database backup completed!");
    }
}

QString RunFailureText(int mode, const QString& message, const QString& sourceStatement,
                       const QString& destinationStatement) {
    // The source statement comes first, then the destination's, with a blank line between them.
    // Only the backup and import texts append this block.
    const QString statements =
        QStringLiteral("\r\n") + RunStatementLines(sourceStatement) + QStringLiteral("\r\n") + RunStatementLines(destinationStatement);
    switch (mode) {
        case bmBackup:
            return QStringLiteral("Database backup failed, Exception:\r\n") + message + statements;
        case bmRestore:
            return QStringLiteral("Restoring database failed, Exception:\r\n") + message;
        case bmImport:
            return QStringLiteral("Import failed, Exception:\r\n") + message + statements;
        case bmCleanUp:
            return QStringLiteral("Clean up database failed, Exception:\r\n") + message;
        default:
            return QStringLiteral("Database backup and compact failed failed, Exception:\r\n") + message;
    }
}

QString RowFailureText(int rowNumber, const QString& message, const QString& sourceStatement,
                       const QString& destinationStatement) {
    // The row number fills %1 first. The three texts then go in with a single call, which replaces
    // %2 to %4 in one pass, so a "%3" inside a message or a LIKE pattern is left as it is. Chained
    // calls would take it for a placeholder.
    return QStringLiteral("Operation on rec#: %1 has failed, Exception:\r\n%2\r\n%3\r\n%4")
        .arg(rowNumber)
        .arg(message, RunStatementLines(sourceStatement), RunStatementLines(destinationStatement));
}

QString EndedText(const QString& when) {
    return QStringLiteral("Operation ended at: ") + when;
}

QString CleanupPeriodText(int periodIndex) {
    static const QStringList texts = {QStringLiteral("year(s)"), QStringLiteral("month(s)"),
                                      QStringLiteral("week(s)")};
    // The index can be -1 when no period is chosen, so the range is tested before the list is
    // read; outside 0 to 2 the text is empty.
    return periodIndex >= 0 && periodIndex < texts.size() ? texts[periodIndex] : QString();
}

// Index 2 gives weeks and 1 months; every other value, -1 included, counts as years. An unchosen
// period therefore has no label but still has a type.
int CleanupPeriodTypeOfIndex(int periodIndex) {
    return periodIndex == 2 ? ptWeek : periodIndex == 1 ? ptMonth : ptYear;
}
