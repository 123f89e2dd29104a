#include "webserver/pages/tag_record.h"

#include <cmath>
#include <cstdlib>

#include "datastore/values/name_table_lookup.h"
#include "datastore/sql/query.h"
#include "webserver/core/http_sessions.h"
#include "webserver/core/request_context.h"

namespace {

// Changes younger than this are still on their way to the logger.
constexpr double kPendingAfterDays = 5.0 / 1440;

}  // namespace

int LoadTagRecord(TIdVardelContext& context, TADOQuery* dataset, TTagRecord& record, TDateTime now) {
    record.TagId = 0;
    int answer = 0;
    try {
        auto text = [dataset](const char* name) { return dataset->FieldByName(QLatin1String(name))->AsString(); };
        auto number = [dataset](const char* name) { return dataset->FieldByName(QLatin1String(name))->AsFloat(); };
        auto integer = [dataset](const char* name) { return dataset->FieldByName(QLatin1String(name))->AsInteger(); };
        record.TagCode = text("TagCode").left(TTagRecord::kCodeLength);
        record.TagName = text("TagName").left(TTagRecord::kNameLength);
        record.NameTableId = integer("NameTableID");
        record.TagType = integer("TagType");
        record.Unit = text("Unit").left(TTagRecord::kUnitLength);
        record.TimeLim = number("TimeLim");
        record.Target = number("Target");
        record.MinRange = number("MinRange");
        record.MaxRange = number("MaxRange");
        record.LoLim = number("LoLim");
        record.LoLoLim = number("LoLoLim");
        record.HiLim = number("HiLim");
        record.HiHiLim = number("HiHiLim");
        record.Decimals = static_cast<int>(std::trunc(number("Decimals")));
        record.DisplayRight = std::abs(integer("DISPLAYRIGHT"));
        record.JpgX = integer("JPGX");
        record.JpgY = integer("JPGY");
        record.TagId = integer("TagID");
        answer = record.TagId;
        record.SampleCount = 0;
        record.Sum = record.SumSin = record.SumCos = record.LastValue = 0;
        record.ManualEntry = false;
        record.PendingLimitChanges = 0;
        const TDateTime modified = dataset->FieldByName(QStringLiteral("ModificationTime"))->AsDateTime();
        int flags = integer("ModificationFlags");
        if (flags > 0 && now - modified <= kPendingAfterDays) flags = 0;
        record.PendingLimitChanges = flags;
        if (context.CanOperate && text("DAQTAG").isEmpty()) {
            record.ManualEntry = dataset->FieldByName(QStringLiteral("CalcScript"))->AsBytes().isEmpty();
        }
    } catch (...) {
    }
    return answer;
}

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

bool InTimeAlarm(bool hasValue, TDateTime valueTime, double timeLimit, TDateTime now) {
    if (!(timeLimit > 0)) return false;
    return !hasValue || now - valueTime > timeLimit;
}

bool OutsideLimits(double value, double low, double high) { return !(value >= low) || value > high; }

QString TagValueText(TVardelDatabase* database, double value, const TTagRecord& record) {
    return LookupNameTableItem(database, value, record.NameTableId, record.TagType, record.Decimals, true, false);
}
