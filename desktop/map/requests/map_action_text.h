#pragma once

#include <QString>
#include <QStringList>

#include "datastore/common/date_time.h"

// Longest request text taken from a page: far above any real request (a comment is cut
// to 254 characters, three times that when escaped), so a runaway script cannot hand
// the window megabytes to split.
inline constexpr int kMaxMapActionLength = 4096;

// One request of the Map page: "code;id;value;time", split at ";" with the double quote
// as field qualifier. With fewer than two fields code and id are 0.
struct TMapAction {
    int code = 0;
    int id = 0;
    QStringList fields;

    int FieldCount() const { return static_cast<int>(fields.size()); }
    // Field n counted from 1; empty when the request has fewer.
    QString Field(int n) const { return n >= 1 && n <= FieldCount() ? fields[n - 1] : QString(); }
};

TMapAction ParseMapAction(const QString& text);

// The integer of a field (decimal, C locale); `fallback` when it is none.
int MapActionInt(const QString& field, int fallback);
// The number of a value field (C locale: a point for decimals); throws
// std::invalid_argument when it is none, so the request fails with a clear message.
double MapActionNumber(const QString& field);
// A time written "yyyymmddhhnnss"; false when the text is no valid time.
bool ParseMapActionTime(const QString& field, TDateTime& time);
