#pragma once

#include <QString>

class TVardelDatabase;

// Table DAQUnits: the data acquisition units of the outside collector.
bool CheckDAQUnitsTable(TVardelDatabase* connection);
// Re-creates DAQKey1 (DAQID, unique), DAQKey2 (DAQNAME), DAQKey3 (SCHEDULETIME).
bool IndexDAQUnitsTable(TVardelDatabase* connection, const QString& table);

// Table DAQRecognizers: the outside collector's recognizers, kept whole.
bool CheckDAQRecognizersTable(TVardelDatabase* connection);
// Re-creates DAQRCGNZRKey1 (RECOGNIZERID, unique).
bool IndexDAQRecognizersTable(TVardelDatabase* connection, const QString& table);
