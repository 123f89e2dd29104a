#pragma once

#include <QString>
#include <QVariant>

class TVardelDatabase;

// Device value to engineering value: the one conversion every stored value goes
// through. Nothing is cached; each call reads the conversion it needs.

// The tag's factor step alone. factorMode <= 0: value * factor + offset; above 0:
// factor / value + offset (0 stays 0). A factor of 0 counts as 1.
double ApplyFactor(double value, int factorMode, double factor, double offset);

// Converts `value` in place by the tag's conversion: without one (id <= 0) by the
// factor step; by a conversion script (CNVMODE 1), which gets the factor and offset
// and whose numeric result replaces the value (any other result keeps it); otherwise
// the factored value is interpolated between the neighbouring points of the table,
// held at the end points. False after a database or script failure, with the reason
// in LastError.
bool ConvertDeviceValue(TVardelDatabase* database, int conversionTableId, double& value, int factorMode,
                        double factor, double offset);

// Runs a conversion script body as the function ConvertValue, with the globals
// dDeviceValue, dFactor and dOffset. True when it ran, its return value in `result`;
// false with the script error in LastError.
bool RunConversionScript(TVardelDatabase* database, const QString& scriptBody, QVariant& result,
                         double deviceValue, double factor, double offset);
