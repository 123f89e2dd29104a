#pragma once

#include <QByteArray>
#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;
struct TReportTask;

// What a build hands to the delivery: the report's bytes, its media type and file name,
// and the host's address and credentials.
struct TBuiltReport {
    QByteArray Report;
    QString ContentType;
    QString FileName;
    QString HostAddress;  // REPORTHOSTS.HOSTADR without a trailing backslash
    QString UserName;     // the sender's e-mail address
    QString UserCode;     // the login
    QString UserPsw;      // the password, plain
    bool Packed = false;  // Report is a zip package (binary), not the stylesheet's text

    void Clear() { *this = TBuiltReport(); }
};

// Builds the task's report from the current rows: the report row with its location and
// host, the queries, parameters, stylesheet and package of the definition it links to
// (its own when LINKID is below 1), the report XML over StartTime..NextStartTime, the
// transformation, the optional zip package and the file name. `built` starts empty, so
// nothing of an earlier build can go out. False with the task's ErrorText set:
// "2. " + LastError when the report XML fails, "Failed to pack report!" when packing
// fails, "3. " + the reason for anything else (a report, location or host deleted
// since it was queued, an empty host address, a stylesheet that does not load or apply).
bool BuildReport(TVardelDatabase* database, TReportTask& task, TDateTime now, TBuiltReport& built);

