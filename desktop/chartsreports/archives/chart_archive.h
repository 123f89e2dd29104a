#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "reportengine/package/zip_members.h"

class TChartDefinitionDraft;

// A chart definition archive (".jcd"): the settings member (INI text) and the chart
// template member (the template's own JSON form). Nothing here touches the database or
// the file system beyond the archive itself.

inline constexpr const char* kChartArchiveSettingsMember = "vardelchart.ini";
inline constexpr const char* kChartArchiveTemplateMember = "vardelchart.tee";
inline constexpr const char* kChartArchiveOldSettingsMember = "qorvLumetraxchart.ini";
inline constexpr const char* kChartArchiveOldTemplateMember = "qorvLumetraxchart.tee";


// The settings member's text for the draft.
QString ChartArchiveSettingsText(const TChartDefinitionDraft& draft);

// Both members of the draft's archive.
QList<ZipMember> ChartArchiveMembers(const TChartDefinitionDraft& draft);

// What an import found.
struct TChartArchiveImport {
    bool Loaded = false;          // the settings member's type was "chart"
    bool TemplateReplaced = false;  // the template member was read
    QString TemplateMessage;      // why the template was not read (kOldChartTemplateMessage ...)
    // Why the archive was refused (no settings, a number out of range, too much): nothing
    // was loaded and nothing else should follow.
    QString Error;
};

// Loads the archive's members into `draft`. `archiveFileName` names the chart when the
// settings carry no name; `gridValues` are the (name, value) rows the parameter grid
// showed before the import; `dialect` picks the null-function form of the SQL.
// Throws nothing: an archive of another type loads nothing; one without settings, with
// a number outside its field's range or beyond the archive limits is refused (Error).
TChartArchiveImport ImportChartArchive(const QMap<QString, QByteArray>& members, const QString& archiveFileName,
                                       const QList<QPair<QString, QString>>& gridValues, int dialect,
                                       TChartDefinitionDraft& draft);

// The member names an import reads.
QStringList ChartArchiveMemberNames();
