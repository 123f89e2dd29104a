/*
 * Prints Qt values as quoted text through PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup, so they stand in the global namespace like the Qt types themselves.
 */
#pragma once

// Lets GoogleTest print Qt values in failure messages.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out) {
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* out) {
    *out << "QByteArray(\"" << value.toStdString() << "\")";
}

inline void PrintTo(const QStringList& value, std::ostream* out) {
    *out << '[';
    // Only later items get the comma: a and b print as ["a", "b"].
    for (qsizetype i = 0; i < value.size(); ++i) {
        *out << (i ? ", \"" : "\"") << value[i].toStdString() << '"';
    }
    *out << ']';
}

inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << "QVariant(" << value.typeName() << ", \"" << value.toString().toStdString() << "\")";
}
