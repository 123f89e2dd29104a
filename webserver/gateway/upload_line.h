#pragma once

#include <QByteArray>
#include <QString>

#include "webserver/gateway/logger_identity.h"

class TGatewayFiles;

// The collector command of an upload by its content type: 5 CSV, 6 JSON, 4 JPEG,
// otherwise 1 (text).
int UploadCommand(const QString& contentType);

// The head of an upload's line. A request path of more than four "_"-separated fields
// ("...\DATA_North_Well_1234_240115_103000.csv") names the station, its serial number
// and the time stamp; the logger is then module "QORV" without version or comment.
// Otherwise the head comes from the logger's identity.
QString UploadHead(const QString& requestPath, TLoggerIdentity& logger);
// The head of a HIBER webhook post (command 7).
inline constexpr const char* kHiberHead = "MODULE=QORV&INT=0&SN=999";

// The whole line: head, command, size, credentials and the logger's extra keys.
QByteArray UploadLine(const QString& head, int command, const QString& size, const QString& user,
                      const QString& password, const QString& extraKeys);

// True when the firmware's version (the 8 characters after "FWV" in its file name) is
// newer than the logger's: a greater leading number, or the same and a higher build
// (the 3 characters after the first "B", or the first 3 without one).
bool FirmwareIsNewer(const QString& firmwareVersion, const QString& loggerVersion);

// The X-Command after the collector's acknowledgement line. Answers such as "ACK+NXT"
// or a logger without a comment only pass the collector's request on; otherwise the
// gateway's files decide (a TLR command, a configuration update, a newer firmware, or
// the request to post the configuration), and the files read are consumed. A logger
// whose module or serial number names no file, or an upload without `fileSteps`, gets
// no file step.
QString UploadCommandText(const QString& acknowledgement, const TLoggerIdentity& logger,
                          const TGatewayFiles& files, bool fileSteps = true);
