// The store thread's collection of changed limits for the collector's own loggers: one
// TSyncRecord per flagged tag in the logger's station entry, with the limits in the
// logger's units; the tag's flags are cleared once the logger has taken them.
#include <algorithm>
#include <optional>
#include <vector>

#include "collector/core/scoped_query.h"
#include "collector/core/station_table.h"
#include "unattended/status_display.h"
#include "collector/core/store_thread.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/tag_limits.h"

namespace {

// The limits as the database holds them and as the logger gets them, in the order
// low-low, low, high, high-high, hysteresis.
constexpr int kLimitCount = 5;
const char* const kLimitColumns[kLimitCount] = {"LOLOLIM", "LOLIM", "HILIM", "HIHILIM", "HYS"};
constexpr int kLimitFlags[kLimitCount] = {kModifiedLoLoLim, kModifiedLoLim, kModifiedHiLim, kModifiedHiHiLim,
                                          kModifiedHys};

}  // namespace

// One flagged tag of a collector logger, as the collection read it.
struct TFlaggedLimitTag {
    int TagId = 0;
    QString TagCode;
    QString DaqTag;
    QString SerialNumber;
    int Flags = 0;
    TDateTime ChangeTime = 0;
    double Limits[kLimitCount] = {};  // engineering values, as read
    int FactorMode = 0;
    double Factor = 1;
    double Offset = 0;
    int TableId = 0;
    // In the logger's units; none when the tag's conversion cannot be undone.
    std::optional<double> Device[kLimitCount];
};

namespace {

double* RecordField(TSyncRecord& record, int limit) {
    switch (limit) {
        case 0:
            return &record.LowLowLimit;
        case 1:
            return &record.LowLimit;
        case 2:
            return &record.HighLimit;
        case 3:
            return &record.HighHighLimit;
        default:
            return &record.Hysteresis;
    }
}

bool Convertible(const TFlaggedLimitTag& tag) {
    return std::all_of(std::begin(tag.Device), std::end(tag.Device),
                       [](const auto& v) { return v.has_value(); });
}

// The logger has taken values that the tag still holds: nothing new is flagged and each
// flagged limit is what was sent. A change within a second of the sent values counts.
bool SentValuesAreCurrent(TSyncRecord& record, const TFlaggedLimitTag& tag) {
    if ((tag.Flags & ~record.ChangeFlags) != 0) {
        return false;
    }
    for (int i = 0; i < kLimitCount; ++i) {
        if ((tag.Flags & kLimitFlags[i]) && *RecordField(record, i) != *tag.Device[i]) {
            return false;
        }
    }
    return true;
}

std::vector<TLimitChange>::iterator FindChange(std::vector<TLimitChange>& changes, const QString& daqTag) {
    return std::find_if(changes.begin(), changes.end(), [&daqTag](const TLimitChange& change) {
        return change.Key.compare(daqTag, Qt::CaseInsensitive) == 0;
    });
}

TStationLink* FindLogger(TStationLinks& links, const QString& serialNumber) {
    for (const auto& link : links) {
        if (link->IsStation() && link->SerialNumber.compare(serialNumber, Qt::CaseInsensitive) == 0) {
            return link.get();
        }
    }
    return nullptr;
}

}  // namespace

