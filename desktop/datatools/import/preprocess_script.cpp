#include "desktop/datatools/import/preprocess_script.h"

#include <QJSEngine>
#include <QJSValue>

#include "datastore/values/script_runner.h"
#include "desktop/datatools/import/import_text_file.h"

bool RunPreprocessBody(const QStringList& rawLines, const QString& body, QStringList& interimLines,
                       QString& errorText, int timeoutMs) {
    interimLines.clear();
    QString rawData;
    for (const QString& line : rawLines) {
        rawData += line;
        rawData += QLatin1Char('\r');
    }
    TScriptRunner& runner = TScriptRunner::OfThisThread();
    const int previousTimeout = runner.Timeout();
    runner.SetTimeout(timeoutMs);
    QVariant result;
    const TScriptRunner::TCallOutcome outcome = runner.Call(
        QStringLiteral("sRawData"), body, [&rawData](QJSEngine&) { return QJSValue(rawData); }, result, errorText);
    runner.SetTimeout(previousTimeout);
    if (outcome != TScriptRunner::TCallOutcome::Done)
        return false;
    interimLines = SplitImportLines(result.toString());
    return true;
}
