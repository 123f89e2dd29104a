/*
 * Turns a database row into a tag record and answers what the value pages ask about it: whether
 * the user may see it, whether its value is late or outside the limits, and how the value reads as
 * text. The reader finds the columns once and then fills one record for each row. Number text has
 * a quick way and a general one, which must give the same result.
 */
#include "webserver/pages/tag_record.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "datastore/values/name_table_lookup.h"
#include "datastore/sql/query.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_context.h"
#include "reportengine/xml/xml_text.h"

namespace {

// Changes younger than this are still on their way to the logger.
constexpr double kPendingAfterDays = 5.0 / 1440;

}  // namespace

// Looks up the columns anew at each call; for many rows of one query a single TTagRecordReader
// saves that.
int LoadTagRecord(TIdVardelContext& context, TADOQuery* dataset, TTagRecord& record, TDateTime now) {
    return TTagRecordReader(dataset).Load(context, record, now);
}

// The flag is set before the search, so a query that lacks columns is searched once and then fails
// at once for each further row.
bool TTagRecordReader::Resolve() {
    if (resolved_) return complete_;
    resolved_ = true;
    struct TWanted {
        const char* name;
        TField** field;
    };
    // The order carries meaning: entries up to TagID are required, the four behind it are
    // optional. A column that Load reads without a null check must stand before TagID.
    const TWanted wanted[] = {
        {"TagCode", &tagCode_},       {"TagName", &tagName_},     {"NameTableID", &nameTableId_},
        {"TagType", &tagType_},       {"Unit", &unit_},           {"TimeLim", &timeLim_},
        {"Target", &target_},         {"MinRange", &minRange_},   {"MaxRange", &maxRange_},
        {"LoLim", &loLim_},           {"LoLoLim", &loLoLim_},     {"HiLim", &hiLim_},
        {"HiHiLim", &hiHiLim_},       {"Decimals", &decimals_},   {"DISPLAYRIGHT", &displayRight_},
        {"JPGX", &jpgX_},             {"JPGY", &jpgY_},           {"TagID", &tagId_},
        {"ModificationTime", &modificationTime_}, {"ModificationFlags", &modificationFlags_},
        {"DAQTAG", &daqTag_},         {"CalcScript", &calcScript_},
    };
    for (const TWanted& w : wanted) *w.field = dataset_->FindField(QLatin1String(w.name));
    // The record needs the columns up to TAGID; those after it only add to a record.
    complete_ = true;
    for (const TWanted& w : wanted) {
        if (!*w.field) complete_ = false;
        if (w.field == &tagId_) break;
    }
    return complete_;
}

int TTagRecordReader::Load(TIdVardelContext& context, TTagRecord& record, TDateTime now) {
    // Cleared first, so a reused record does not keep the id of the previous row when this one
    // cannot be read.
    record.TagId = 0;
    if (!Resolve()) return 0;
    int answer = 0;
    try {
        record.TagCode = tagCode_->AsString().left(TTagRecord::kCodeLength);
        record.TagName = tagName_->AsString().left(TTagRecord::kNameLength);
        record.NameTableId = nameTableId_->AsInteger();
        record.TagType = tagType_->AsInteger();
        record.Unit = unit_->AsString().left(TTagRecord::kUnitLength);
        record.TimeLim = timeLim_->AsFloat();
        record.Target = target_->AsFloat();
        record.MinRange = minRange_->AsFloat();
        record.MaxRange = maxRange_->AsFloat();
        record.LoLim = loLim_->AsFloat();
        record.LoLoLim = loLoLim_->AsFloat();
        record.HiLim = hiLim_->AsFloat();
        record.HiHiLim = hiHiLim_->AsFloat();
        // Cut toward zero: 2.9 gives 2.
        record.Decimals = static_cast<int>(std::trunc(decimals_->AsFloat()));
        record.DisplayRight = std::abs(displayRight_->AsInteger());
        record.JpgX = jpgX_->AsInteger();
        record.JpgY = jpgY_->AsInteger();
        record.TagId = tagId_->AsInteger();
        // From here on the row counts as read: an exception in the optional part below still
        // returns the id, whereas one further up returns 0.
        answer = record.TagId;
        record.SampleCount = 0;
        record.Sum = record.SumSin = record.SumCos = record.LastValue = 0;
        record.ManualEntry = false;
        record.PendingLimitChanges = 0;
        if (!modificationTime_ || !modificationFlags_) return answer;
        const TDateTime modified = modificationTime_->AsDateTime();
        int flags = modificationFlags_->AsInteger();
        // Times are in days, so 5/1440 is five minutes: flags set three minutes ago are dropped,
        // those set six minutes ago are kept.
        if (flags > 0 && now - modified <= kPendingAfterDays) flags = 0;
        record.PendingLimitChanges = flags;
        if (context.CanOperate) {
            if (!daqTag_) return answer;  // as a failed read: the record stays as it is
            if (daqTag_->AsString().isEmpty()) {
                if (!calcScript_) return answer;
                record.ManualEntry = calcScript_->AsBytes().isEmpty();
            }
        }
    } catch (...) {
    }
    return answer;
}

