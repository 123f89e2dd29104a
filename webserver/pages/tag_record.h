#pragma once

#include <QByteArray>
#include <QString>

#include "datastore/common/date_time.h"

class TADOQuery;
class TIdVardelContext;
class TVardelDatabase;

// One tag of a location as the value pages read it, from a row of
// "SELECT * FROM tags, params WHERE params.parID=tags.parID AND locID=...".
struct TTagRecord {
    static constexpr int kCodeLength = 64;
    static constexpr int kNameLength = 64;
    static constexpr int kUnitLength = 33;

    int TagId = 0;
    int NameTableId = 0;
    int TagType = 0;  // 6 Angle, 7 Latitude, 8 Longitude, ...
    QString TagCode;
    QString TagName;
    QString Unit;
    int Decimals = 0;
    double Target = 0;
    double MinRange = 0;
    double TimeLim = 0;  // days; 0: no time alarm
    double LoLoLim = 0;
    double LoLim = 0;
    double HiLim = 0;
    double HiHiLim = 0;
    double MaxRange = 0;
    int DisplayRight = 0;  // absolute value of DISPLAYRIGHT
    int JpgX = 0;
    int JpgY = 0;
    // Interval aggregation of the history pages.
    int SampleCount = 0;
    double Sum = 0;
    double SumSin = 0;
    double SumCos = 0;
    double LastValue = 0;
    // The request may operate the location and the tag has no logger address and no script.
    bool ManualEntry = false;
    // MODIFICATIONFLAGS older than five minutes (0x02 target, 0x08 low-low, 0x10 low,
    // 0x20 high, 0x40 high-high): changes the data collector has not taken yet.
    int PendingLimitChanges = 0;
};

// Display-right groups of DISPLAYRIGHT.
inline constexpr int kMapGroup = 15;
inline constexpr int kPasserByGroup = 31;
inline constexpr int kRecentValuesGroup = 240;
inline constexpr int kHistoryGroup = 3840;

// Fills the record from the row; the tag id, or 0 when the row cannot be read. Never throws.
int LoadTagRecord(TIdVardelContext& context, TADOQuery* dataset, TTagRecord& record, TDateTime now);

class TField;

// Reads tag records from the rows of one open query: its columns are looked up by name
// once, at the first row, and read by position afterwards.
class TTagRecordReader {
public:
    explicit TTagRecordReader(TADOQuery* dataset) : dataset_(dataset) {}
    // As LoadTagRecord, for the query's current row.
    int Load(TIdVardelContext& context, TTagRecord& record, TDateTime now);

private:
    bool Resolve();

    TADOQuery* dataset_;
    bool resolved_ = false;
    bool complete_ = false;
    TField* tagCode_ = nullptr;
    TField* tagName_ = nullptr;
    TField* nameTableId_ = nullptr;
    TField* tagType_ = nullptr;
    TField* unit_ = nullptr;
    TField* timeLim_ = nullptr;
    TField* target_ = nullptr;
    TField* minRange_ = nullptr;
    TField* maxRange_ = nullptr;
    TField* loLim_ = nullptr;
    TField* loLoLim_ = nullptr;
    TField* hiLim_ = nullptr;
    TField* hiHiLim_ = nullptr;
    TField* decimals_ = nullptr;
    TField* displayRight_ = nullptr;
    TField* jpgX_ = nullptr;
    TField* jpgY_ = nullptr;
    TField* tagId_ = nullptr;
    TField* modificationTime_ = nullptr;
    TField* modificationFlags_ = nullptr;
    TField* daqTag_ = nullptr;
    TField* calcScript_ = nullptr;
};
// Whether the user may see a tag (or chart, report, asset) with this DISPLAYRIGHT at the location.
bool CheckDisplayRight(TIdVardelContext& context, int locationId, int displayRight, int mask);
// The newest value came too late (or never came) for the tag's time limit.
bool InTimeAlarm(bool hasValue, TDateTime valueTime, double timeLimit, TDateTime now);
// Below the low or above the high limit; a value that does not compare counts as below.
bool OutsideLimits(double value, double low, double high);
// The value's display text: the name table's text, degrees for positions, or the number
// with a point and exactly the tag's decimals.
QString TagValueText(TVardelDatabase* database, double value, const TTagRecord& record);
// The same text escaped for XML and appended to a buffer; a plain number is written
// without the way through texts.
void AppendTagValueXml(QByteArray& out, TVardelDatabase* database, double value, const TTagRecord& record);
// A tag's plain number as TagValueText writes it (a point and exactly `decimals`
// decimals, rounded half up); false, appending nothing, for a value or a number of
// decimals it does not write that way.
bool AppendPlainValueText(QByteArray& out, double value, int decimals);
