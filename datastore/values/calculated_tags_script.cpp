/*
 * Runs a calculated tag's script over its inputs and builds the JavaScript literals that go into
 * such code. The element form of RunCalculationScript hands the inputs to the thread's script
 * runner as an engine array; if that call ends as neither Done nor Failed, it turns the same
 * inputs into text and uses the text form, which joins array and script into one program. Both
 * forms leave the script's error in the database's LastError.
 */
#include "datastore/values/calculated_tags_script.h"

#include <QJSEngine>
#include <QJSValue>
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

namespace {

// A number literal's value, as the script engine would read the text.
QJSValue NumberValue(const QString& text) {
    // JavaScriptNumber writes these three words for values that have no digits, so they are
    // matched before the numeric conversion.
    if (text == QLatin1String("NaN")) {
        return QJSValue(qQNaN());
    }
    if (text == QLatin1String("Infinity")) {
        return QJSValue(qInf());
    }
    if (text == QLatin1String("-Infinity")) {
        return QJSValue(-qInf());
    }
    // Text that is no number gives 0 here, and the script then sees the integer 0.
    const double value = text.toDouble();
    // Whole numbers as the engine keeps a literal such as 3 (an integer), minus zero aside.
    if (value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value) &&
        !(value == 0 && std::signbit(value))) {
        // The range test comes before the cast because casting a double outside int's range is
        // undefined. "3.0" becomes the integer 3; 2147483648 and 2.5 stay doubles, and so does -0,
        // whose sign an int would lose.
        return QJSValue(static_cast<int>(value));
    }
    return QJSValue(value);
}

QJSValue NumberArray(QJSEngine& engine, const QStringList& texts) {
    QJSValue array = engine.newArray(static_cast<uint>(texts.size()));
    for (qsizetype index = 0; index < texts.size(); ++index) {
        array.setProperty(static_cast<quint32>(index), NumberValue(texts[index]));
    }
    return array;
}

QJSValue InputArray(QJSEngine& engine, const TInputElements& inputs) {
    QJSValue array = engine.newArray(static_cast<uint>(inputs.size()));
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        const TInputElement& input = inputs[index];
        // The 3 stands for the tag id, the tag code and the nested array of values. With six
        // summary numbers and seven limits an element has 16 slots: the values sit at index 8 and
        // the limits at 9 to 15. Scripts read by index, so this order has to match the array
        // literal's.
        QJSValue element = engine.newArray(static_cast<uint>(3 + input.Summary.size() + input.Limits.size()));
        quint32 at = 0;
        element.setProperty(at++, QJSValue(input.TagId));
        element.setProperty(at++, QJSValue(input.TagCode));
        for (const QString& number : input.Summary) {
            element.setProperty(at++, NumberValue(number));
        }
        element.setProperty(at++, NumberArray(engine, input.Values));
        for (const QString& number : input.Limits) {
            element.setProperty(at++, NumberValue(number));
        }
        array.setProperty(static_cast<quint32>(index), element);
    }
    return array;
}

}  // namespace

bool RunCalculationScript(TVardelDatabase* database, const TInputElements& inputs, const QString& script,
                          QVariant& result) {
    // The function's text as the long form has it, so both read the script alike.
    const QString body = QStringLiteral("function CalculateValue()\r\n{") + script +
                         QStringLiteral("\r\n}\nreturn CalculateValue();");
    QString errorText;
    // The array is passed as the parameter aInputData, and the body ends by calling the function
    // it declares, so the script's return value becomes the call's result.
    const TScriptRunner::TCallOutcome outcome = TScriptRunner::OfThisThread().Call(
        QStringLiteral("aInputData"), body, [&inputs](QJSEngine& engine) { return InputArray(engine, inputs); },
        result, errorText);
    if (outcome == TScriptRunner::TCallOutcome::Done) {
        return true;
    }
    if (outcome == TScriptRunner::TCallOutcome::Failed) {
        database->LastError = errorText;
        return false;
    }
    // Reached for an outcome other than Done or Failed; the result or the error then comes from
    // this second form.
    return RunCalculationScript(database, InputDataText(inputs), script, result);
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
