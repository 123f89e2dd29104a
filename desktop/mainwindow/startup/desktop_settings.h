#pragma once

#include <QString>

#include "datastore/common/date_time.h"

namespace qorv::platform {
class TIniFile;
}

// The search dialog's criteria, kept between runs.
struct SEARCHINFO {
    int type = 1;
    QString name;
    int alarmCondition = 2;
    int parameter = 0;
    double minimum = 0;
    double maximum = 100;
};

// The window's per-user settings (sections SETTINGS and SEARCHINFO of the INI file),
// with the defaults a missing key takes.
struct TDesktopSettings {
    int lastLocation = 2;
    int playerPeriodFactor = 1;  // 1 .. 366
    int playerPeriod = 2;        // 0 min., 1 hour, 2 day
    bool showLegend = false;
    int groupBy = 0;
    int viewmode = 0;
    int autoRefresh = 0;
    int navPanelWidth = 224;
    TDateTime startOfPeriod = 0;
    TDateTime endOfPeriod = 0;
    QString saveAsPath;
    SEARCHINFO searchInfo;

    static TDesktopSettings Read(const qorv::platform::TIniFile& ini);
    // Everything but the guard key.
    void Write(qorv::platform::TIniFile& ini) const;
};

// The guard key "apprunning": 1 while a program uses a file database, 0 otherwise.
void WriteAppRunning(qorv::platform::TIniFile& ini, int value);
int ReadAppRunning(const qorv::platform::TIniFile& ini);

// The period shown at start: the stored one only with automatic refresh and both
// bounds above 0; today 00:00 to tomorrow 00:00 otherwise.
void StartPeriod(const TDesktopSettings& settings, TDateTime now, TDateTime& start, TDateTime& end);
