#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "datastore/common/tag_types.h"

// One calculated tag that uses a stored input, read for one recalculation.
class TCalcTag {
public:
    int TagId = 0;
    int CalcMode = 0;
    double CalcWindow = 0;       // days
    double CalcWindowShift = 0;  // days; negative moves the window back
    double MedianSpan = 100;     // percent
    QString Script;
};

// One input of a calculated tag, in INPUTTAGS.ORDERNR order; the list lives in the
// calculated tag's insert speeder.
class TInputTag {
public:
    int TagId = 0;
    int TagType = 0;
    QString TagCode;
    double MinRange = 0;
    double LoLoLim = 0;
    double LoLim = 0;
    double Target = 0;
    double HiLim = 0;
    double HiHiLim = 0;
    double MaxRange = 0;
};

// The inputs of a calculated tag (TInsertSpeeder::Inputs).
using TInputTagList = std::vector<std::shared_ptr<TInputTag>>;

// CALCMODE values.
inline constexpr int kCalcInstant = 0;
inline constexpr int kCalcShiftedPeriod = 1;
inline constexpr int kCalcCentredPeriod = 2;
inline constexpr int kCalcRightAlignedPeriod = 3;
inline constexpr int kCalcRolling = 4;

