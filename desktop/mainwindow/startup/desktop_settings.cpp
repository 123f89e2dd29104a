/*
 * Moves the window's settings between the INI file and TDesktopSettings, and derives the period
 * shown at start. Read takes a default for a missing key and limits the player values; Write
 * stores the whole structure in a single update. The "apprunning" key has its own pair of
 * functions, so saving settings does not set it. StartPeriod then works on the structure alone,
 * without the file.
 */
#include "desktop/mainwindow/startup/desktop_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/ini_file.h"

namespace {

const QString kSettings = QStringLiteral("SETTINGS");
const QString kSearch = QStringLiteral("SEARCHINFO");

// A number written as "%lf": a point and six decimals, whatever the user's locale.
QString FloatText(double value) {
    // Period bounds count in days, so six decimals keep them to about a tenth of a second; finer
    // parts are rounded away on each save.
    return QString::number(value, 'f', 6);
}

double ReadNumber(const qorv::platform::TIniFile& ini, const QString& section, const QString& key,
                  const QString& defaultText) {
    bool ok = false;
    const double value = ini.ReadString(section, key, defaultText).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultText.toDouble();
}

}  // namespace

TDesktopSettings TDesktopSettings::Read(const qorv::platform::TIniFile& ini) {
    TDesktopSettings s;
    s.lastLocation = ini.ReadInteger(kSettings, QStringLiteral("lastLocation"), 2);
    // Out-of-range values are pulled to the nearest limit, not replaced by the default: a factor
    // of 400 becomes 366 and 0 becomes 1.
    s.playerPeriodFactor = std::clamp(ini.ReadInteger(kSettings, QStringLiteral("playerperiodfactor"), 1), 1, 366);
    s.playerPeriod = std::clamp(ini.ReadInteger(kSettings, QStringLiteral("playerperiod"), 2), 0, 2);
    s.showLegend = ini.ReadInteger(kSettings, QStringLiteral("showlegend"), 0) > 0;
    s.groupBy = ini.ReadInteger(kSettings, QStringLiteral("groupBy"), 0);
    s.viewmode = ini.ReadInteger(kSettings, QStringLiteral("viewmode"), 0);
    s.autoRefresh = ini.ReadInteger(kSettings, QStringLiteral("autoRefresh"), 0);
    s.navPanelWidth = ini.ReadInteger(kSettings, QStringLiteral("navpanelwidth"), 224);
    // Without automatic refresh the stored period is not read and both bounds stay 0, which
    // StartPeriod treats as no period.
    if (s.autoRefresh > 0) {
        s.startOfPeriod = ReadNumber(ini, kSettings, QStringLiteral("startOfPeriod"), QStringLiteral("0"));
        s.endOfPeriod = ReadNumber(ini, kSettings, QStringLiteral("endOfPeriod"), QStringLiteral("0"));
    }
    s.saveAsPath = ini.ReadString(kSettings, QStringLiteral("saveaspath"));
    s.searchInfo.type = ini.ReadInteger(kSearch, QStringLiteral("type"), 1);
    s.searchInfo.name = ini.ReadString(kSearch, QStringLiteral("name"));
    s.searchInfo.alarmCondition = ini.ReadInteger(kSearch, QStringLiteral("alarmCondition"), 2);
    s.searchInfo.parameter = ini.ReadInteger(kSearch, QStringLiteral("parameter"), 0);
    s.searchInfo.minimum = ReadNumber(ini, kSearch, QStringLiteral("minimum"), QStringLiteral("0"));
    s.searchInfo.maximum = ReadNumber(ini, kSearch, QStringLiteral("maximum"), QStringLiteral("100"));
    return s;
}

void TDesktopSettings::Write(qorv::platform::TIniFile& ini) const {
    // One rewrite of the file for all keys.
    ini.Update([this](qorv::platform::IniDocument& doc) {
        const auto put = [&doc](const QString& section, const char* key, const QString& value) {
            doc.SetValue(section, QLatin1String(key), value);
        };
        put(kSettings, "lastLocation", QString::number(lastLocation));
        put(kSettings, "playerperiodfactor", QString::number(playerPeriodFactor));
        put(kSettings, "playerperiod", QString::number(playerPeriod));
        put(kSettings, "showlegend", QString::number(showLegend ? 1 : 0));
        put(kSettings, "groupBy", QString::number(groupBy));
        put(kSettings, "viewmode", QString::number(viewmode));
        put(kSettings, "autorefresh", QString::number(autoRefresh));
        put(kSettings, "navpanelwidth", QString::number(navPanelWidth));
        put(kSettings, "startOfPeriod", FloatText(startOfPeriod));
        put(kSettings, "endOfPeriod", FloatText(endOfPeriod));
        put(kSettings, "saveaspath", saveAsPath);
        put(kSearch, "type", QString::number(searchInfo.type));
        put(kSearch, "name", searchInfo.name);
        put(kSearch, "alarmCondition", QString::number(searchInfo.alarmCondition));
        put(kSearch, "parameter", QString::number(searchInfo.parameter));
        put(kSearch, "minimum", FloatText(searchInfo.minimum));
        put(kSearch, "maximum", FloatText(searchInfo.maximum));
    });
}

void WriteAppRunning(qorv::platform::TIniFile& ini, int value) {
    ini.WriteInteger(kSettings, QStringLiteral("apprunning"), value);
}

int ReadAppRunning(const qorv::platform::TIniFile& ini) {
    return ini.ReadInteger(kSettings, QStringLiteral("apprunning"), 0);
}

// Both bounds must be above 0, or neither is used. The whole part of a TDateTime is the day, so
// for now = 45000.75 the fallback runs from 45000 to 45001, that is from midnight to the next
// midnight.
void StartPeriod(const TDesktopSettings& settings, TDateTime now, TDateTime& start, TDateTime& end) {
    start = settings.startOfPeriod;
    end = settings.endOfPeriod;
    if (settings.autoRefresh < 1 || start <= 0 || end <= 0) {
        start = std::floor(now);
        end = start + 1;
    }
}
