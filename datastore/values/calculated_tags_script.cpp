#include "datastore/values/calculated_tags_script.h"

#include <cmath>

#include "datastore/sql/connection.h"
#include "datastore/values/script_runner.h"
#include "datastore/common/utilities.h"

bool RunCalculationScript(TVardelDatabase* database, const QString& inputData, const QString& script,
                          QVariant& result) {
    const QString code = QStringLiteral("var aInputData =[\r\n") + inputData +
                         QStringLiteral("];\r\n\nfunction CalculateValue()\r\n{") + script +
                         QStringLiteral("\r\n}");
    QString errorText;
    if (!TScriptRunner::OfThisThread().Run(code, QStringLiteral("CalculateValue"), result, errorText)) {
        database->LastError = errorText;
        return false;
    }
    return true;
}

QString JavaScriptStringLiteral(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\'':
                literal += QLatin1String("\\'");
                break;
            case '\\':
                literal += QLatin1String("\\\\");
                break;
            case '\n':
                literal += QLatin1String("\\n");
                break;
            case '\r':
                literal += QLatin1String("\\r");
                break;
            default:
                // Other control characters and the two line separators JavaScript knows.
                if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
                    literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                } else {
                    literal += c;
                }
        }
    }
    literal += QLatin1Char('\'');
    return literal;
}

QString JavaScriptNumber(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return TrimFloatText(value);
}
