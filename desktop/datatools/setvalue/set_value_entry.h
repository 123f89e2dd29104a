#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"
#include "desktop/datatools/setvalue/set_value_tag.h"

// What the value dialog's edits hold when OK is pressed.
struct TSetValueInput {
    TDateTime Date = 0;  // the picker's day
    QString TimeText;    // "hh:nn:ss"
    QString ValueText;
    int StateIndex = -1;  // the chosen state when the list is shown; -1 none
    QString DensityText;
    QString TemperatureText;
    QString CorrFactorText;
    QString Comment;
};

// What is stored, worked out from the input.
struct TSetValueEntry {
    TDateTime Time = 0;
    double Value = 0;  // in the tag's own units
    QString Comment;
    // A product state: the density tag is set up for it.
    bool DensityStep = false;
    TNameTableState State;
    double Density = 1;      // ρ
    double Temperature = 0;  // T0
    double CorrFactor = 0;   // k
    // The density tag's linear conversion: ρ + k·T0 − k·x, or ρ and T0 for mode 1.
    double Factor = 1;
    double Offset = 0;
};

struct TSetValueCheck {
    // Object names of the edits that failed (time, value, density, temperature,
    // correction factor); empty when all passed.
    QStringList Failed;
    // False when there is nothing to store (no state chosen) or an edit failed.
    bool Ready = false;
    TSetValueEntry Entry;
};

// The density group is shown for a state of a product tag whose density follows the
// state's own values: without a conversion table, typed by hand, or mode 1.
bool DensityInputsShown(const TSetValueTag& tag, const TNameTableState& state);

// The checks of OK, in the dialog's order; numbers in the user's locale.
TSetValueCheck CheckSetValueInput(const TSetValueTag& tag, const QList<TNameTableState>& states,
                                  const TSetValueInput& input);

// The time of "hh:nn:ss" on the day; false for an hour above 23 or minutes or seconds
// above 59 (a part that is no number counts as 0).
bool SetValueTime(TDateTime day, const QString& timeText, TDateTime& time);

// "<state>: <ρ> ton/m³ at <T0> °C" and, unless the conversion is mode 1,
// ", Corr. factor: <k> per °C".
QString ProductComment(const TSetValueEntry& entry);
