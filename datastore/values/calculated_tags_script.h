#pragma once

#include <QString>
#include <QVariant>

#include "datastore/values/calculated_tags_inputs.h"

class TVardelDatabase;

// Runs a calculation script: `script` is the body of the function CalculateValue, which
// sees the inputs as the global array aInputData (`inputData`, as CollectInputData
// builds it). True when the script ran, its return value in `result`; false with the
// script's error (source line, blank, description, "\r\n\n") in LastError. Scripts run
// in the thread's script runner: interrupted when they run too long, nothing kept from
// one run to the next.
bool RunCalculationScript(TVardelDatabase* database, const QString& inputData, const QString& script,
                          QVariant& result);
// The same with the inputs as CollectInputData gives them: the script is compiled once
// and handed the array as a value (the numbers read from the same texts), which is what
// most of a calculation's time went to. A script that fails runs again in the form
// above, so its error names the same source line.
bool RunCalculationScript(TVardelDatabase* database, const TInputElements& inputs, const QString& script,
                          QVariant& result);

// The text as a JavaScript string literal in single quotes: a quote, backslash or line
// break in it stays part of the string.
QString JavaScriptStringLiteral(const QString& text);
// A number as a JavaScript literal: TrimFloatText, or NaN / Infinity / -Infinity.
QString JavaScriptNumber(double value);
