/*
 * Turns durations held in days into clock texts and into the state of an age control. The text
 * functions take the absolute value and round to whole milliseconds before cutting to whole
 * seconds.
 */
#include "desktop/tagconfig/tagdialog/tag_field_texts.h"

#include <cmath>

namespace TagFieldTexts {

namespace {

constexpr qint64 kTagDialogMsPerDay = 86400000;

// Milliseconds of the day fraction, rounded to the millisecond as a date-time decodes.
qint64 FractionMs(double days) {
    // Without rounding, a stored second could come out just below 1000 ms and be lost when
    // ClockText cuts to seconds.
    const qint64 ms = std::llround(std::fabs(days) * kTagDialogMsPerDay);
    return ms % kTagDialogMsPerDay;
}

QString ClockText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DayTimeText(double days) {
    if (std::fabs(days) >= 1) {
        return QStringLiteral("24:00:00");
    }
    return ClockText(FractionMs(days));
}

QString DaysAndTimeText(double days) {
    // For example, 1.5 days is 129600000 ms: one whole day and 43200000 ms left, shown as
    // "01-12:00:00".
    const qint64 ms = std::llround(std::fabs(days) * kTagDialogMsPerDay);
    return QStringLiteral("%1-").arg(ms / kTagDialogMsPerDay, 2, 10, QLatin1Char('0')) +
           ClockText(ms % kTagDialogMsPerDay);
}

TMaxAgeShown MaxAgeShown(double maxAge) {
    TMaxAgeShown shown;
    shown.checked = maxAge > 0;
    if (!shown.checked) {
        return shown;
    }
    // Both counts are cut, not rounded: 0.99 days is 23.76 hours and shows 23, which keeps hours
    // within the maximum of 23; 2.7 days shows 2.
    if (maxAge < 1) {
        shown.hours = true;
        shown.count = static_cast<int>(maxAge * 24);
        shown.maximum = 23;
    } else {
        shown.count = static_cast<int>(maxAge);
    }
    return shown;
}

}  // namespace TagFieldTexts
