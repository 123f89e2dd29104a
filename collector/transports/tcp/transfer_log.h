#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TStatusDisplay;

// The configuration-transfer log: one file per calendar month in the configuration-
// transfer folder, "ConfigTransfer_yyyy-mm.log".
QString TransferLogFileName(const QString& configTransferDirectory, TDateTime now);

// One line for a transfer of a pending file: "yyyy-mm-dd hh:nn:ss <result>", on top of
// the status display (when there is one) and appended to the month's file. Failures
// are swallowed: the transfer's outcome stands.
void WriteTransferLog(const QString& configTransferDirectory, TStatusDisplay* statusDisplay,
                      const QString& result, TDateTime now = Now());