// The mask picks one group of bits, which is then shifted down so that the same tests fit each
// group. A value of 512 under mask 3840 becomes 2, which lets in right 4. Without a session the
// right is 0 and bit 16 decides; only the unshifted mask 31 lets that bit through, so the other
// groups refuse.
bool CheckDisplayRight(TIdVardelContext& context, int locationId, int displayRight, int mask) {
    int x = displayRight & mask;
    if (mask > 255)
        x >>= 8;
    else if (mask >= 240)
        x >>= 4;
    if (context.IsAdministrator) return (x & 8) != 0;
    const int right = context.SessionSave ? context.SessionSave->LocationRight(locationId) : 0;
    switch (right) {
    case 1: return (x & 1) != 0;
    case 4: return (x & 2) != 0;
    case 3: return (x & 4) != 0;
    default: return (x & 16) != 0;
    }
}

// A limit of 0.5 means twelve hours; a value exactly that old is not yet late.
bool InTimeAlarm(bool hasValue, TDateTime valueTime, double timeLimit, TDateTime now) {
    if (!(timeLimit > 0)) return false;
    return !hasValue || now - valueTime > timeLimit;
}

bool OutsideLimits(double value, double low, double high) { return !(value >= low) || value > high; }

QString TagValueText(TVardelDatabase* database, double value, const TTagRecord& record) {
    return LookupNameTableItem(database, value, record.NameTableId, record.TagType, record.Decimals, true, false);
}

bool AppendPlainValueText(QByteArray& out, double value, int decimals) {
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // The table of scales ends at 8 decimals. These tests come before anything is appended, so the
    // caller can still take the general way.
    if (decimals > 8 || !std::isfinite(value) || std::fabs(value) >= 1e15) return false;
    char text[64];
    std::to_chars_result written;
    if (decimals <= 0) {
        written = std::to_chars(text, text + sizeof text, std::floor(value + 0.5), std::chars_format::fixed, 0);
        if (written.ec != std::errc()) return false;
        out.append(text, written.ptr - text);
        return true;
    }
    // Rounded to the decimals, written with six, then cut or padded with zeros.
    const double scale = kScales[decimals];
    // Half goes up, also below zero: without decimals 2.5 gives 3 and -2.5 gives -2. For 3.14159
    // with two decimals, 314.659 is floored to 314, written as "3.140000" and cut to "3.14".
    const double rounded = std::floor(value * scale + 0.5) / scale;
    // Eight bytes are held back for the zeros appended below.
    written = std::to_chars(text, text + sizeof text - 8, rounded, std::chars_format::fixed, 6);
    if (written.ec != std::errc()) return false;
    char* end = written.ptr;
    char* point = std::find(text, end, '.');
    if (point == end) *end++ = '.';
    for (int i = 0; i < 8; ++i) *end++ = '0';
    out.append(text, std::min<qsizetype>(point + 1 + decimals - text, end - text));
    return true;
}

void AppendTagValueXml(QByteArray& out, TVardelDatabase* database, double value, const TTagRecord& record) {
    // Positions (degrees) and name tables take the full way.
    if (record.NameTableId <= 0 && record.TagType != 7 && record.TagType != 8 &&
        AppendPlainValueText(out, value, record.Decimals)) {
        return;
    }
    AppendEscapedXml(out, TagValueText(database, value, record));
}
