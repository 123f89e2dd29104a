#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"
#include "reportengine/package/zip_members.h"

class TReportDefinitionDraft;

// A report definition archive (".jrd"): the settings member (INI text) and, for a
// packaged report with a template, the template member holding its bytes as they are.
// Archives are read in memory; nothing here touches the database.

inline constexpr const char* kReportArchiveSettingsMember = "vardelrep.ini";
inline constexpr const char* kReportArchiveTemplateMember = "vardelrep.jrt";
inline constexpr const char* kReportArchiveOldSettingsMember = "qorvLumetraxrep.ini";
inline constexpr const char* kReportArchiveOldTemplateMember = "qorvLumetraxrep.jrt";

// The start and next delivery of the period as the editor computes them from its date
// and time fields.
struct TReportArchiveTimes {
    TDateTime Start = 0;
    TDateTime Schedule = 0;
};

// The settings member's text for the draft.
QString ReportArchiveSettingsText(const TReportDefinitionDraft& draft, const TReportArchiveTimes& times);

// The members of the draft's archive: the settings, and the template when the report
// is packaged and has one.
QList<ZipMember> ReportArchiveMembers(const TReportDefinitionDraft& draft, const TReportArchiveTimes& times);

// The member names an import reads.
QStringList ReportArchiveMemberNames();

enum class TReportImportResult {
    Refused,          // no zip archive, or one over the limits: nothing changed
    PackageTemplate,  // not a report archive: the file became the package template
    Definition,       // the report archive was read into the draft
};

// Reads the file's bytes into the draft. A zip without a report settings member (an
// Office Open XML document) becomes the package template and ticks packaging. A report
// archive sets every field it carries; `archiveFileName` names the report when the
// settings carry no name, `gridValues` are the (name, value) rows the parameter grid
// showed before, `dialect` picks the null-function form of the SQL and `now` gives the
// default times and the dates of an unscheduled report. `error` says why a file was
// refused.
TReportImportResult ImportReportDefinition(const QByteArray& fileBytes, const QString& archiveFileName,
                                           const QList<QPair<QString, QString>>& gridValues, int dialect,
                                           TDateTime now, TReportDefinitionDraft& draft, QString& error);
