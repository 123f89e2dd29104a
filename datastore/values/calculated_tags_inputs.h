#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "datastore/values/calculated_tags_types.h"
#include "datastore/common/date_time.h"

class TVardelDatabase;

// One element of the script's input array aInputData, each number as the text the
// script reads.
struct TInputElement {
    int TagId = 0;
    QString TagCode;
    // Value, minimum, maximum, count, time of minimum, time of maximum.
    QStringList Summary;
    QStringList Values;
    // MINRANGE, LOLOLIM, LOLIM, TARGET, HILIM, HIHILIM, MAXRANGE.
    QStringList Limits;
};
using TInputElements = std::vector<TInputElement>;

// The body of the array literal: the elements separated by ",\r\n".
QString InputDataText(const TInputElements& elements);

// The newest history row of an input before a time, as a calculation reads it.
struct TNewestRow {
    bool Found = false;
    TDateTime Time = 0;
    double Value = 0;
};

// Whether a calculation reads its inputs' newest rows strictly before the window's end.
bool NewestStrictlyBefore(TDateTime start, TDateTime end, int calcMode, bool recentOnly);

// Builds the script's input array aInputData for the window `start` to `end`: one
// element per input, in list order, separated by ",\r\n":
//   [TAGID,'TAGCODE',value,minimum,maximum,count,time of minimum,time of maximum,
//    [values],MINRANGE,LOLOLIM,LOLIM,TARGET,HILIM,HIHILIM,MAXRANGE]
// The value is the input's latest value at the end of the window, or the mean (median
// span, circular mean for angles, last value for counters) of the values in the window.
// With `recentOnly` the recent values are used and there is no window. False with
// LastError on a database failure.
bool CollectInputData(TVardelDatabase* database, const TInputTagList& inputs, TDateTime start, TDateTime end,
                      int calcMode, double medianSpan, QString& inputData, bool recentOnly);
// The same as elements. `newest`, when given, holds each input's newest history row
// before the window's end as the calculation reads it (read beforehand with other
// statements of the same round trip).
bool CollectInputData(TVardelDatabase* database, const TInputTagList& inputs, TDateTime start, TDateTime end,
                      int calcMode, double medianSpan, TInputElements& elements, bool recentOnly,
                      const std::vector<TNewestRow>* newest = nullptr);

// The middle `medianSpan` percent (0 <= span < 100) of the values: at least one value;
// one more when the count left out is odd.
struct TMedianSpan {
    double Value = 0;
    double Minimum = 0;
    double Maximum = 0;
};
TMedianSpan MedianSpanOf(std::vector<double> values, double medianSpan);
