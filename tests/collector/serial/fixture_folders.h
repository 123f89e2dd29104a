#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

namespace qorv::testing {

// The golden cases of a parser: one folder per case below fixtures/<set>.
inline QDir SerialFixtureSet(const QString& set) {
    return QDir(QStringLiteral(QORV_SERIAL_FIXTURES "/") + set);
}

inline QStringList SerialFixtureCases(const QString& set) {
    return SerialFixtureSet(set).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray ReadFixture(const QString& set, const QString& name, const QString& file) {
    QFile in(SerialFixtureSet(set).filePath(name + QLatin1Char('/') + file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace qorv::testing
