#pragma once

#include <QString>

// A parameter of a chart or report definition (columns PARNAME, PARTYPE, PARVALUE,
// PARDESCRIPTION). Held by pointer in a list owned by its caller.
class TReportParameter {
public:
    enum : int { ptString = 1, ptInteger = 3, ptFloat = 6, ptSubstitute = 16 };

    TReportParameter(const QString& name, int type, const QString& value, const QString& description,
                     bool linkRequired = false)
        : Name(name), Type(type), Value(value), Description(description), LinkRequired(linkRequired) {}

    QString Name;
    // 3 integer, 6 floating point, 16 text substituted into the SQL; any other is text.
    int Type = ptString;
    QString Value;
    QString Description;
    // The parameter must be linked to a tag.
    bool LinkRequired = false;
    // The value belongs to the definition at hand rather than to its linked definition.
    bool Edited = false;
    // PARVALUE of the linked definition, as loaded.
    QString LinkedValue;
    QString LinkedTagName;
};
