#pragma once

// The four level limits of a tag. They share one check; these are its differences.
struct TLevelKind {
    int Level;               // -2 low-low, -1 low, 1 high, 2 high-high
    int Flag;                // bit of ALARMFLAGS that enables the check
    const char* LimitColumn;
    const char* AlarmColumn;
    const char* LimitText;
    bool RaisedAsError;      // error, else warning
    bool Low;                // exceeded below the limit, else above
    const char* Sign;
    const char* Suffix;      // sub-name suffix after the tag code
    const char* FailureText;
};

// In the order the checks run.
inline constexpr TLevelKind kLevelKinds[] = {
    {-2, 0x08, "LoLoLim", "LoLoAlarm", "Low-Low limit exceeded", true, true, " < ", "UNDERRUN",
     " Failed to check low level! Exception: "},
    {-1, 0x10, "LoLim", "LoAlarm", "Low limit exceeded", false, true, " < ", "UNDERRUN",
     " Failed to check low level! Exception: "},
    {1, 0x20, "HiLim", "HiAlarm", "High limit exceeded", false, false, " > ", "OVERRUN",
     " Failed to check level! Exception: "},
    {2, 0x40, "HiHiLim", "HiHiAlarm", "High-High limit exceeded", true, false, " > ", "OVERRUN",
     " Failed to check level! Exception: "},
};

// The kind of a level argument; null for any other number.
const TLevelKind* LevelKind(int level);

// ALARMFLAGS bit of the time-limit check.
inline constexpr int kTimeLimitFlag = 0x01;
