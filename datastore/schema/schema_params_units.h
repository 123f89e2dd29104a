#pragma once

#include <QString>

class TVardelDatabase;

// Table params: the measured quantities with their units and chosen display unit.
// Creates it with its seven default rows, or upgrades an existing one.
bool CheckParamsTable(TVardelDatabase* connection);
// Re-creates ParKey1 (PARID, unique), ParKey2 (PARCODE), ParKey3 (PARNAME).
bool IndexParamsTable(TVardelDatabase* connection, const QString& table);
// Inserts one params row with DISPFACTOR 1.0 and DISPOFFSET 0.0; UNIT and DISPUNIT are
// both set to `unit` unless it is empty (then both stay NULL). Errors are ignored.
void InsertDefaultParameter(TVardelDatabase* connection, int parId, const QString& parName,
                            const QString& parCode, const QString& unit);

// Table displayunits: the alternative display units of a parameter.
bool CheckDisplayUnitsTable(TVardelDatabase* connection);
// Re-creates DispUnitKey1 (PARID) and DispUnitKey2 (UNITNR), neither unique.
bool IndexDisplayUnitsTable(TVardelDatabase* connection, const QString& table);
