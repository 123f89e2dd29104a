#pragma once

#include <QString>

// The report host types (REPORTHOSTS.HOSTTYPE) and how a host's address reads for each:
// the one table that the scheduler's delivery kinds and the report host dialogs share.
enum TReportHostType {
    htFolder = 0,
    htFtpActive = 1,
    htSmtp = 2,
    htHttp = 3,
    htFtpPassive = 4,
    htTcp = 5,
    htHttps = 6,
    htFtpsActive = 7,
    htFtpsPassive = 8,
};

struct TReportHostTypeInfo {
    int Type;
    const char* Name;            // the caption in the host dialog's type list
    int DefaultPort;             // 0: the address is a folder
    const char* AddressCaption;  // what the address means, shown above it
};

inline constexpr int kReportHostTypeCount = 9;
// The row of a type; null outside 0 to 8.
const TReportHostTypeInfo* ReportHostTypeInfo(int hostType);
// The types in the order the host dialog lists them.
extern const int kReportHostTypeListOrder[kReportHostTypeCount];

bool IsFtpHostType(int hostType);
// Passive data connections (4, 8); explicit TLS with protected data (7, 8).
bool FtpHostTypeIsPassive(int hostType);
bool FtpHostTypeUsesTls(int hostType);

// A host address split by the rule of its type: "[scheme://]host[:port][/path]" with the
// type's default port when none is given or the port is no number (the path only for
// FTP and HTTP(S)).
struct TReportHostAddress {
    QString Host;
    int Port = 0;
    QString Path;
};
TReportHostAddress SplitReportHostAddress(int hostType, const QString& address);
