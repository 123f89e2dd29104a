/*
 * Answers questions about report host types from one constant table and splits host addresses by
 * type. The table is indexed by the type's number, while the order for display is a separate
 * array. SplitReportHostAddress takes the default port from the table and leaves the parsing to
 * SplitUrl or SplitHostPort.
 */
#include "reportengine/delivery/host_types.h"

#include "datastore/common/utilities.h"

namespace {

constexpr const char* kFtpAddressCaption = "Location on FTP-Server to transfer report files to";
constexpr const char* kHttpAddressCaption = "Location on HTTP-Server to post report files to";

// Row n has to describe type n, because ReportHostTypeInfo uses the number as the index; sorting
// the rows by caption would give types the wrong ports.
constexpr TReportHostTypeInfo kHostTypes[kReportHostTypeCount] = {
    {htFolder, "Local File System (Disk)", 0, "Directory to store report files at"},
    {htFtpActive, "FTP-Server (active mode)", 21, kFtpAddressCaption},
    {htSmtp, "SMTP-Server", 25, "Address of SMTP-Server"},
    {htHttp, "HTTP-Server", 80, kHttpAddressCaption},
    {htFtpPassive, "FTP-Server (passive mode)", 21, kFtpAddressCaption},
    {htTcp, "TCP-Server (raw dump)", 23, "Address[:port] of TCP-Server to dump report files to"},
    {htHttps, "HTTPS-Server", 443, kHttpAddressCaption},
    {htFtpsActive, "FTPS-Server (active mode)", 21, kFtpAddressCaption},
    {htFtpsPassive, "FTPS-Server (passive mode)", 21, kFtpAddressCaption},
};

}  // namespace

// Each type has to appear once: an entry left out would leave a 0 at the end, which lists htFolder
// twice.
const int kReportHostTypeListOrder[kReportHostTypeCount] = {
    htFolder, htFtpActive, htFtpPassive, htFtpsActive, htFtpsPassive, htHttp, htHttps, htSmtp, htTcp};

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
    const int defaultPort = info ? info->DefaultPort : 0;
    // Set before the split, so an address without a port keeps it: an htHttps host alone gets 443.
    // An unknown type has 0 and is split as host and port.
    split.Port = defaultPort;
    if (IsFtpHostType(hostType) || hostType == htHttp || hostType == htHttps) {
        split.Host = SplitUrl(address, split.Path, split.Port);
    } else {
        split.Host = SplitHostPort(address, split.Port);
    }
    // SplitHostPort gives 0 for a port that is no number.
    if (split.Port <= 0) {
        split.Port = defaultPort;
    }
    return split;
}
