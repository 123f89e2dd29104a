/*
 * Gives the settings tests a temporary program folder with its ini file, and a one-line text form
 * of a fault for comparing. A test writes raw text with WriteIni, lets the code under test work on
 * the same ini_, then looks at the raw text or at single keys of the SETTINGS section. The folder
 * goes away with the fixture object, so no test sees another's file.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include "collector/settings/settings_controls.h"
#include "platform/ini_file.h"

namespace qorv::testing {

// "control|page|message", empty when nothing failed.
inline QString FaultText(const std::optional<TSettingsFault>& fault) {
    return fault ? fault->Control + '|' + fault->Page + '|' + fault->Message : QString();
}

// A program folder of the test's own with the collector's settings file in it.
class SettingsFileTest : public ::testing::Test {
protected:
    QString ProgramPath() const { return folder_.filePath(QStringLiteral("QORVDataCollector")); }
    QString Folder(const QString& name) const {
        const QString path = folder_.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    void WriteIni(const QString& text) {
        QFile file(ini_.FileName());
        // A failed ASSERT_TRUE leaves only this helper, not the calling test, and it compiles only
        // in a function returning void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QString IniText() const {
        QFile file(ini_.FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString Ini(const char* key) const {
        return ini_.ReadString(QStringLiteral("SETTINGS"), QLatin1String(key));
    }
    // Tells a key that is missing from one that was written with an empty value.
    bool HasKey(const char* key) const {
        return ini_.ValueExists(QStringLiteral("SETTINGS"), QLatin1String(key));
    }

    // Must stay declared before ini_, whose initializer asks this folder for its path; members are
    // built in the order of their declaration.
    QTemporaryDir folder_;
    platform::TIniFile ini_{folder_.filePath(QStringLiteral("QORVDataCollector.ini")), 0600};
};

}  // namespace qorv::testing
