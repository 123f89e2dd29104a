/*
 * Turns the raw texts of the value dialog into an entry that can be stored, without touching the
 * database. CheckSetValueInput goes on after a failed edit and collects the object names of the
 * edits that failed, so that they can be marked together. The entry's numbers are meant to be used
 * only when Ready is true. ProductComment then words a product's numbers for the tag comment.
 */
#include "desktop/datatools/setvalue/set_value_entry.h"

#include <cmath>

#include "desktop/tagconfig/common/edit_numbers.h"

namespace {

// Bounds of a product's values: a density above 0, a reference temperature from 0 °C and
// a correction factor from 0 to 0.005 per °C.
constexpr double kMaxCorrectionFactor = 0.005;

QString ProductNumberText(double value) {
    return QString::number(value, 'g', 15);
}

}  // namespace

bool DensityInputsShown(const TSetValueTag& tag, const TNameTableState& state) {
    return tag.DensityTagId > 0 && (state.CnvTableId == 0 || tag.DensityByHand || state.CnvMode == 1);
}

// Missing or unreadable parts stay 0 and parts past the third are ignored: "7:30" becomes 07:30:00
// and "7:xx:15" becomes 07:00:15. On false, time is left untouched.
bool SetValueTime(TDateTime day, const QString& timeText, TDateTime& time) {
    const QStringList parts = timeText.split(QLatin1Char(':'));
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int number = parts[i].trimmed().toInt(&ok);
        numbers[i] = ok ? number : 0;
    }
    if (numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59 || numbers[2] < 0 ||
        numbers[2] > 59) {
        return false;
    }
    time = std::floor(day) + EncodeTime(numbers[0], numbers[1], numbers[2]);
    return true;
}

TSetValueCheck CheckSetValueInput(const TSetValueTag& tag, const QList<TNameTableState>& states,
                                  const TSetValueInput& input) {
    TSetValueCheck check;
    TSetValueEntry& entry = check.Entry;
    if (!SetValueTime(input.Date, input.TimeText, entry.Time)) {
        check.Failed << QStringLiteral("timeEdit");
    }
    if (tag.ShowsStates()) {
        // No state chosen is not a failed edit: Ready stays false although Failed may be empty.
        if (input.StateIndex < 0 || input.StateIndex >= states.size()) {
            return check;
        }
        entry.State = states[input.StateIndex];
        entry.Value = entry.State.Value;
        entry.DensityStep = tag.DensityTagId > 0;
        // With the inputs hidden the entry keeps Factor 1 and Offset 0, which are then written
        // beside the state's conversion table.
        if (DensityInputsShown(tag, entry.State)) {
            if (!ReadEditNumber(input.DensityText, &entry.Density) || !(entry.Density > 0)) {
                check.Failed << QStringLiteral("DensityEdit");
            }
            if (!ReadEditNumber(input.TemperatureText, &entry.Temperature) || !(entry.Temperature >= 0)) {
                check.Failed << QStringLiteral("TempEdit");
            }
            if (!ReadEditNumber(input.CorrFactorText, &entry.CorrFactor) || !(entry.CorrFactor >= 0) ||
                entry.CorrFactor > kMaxCorrectionFactor) {
                check.Failed << QStringLiteral("CorrEdit");
            }
            if (entry.State.CnvMode == 1) {
                entry.Factor = entry.Density;
                entry.Offset = entry.Temperature;
            } else {
                // ρ + k·(T0 − x) rearranged as Factor·x + Offset. With ρ 0.85, k 0.001 and T0 15
                // this gives Offset 0.865 and Factor -0.001, so x = 15 yields 0.85 again.
                entry.Offset = entry.Density + entry.CorrFactor * entry.Temperature;
                entry.Factor = -entry.CorrFactor;
            }
        }
    } else {
        double value = 0;
        // The range is in display units, so the typed number is compared before StoredValue
        // converts it; both bounds are allowed.
        if (!ReadEditNumber(input.ValueText, &value) || value < tag.MinRange || value > tag.MaxRange) {
            check.Failed << QStringLiteral("valueEdit");
        }
        entry.Value = tag.StoredValue(value);
        entry.Comment = input.Comment;
    }
    check.Ready = check.Failed.isEmpty();
    return check;
}

QString ProductComment(const TSetValueEntry& entry) {
    QString text = QStringLiteral("%1: %2 ton/m\u00B3 at %3 \u00B0C")
                       .arg(entry.State.Name, ProductNumberText(entry.Density), ProductNumberText(entry.Temperature));
    if (entry.State.CnvMode != 1) {
        text += QStringLiteral(", Corr. factor: %1 per \u00B0C").arg(ProductNumberText(entry.CorrFactor));
    }
    return text;
}
