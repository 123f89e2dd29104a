/*
 * Reads masked duration text as days: two-character fields are cut at fixed positions, surplus
 * seconds and minutes are carried upwards, and the result is divided by the seconds of a day. The
 * three public functions share these steps and differ in where their fields start and in how they
 * treat 24 hours or more.
 */
#include "desktop/tagconfig/tagdialog/tag_save_durations.h"

namespace {

constexpr double kTagSaveSecondsPerDay = 86400.0;

// The number in characters `from`..`from`+1 (counted from 1); 0 when it is none.
long long TagSaveField(const QString& text, int from) {
    bool isNumber = false;
    const long long value = text.mid(from - 1, 2).trimmed().toLongLong(&isNumber);
    return isNumber ? value : 0;
}

struct TTagSaveHms {
    long long hours, minutes, seconds;
};

TTagSaveHms TagSaveCarried(long long hours, long long minutes, long long seconds) {
    // Seconds go first so that a minute they add can itself carry: 23:59:60 becomes 24:00:00.
    minutes += seconds / 60;
    hours += minutes / 60;
    return {hours, minutes % 60, seconds % 60};
}

double TagSaveTimeOfDay(const TTagSaveHms& time) {
    return (time.hours * 3600.0 + time.minutes * 60.0 + time.seconds) / kTagSaveSecondsPerDay;
}

}  // namespace

namespace TagSaveDurations {

double DayTimeValue(const QString& text) {
    const TTagSaveHms time = TagSaveCarried(TagSaveField(text, 1), TagSaveField(text, 4), TagSaveField(text, 7));
    if (time.hours == 24) {
        return 1.0;
    }
    return time.hours > 24 ? 0.0 : TagSaveTimeOfDay(time);
}

double DaysAndTimeValue(const QString& text) {
    TTagSaveHms time = TagSaveCarried(TagSaveField(text, 4), TagSaveField(text, 7), TagSaveField(text, 10));
    // Whole days leave the hours before the fraction is taken: "01-23:59:60" gives 2.0.
    const long long days = TagSaveField(text, 1) + time.hours / 24;
    time.hours %= 24;
    return static_cast<double>(days) + TagSaveTimeOfDay(time);
}

double ShiftValue(const QString& text, double window) {
    const TTagSaveHms time = TagSaveCarried(TagSaveField(text, 1), TagSaveField(text, 4), TagSaveField(text, 7));
    return time.hours >= 24 ? window : TagSaveTimeOfDay(time);
}

}  // namespace TagSaveDurations
