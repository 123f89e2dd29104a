/*
 * Maps a report host type to its table row, its FTP variant and the parts of its address. The
 * split takes the default port from the table, then leaves the parsing to a URL or a host-and-port
 * helper.
 */
#include "reportscheduler/delivery/host_types.h"

#include "datastore/common/utilities.h"

namespace {

// Indexed directly by host type, so a row's position must equal its type's value.
constexpr TReportHostTypeInfo kHostTypes[kReportHostTypeCount] = {
    {htFolder, "Folder", 0},
    {htFtpActive, "FTP (active)", 21},
    {htSmtp, "E-mail (SMTP)", 25},
    {htHttp, "HTTP POST", 80},
    {htFtpPassive, "FTP (passive)", 21},
    {htTcp, "TCP", 23},
    {htHttps, "HTTPS POST", 443},
    {htFtpsActive, "FTP with TLS (active)", 21},
    {htFtpsPassive, "FTP with TLS (passive)", 21},
};

}  // namespace

const TReportHostTypeInfo* ReportHostTypeInfo(int hostType) {
    return hostType >= 0 && hostType < kReportHostTypeCount ? &kHostTypes[hostType] : nullptr;
}

bool IsFtpHostType(int hostType) {
    return hostType == htFtpActive || hostType == htFtpPassive || hostType == htFtpsActive ||
           hostType == htFtpsPassive;
}

bool FtpHostTypeIsPassive(int hostType) {
    return hostType == htFtpPassive || hostType == htFtpsPassive;
}

bool FtpHostTypeUsesTls(int hostType) {
    return hostType == htFtpsActive || hostType == htFtpsPassive;
}

TReportHostAddress SplitReportHostAddress(int hostType, const QString& address) {
    TReportHostAddress split;
    const TReportHostTypeInfo* info = ReportHostTypeInfo(hostType);
    // Filled in before parsing, as both helpers receive it: type 8 starts with 21, an unknown type
    // with 0.
    split.Port = info ? info->DefaultPort : 0;
    if (IsFtpHostType(hostType) || hostType == htHttp || hostType == htHttps) {
        split.Host = SplitUrl(address, split.Path, split.Port);
    } else {
        split.Host = SplitHostPort(address, split.Port);
    }
    return split;
}
