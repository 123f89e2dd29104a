/*
 * Hands the raw lines to a user's script as one string and splits what it returns into the interim
 * lines.
 */
#include "desktop/datatools/import/preprocess_script.h"

#include <QJSEngine>
#include <QJSValue>

#include "datastore/values/script_runner.h"
#include "desktop/datatools/import/import_lines.h"

bool RunPreprocessBody(const TImportLines& rawLines, const QString& body, TImportLines& interimLines,
                       QString& errorText, int timeoutMs) {
    // Emptied before anything can fail, so the early returns leave no old lines behind; `rawLines`
    // must therefore be a different object.
    interimLines = TImportLines();
    QString rawData;
    if (!rawLines.JoinedText(rawData, kMostPreprocessChars)) {
        errorText = QStringLiteral("The raw data is too large to preprocess (more than %1 characters).")
                        .arg(kMostPreprocessChars);
        return false;
    }
    TScriptRunner& runner = TScriptRunner::OfThisThread();
    // The runner belongs to the thread and not to this call, so its former time limit is put back
    // before the outcome is looked at.
    const int previousTimeout = runner.Timeout();
    runner.SetTimeout(timeoutMs);
    QVariant result;
    const TScriptRunner::TCallOutcome outcome = runner.Call(
        QStringLiteral("sRawData"), body, [&rawData](QJSEngine&) { return QJSValue(rawData); }, result, errorText);
    runner.SetTimeout(previousTimeout);
    if (outcome != TScriptRunner::TCallOutcome::Done)
        return false;
    rawData.clear();
    return interimLines.SetText(result.toString(), errorText);
}
