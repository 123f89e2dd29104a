#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "datastore/common/date_time.h"

// Turns Iridium SBD payloads into import files in the formats the disk thread parses:
// DirectIP payloads become record-line files of the given module word ("SBD"),
// e-mailed payloads text log files of module "ZELVO-045".

struct SbdImportFile {
    QString fileName;    // without folder
    QByteArray content;  // as written to disk
};

// A DirectIP payload (text payloads start with "*", all others are binary). Empty when
// the payload gives no file (empty, too few fields, not starting with a time item):
// such a message is still confirmed to the gateway. `now` names the file.
std::optional<SbdImportFile> BuildSbdMessageFile(double latitude, double longitude, const QByteArray& payload,
                                                 const QString& imei, const QString& moduleWord,
                                                 TDateTime now);

// The binary payload part of the above.
std::optional<SbdImportFile> BuildSbdValuesFile(double latitude, double longitude, const QByteArray& payload,
                                                const QString& imei, const QString& moduleWord,
                                                TDateTime now);

// An e-mailed payload: the first line of the message and the message size.
struct SbdMailImport {
    QString identifier;
    QString sizeRecordText;  // one point record text for the message size
    SbdImportFile file;
};
std::optional<SbdMailImport> BuildSbdMailImport(const QString& firstLine, int messageSize);
