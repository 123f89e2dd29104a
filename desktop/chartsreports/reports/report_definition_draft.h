#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "datastore/common/date_time.h"
#include "datastore/common/report_parameter.h"

// A report definition as the report editor holds it between loading and saving: the
// REPORTS row, the template link, the queries with their SQL as written, the parameters
// and the package template. No form and no database: the loader fills it, the list
// operations and the dialog change it, the checks judge it, the saver writes it.

enum class TReportLinkState { Unlinked, Linked, Template };

struct TReportDraftQuery {
    QString Name;
    QString Sql;  // as the user wrote it; every report XML runs fresh copies
    int BaseTimeout = 60;
    int DayTimeout = 0;
    int Flags = 0;
};

// DISPLAYRIGHT bits: visitors, operators, supervisors, administrators, passers-by.
inline constexpr int kReportDisplayGroups = 5;
// The period units of the editor's list, from PERIODTYPE 2 (minutes) to 7 (years).
inline constexpr int kReportPeriodTypeOffset = 2;
inline constexpr int kReportDayUnitIndex = 2;
inline constexpr int kReportQueryNameLength = 40;
inline constexpr int kReportDescriptionLength = 254;

class TReportDefinitionDraft {
public:
    TReportDefinitionDraft() = default;
    ~TReportDefinitionDraft();
    TReportDefinitionDraft(const TReportDefinitionDraft&) = delete;
    TReportDefinitionDraft& operator=(const TReportDefinitionDraft&) = delete;

    int ReportId = 0;  // 0: a new report
    int LocationId = 0;
    QString LocationCode;
    QString LocationName;

    QString Name = QStringLiteral("New report");
    QString Description;
    QString ContentType;
    int DisplayRight = 0;
    bool Instrument = false;
    int Width = 160;
    int Height = 160;
    int RefreshRate = 60;
    bool Packaged = false;
    QString PackageMember;
    QByteArray PackageTemplate;
    QString Stylesheet;  // lines as shown, any line break

    bool Scheduled = false;
    int HostId = 0;  // 0: none selected
    int PeriodUnitIndex = kReportDayUnitIndex;  // -1: none selected
    int PeriodCount = 1;
    TDateTime StartDate = 0;
    QString StartTimeText = QStringLiteral("00:00:00");
    TDateTime ScheduleDate = 0;
    QString ScheduleTimeText = QStringLiteral("00:00:00");
    QString FileNamePrefix = QStringLiteral("rep_");
    QString FileNameFormat = QStringLiteral("yyyymmdd");
    QString FileNameTrail = QStringLiteral(".htm");
    int FormatModeIndex = 0;  // 0 delivery, 1 start, 2 end of the period
    bool Append = false;
    bool HighPriority = false;
    bool MailBody = false;  // the report goes into the mail's body: no file name
    QString Addressee;

    // Kept from the loaded row and written back unchanged.
    int OrderNr = 0;
    int DeliveryError = -1;
    double MapX = 0;
    double MapY = 0;
    int JpgX = 0;
    int JpgY = 0;

    // The report whose queries, stylesheet, package and parameter definitions are edited.
    int LinkId = 0;
    TReportLinkState Link = TReportLinkState::Unlinked;
    QString LinkText;  // "%s (ID:%d@%s)" of the template or the first report using it

    QList<TReportDraftQuery> Queries;       // sorted by name, duplicates kept
    QList<TReportParameter*> Parameters;  // owned

    bool IsStored() const { return ReportId > 0; }
    bool IsLinked() const { return ReportId > 0 && LinkId != ReportId; }
    // "Unshare": the next save writes the shared parts as the report's own.
    void Unshare();
};

// Inserts the query after the last one whose name does not sort after it (case-blind,
// as a sorted list box places it); returns its index.
int AddReportQuery(TReportDefinitionDraft& draft, const TReportDraftQuery& query);
// Adds the queries in the order AddReportQuery one after the other would give, in one
// sort (an archive of many queries would otherwise take a search and a move each).
void AddReportQueries(TReportDefinitionDraft& draft, const QList<TReportDraftQuery>& queries);
// Adds "Clone of: " + the name, cut to 40 characters, with the same text and settings.
int CloneReportQuery(TReportDefinitionDraft& draft, int index);
