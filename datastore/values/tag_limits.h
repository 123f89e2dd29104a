#pragma once

#include <QString>

class TVardelDatabase;

// Limit codes of WriteTagLimit.
enum TTagLimitCode {
    tlTarget = 16,
    tlMinRange = 17,
    tlLoLoLim = 18,
    tlLoLim = 19,
    tlHiLim = 20,
    tlHiHiLim = 21,
    tlMaxRange = 22,
    tlHys = 23,
};

// Bits of TAGS.MODIFICATIONFLAGS: the value changed and is not yet sent to the device.
inline constexpr int kModifiedTarget = 0x02;
inline constexpr int kModifiedLoLoLim = 0x08;
inline constexpr int kModifiedLoLim = 0x10;
inline constexpr int kModifiedHiLim = 0x20;
inline constexpr int kModifiedHiHiLim = 0x40;
inline constexpr int kModifiedHys = 0x100;

// Copies display unit UNITNR of the parameter into its DISPFACTOR (0 written as 1),
// DISPOFFSET and DISPUNIT. Nothing happens without such a unit; errors are swallowed.
void SelectDisplayUnit(TVardelDatabase* database, int parameterId, int unitNumber);

// Writes one limit (code 16 to 23) of the tag, keeping
// MINRANGE <= LOLOLIM <= LOLIM <= TARGET <= HILIM <= HIHILIM <= MAXRANGE: a lower-side
// value is held at its lower neighbour and pushes the higher values it passes up with
// it; an upper-side value likewise downwards; the target is held between LOLIM and
// HILIM and pushes nothing; a negative hysteresis changes nothing. Each changed value
// sets its bit in MODIFICATIONFLAGS while its command column is not empty (the bits of
// values without a command are cleared, bits above 0x100 too) and MODIFICATIONTIME
// becomes now. Nothing is written when the value stays. False when the tag does not
// exist, for a NaN value or on an error (then in LastError).
bool WriteTagLimit(TVardelDatabase* database, int tagId, int code, double value);

// Acknowledges the tag's alarm named by the code (32 or 48 TIMEALARM, 34/50 LOLOALARM,
// 35/51 LOALARM, 36/52 HIALARM, 37/53 HIHIALARM): a raised alarm (above 0) becomes its
// negative. Returns what the column held before (above 0: the sequence number just
// acknowledged), -1 when the tag does not exist or on an error. Codes 33/49 and 38/54
// (MINALARM, MAXALARM) name columns the schema does not have and are refused.
int AcknowledgeAlarm(TVardelDatabase* database, int tagId, int alarmCode);