std::optional<double> TStoreThread::ReverseConvert(double value, int factorMode, double factor, double offset,
                                                   int conversionTableId) {
    if (conversionTableId > 0 && connection_) {
        try {
            TScopedQuery query(connection_.get());
            query->SetSQL(
                QStringLiteral("SELECT CNVMODE, CNVSCRIPT FROM conversiontables WHERE CNVTABLEID=%1")
                    .arg(conversionTableId));
            query->Open();
            const bool script = !query->Eof() &&
                                query->FieldByName(QStringLiteral("CNVMODE"))->AsInteger() == 1 &&
                                !query->FieldByName(QStringLiteral("CNVSCRIPT"))->AsBytes().isEmpty();
            query->Close();
            // A script cannot be run backwards: any value sent would be a wrong limit.
            if (script) {
                return std::nullopt;
            }
            struct TPoint {
                bool Found = false;
                double Device = 0;
                double Engineering = 0;
            };
            const auto neighbour = [&](bool below) {
                query->SetSQL(QStringLiteral("SELECT DEVVALUE, ENGVALUE FROM conversiontableitems WHERE "
                                             "CNVTABLEID=%1 AND ENGVALUE%2:DAQVALUE ORDER BY ENGVALUE%3")
                                  .arg(conversionTableId)
                                  .arg(below ? QStringLiteral("<=") : QStringLiteral(">="))
                                  .arg(below ? QStringLiteral(" DESC") : QString()));
                SetQueryParam(query->Parameters, QStringLiteral("DAQVALUE"), value, false, 0);
                query->Open();
                TPoint point;
                if (!query->Eof()) {
                    point = {true, query->FieldByName(QStringLiteral("DEVVALUE"))->AsFloat(),
                             query->FieldByName(QStringLiteral("ENGVALUE"))->AsFloat()};
                }
                query->Close();
                return point;
            };
            const TPoint low = neighbour(true);
            const TPoint high = neighbour(false);
            if (low.Found && high.Found) {
                value = high.Engineering == low.Engineering
                            ? low.Device
                            : low.Device + (value - low.Engineering) * (high.Device - low.Device) /
                                               (high.Engineering - low.Engineering);
            } else if (low.Found) {
                value = low.Device;
            } else if (high.Found) {
                value = high.Device;
            }
        } catch (...) {
            // The value stays as it is.
        }
    }
    const double f = factor == 0 ? 1.0 : factor;
    if (factorMode <= 0) {
        return (value - offset) / f;
    }
    // The forward step is offset + factor / device value, with 0 staying 0.
    if (value == 0) {
        return 0.0;
    }
    if (value == offset) {
        return std::nullopt;  // no device value gives it
    }
    return f / (value - offset);
}

