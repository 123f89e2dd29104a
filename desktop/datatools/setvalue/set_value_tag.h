#pragma once

#include <QList>
#include <QString>

class TVardelDatabase;

// One state of a tag's name table as the value dialog offers it.
struct TNameTableState {
    QString Name;
    int Value = 0;  // FROMVALUE rounded, halves upwards
    int CnvTableId = 0;
    int CnvMode = 0;
    double Density = 0;      // ton/m³
    double Temperature = 0;  // °C
    double CorrFactor = 0;   // per °C
};

// What the value dialog knows of its tag.
struct TSetValueTag {
    int TagId = 0;
    bool Found = false;
    QString TagName;
    int TagType = 0;
    int NameTableId = 0;
    int NameTableType = 0;  // 0 when not read
    double DispFactor = 1;
    double DispOffset = 0;
    QString UnitText;  // DISPUNIT, or UNIT when the display factor is 0
    double MinRange = 0;  // in display units
    double MaxRange = 100;
    double MaxAge = 0;
    bool HasDependants = false;
    bool Calculated = false;
    int DensityTagId = 0;  // 0: no product tag
    QString DensityScript;
    bool DensityByHand = false;

    // A calculated tag, or one that was not found, is only shown.
    bool ReadOnly() const { return !Found || Calculated; }
    // A state list in place of the value edit.
    bool ShowsStates() const { return NameTableId > 0 && (TagType == 5 || NameTableType == 2); }
    // The display value typed, brought back to the tag's own units.
    double StoredValue(double displayValue) const { return (displayValue - DispOffset) / DispFactor; }
};

// Reads the tag, its name table's type and its density tag. False with the database's
// message in `error`; the tag keeps what was read before the failure.
bool ReadSetValueTag(TVardelDatabase* database, int tagId, TSetValueTag& tag, QString* error);

// The name table's items that lie inside the tag's range, by name; a failing read ends
// the list where it stopped.
QList<TNameTableState> ReadNameTableStates(TVardelDatabase* database, const TSetValueTag& tag);

// floor(x + 0.5) as a 32-bit integer.
int RoundHalfUp(double value);