void TStoreThread::SyncLimitChanges() {
    if (!connection_ || !setup_.StationTable) {
        return;
    }
    try {
        std::vector<TFlaggedLimitTag> tags;
        {
            TScopedQuery query(connection_.get());
            query->SetSQL(QStringLiteral(
                "SELECT TAGS.*, LOCATIONS.DAQCODE FROM TAGS, LOCATIONS WHERE TAGS.LOCID=LOCATIONS.LOCID AND "
                "MODIFICATIONFLAGS<>0 AND DAQID=0 AND DAQTAG<>'' AND DAQCODE<>''"));
            query->Open();
            for (; !query->Eof(); query->Next()) {
                TFlaggedLimitTag tag;
                tag.TagId = query->FieldByName(QStringLiteral("TAGID"))->AsInteger();
                tag.TagCode = query->FieldByName(QStringLiteral("TAGCODE"))->AsString();
                tag.DaqTag = query->FieldByName(QStringLiteral("DAQTAG"))->AsString();
                tag.SerialNumber = query->FieldByName(QStringLiteral("DAQCODE"))->AsString();
                tag.Flags = query->FieldByName(QStringLiteral("MODIFICATIONFLAGS"))->AsInteger();
                tag.ChangeTime = query->FieldByName(QStringLiteral("MODIFICATIONTIME"))->AsDateTime();
                for (int i = 0; i < kLimitCount; ++i) {
                    tag.Limits[i] = query->FieldByName(QString::fromLatin1(kLimitColumns[i]))->AsFloat();
                }
                tag.FactorMode = query->FieldByName(QStringLiteral("FACTORMODE"))->AsInteger();
                tag.Factor = query->FieldByName(QStringLiteral("FACTOR"))->AsFloat();
                tag.Offset = query->FieldByName(QStringLiteral("OFFSET"))->AsFloat();
                tag.TableId = query->FieldByName(QStringLiteral("CNVTABLEID"))->AsInteger();
                tags.push_back(std::move(tag));
            }
        }
        for (TFlaggedLimitTag& tag : tags) {
            try {
                // The conversions read the database: done before the table is locked.
                for (int i = 0; i < kLimitCount; ++i) {
                    tag.Device[i] =
                        ReverseConvert(tag.Limits[i], tag.FactorMode, tag.Factor, tag.Offset, tag.TableId);
                }
                SyncLimitChange(tag);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

void TStoreThread::SyncLimitChange(const TFlaggedLimitTag& tag) {
    bool clear = false;
    bool unconvertible = false;
    setup_.StationTable->WithLinks([&](TStationLinks& links) {
        TStationLink* station = FindLogger(links, tag.SerialNumber);
        // A logger not yet known keeps its flags; a transfer in progress is left alone.
        if (!station || station->Busy) {
            return;
        }
        auto change = FindChange(station->LimitChanges, tag.DaqTag);
        if (!Convertible(tag)) {
            // Nothing is sent for the tag; a record not yet taken goes.
            if (change != station->LimitChanges.end() && !change->Record->Accepted) {
                station->LimitChanges.erase(change);
            }
            unconvertible = true;
            return;
        }
        if (change == station->LimitChanges.end()) {
            station->LimitChanges.push_back({tag.DaqTag, std::make_unique<TSyncRecord>()});
            change = station->LimitChanges.end() - 1;
        }
        TSyncRecord& record = *change->Record;
        if (!record.Accepted || tag.ChangeTime > record.ChangeTime + 1 / kSecondsPerDay ||
            !SentValuesAreCurrent(record, tag)) {
            ShowStatus(QStringLiteral("bSynchronized=%1").arg(record.Accepted ? 1 : 0));
            record.Accepted = false;
            record.ChangeTime = tag.ChangeTime;
            record.TagId = tag.TagId;
            record.TagCode = tag.TagCode;
            record.ChangeFlags |= tag.Flags;
            for (int i = 0; i < kLimitCount; ++i) {
                *RecordField(record, i) = *tag.Device[i];
            }
            return;
        }
        clear = true;
    });
    if (unconvertible) {
        if (!unconvertibleReported_.contains(tag.TagId)) {
            unconvertibleReported_.insert(tag.TagId);
            ShowStatus(StatusLine(QStringLiteral("Limits of tag %1 are not sent to logger %2: its conversion "
                                                 "cannot be reversed")
                                      .arg(tag.TagCode, tag.SerialNumber)));
        }
        return;
    }
    unconvertibleReported_.remove(tag.TagId);
    if (!clear) {
        return;
    }
    // Only while the tag still holds what was read: a change made meanwhile keeps its flags.
    TScopedQuery update(connection_.get(), false);
    QString sql =
        QStringLiteral("UPDATE TAGS SET MODIFICATIONFLAGS=0 WHERE TAGID=%1 AND MODIFICATIONFLAGS=%2")
            .arg(tag.TagId)
            .arg(tag.Flags);
    for (int i = 0; i < kLimitCount; ++i) {
        sql += QStringLiteral(" AND COALESCE(%1,0)=:v%2").arg(QLatin1String(kLimitColumns[i])).arg(i);
    }
    update->SetSQL(sql);
    for (int i = 0; i < kLimitCount; ++i) {
        SetQueryParam(update->Parameters, QStringLiteral("v%1").arg(i), tag.Limits[i], false, 0);
    }
    if (update->ExecSQL() < 1) {
        return;  // changed meanwhile: the next pass sends it again
    }
    setup_.StationTable->WithLinks([&](TStationLinks& links) {
        TStationLink* station = FindLogger(links, tag.SerialNumber);
        if (!station || station->Busy) {
            return;
        }
        auto change = FindChange(station->LimitChanges, tag.DaqTag);
        if (change != station->LimitChanges.end() && change->Record->Accepted) {
            station->LimitChanges.erase(change);
        }
    });
}
