#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "datastore/common/date_time.h"

class TCalcTag;
class TInputTag;

// The settings of a tag's TAGS row that storing a value needs, cached per connection
// so that a store does not read the row each time. Re-read when Expiry has passed.
class TInsertSpeeder {
public:
    int TagId = 0;
    int FactorMode = 0;
    double Factor = 1;
    double Offset = 0;
    double MinRange = 0;
    double MaxRange = 0;
    int CnvTableId = 0;
    int LogFlags = 0;         // 0 when the column is missing
    bool RecentOnly = false;  // bit 0 of LogFlags
    int InputRefCount = 0;    // calculated tags using this tag as an input
    bool CalcDisabled = false;
    double MaxAge = 0;  // days; 0 when the column is missing
    TDateTime Expiry = 0;
    // The inputs of a calculated tag; null until the calculated-tag code loads them.
    // Kept when the speeder is refreshed.
    std::unique_ptr<std::vector<std::shared_ptr<TInputTag>>> Inputs;
    // The calculated tags (not disabled) that use this tag as an input; null until the
    // calculated-tag code loads them. Read afresh with the settings, so a changed
    // script or input list shows as soon as the speeder expires.
    std::shared_ptr<const std::vector<TCalcTag>> Dependants;
};

// One setpoint tag of a tag: SETPOINTTAGID with its SETPOINTTYPE.
struct TSetpointTagRef {
    int SetpointTagId = 0;
    int SetpointType = 0;
};

// The time of a tag's RECENTVALUES row (0 = not loaded yet) and its setpoint tags.
class TRecentSpeeder {
public:
    explicit TRecentSpeeder(int tagId) : TagId(tagId) {}

    int TagId = 0;
    TDateTime RecentTime = 0;
    QList<TSetpointTagRef> SetpointTags;
};

// The data collector's cache of the tag ids that one device-tag key stores into
// (ascending; may be empty, which means nothing to store until the next flush).
class TTagSpeeder {
public:
    QList<int> TagIds;
};

// A cache list that owns its objects, keyed by text compared without case (the tag
// caches use the TAGID as decimal text).
template <class T>
class TSpeederList {
public:
    T* Find(const QString& key) const {
        auto found = items_.constFind(key.toUpper());
        return found == items_.constEnd() ? nullptr : found->get();
    }
    T* Find(int tagId) const { return Find(QString::number(tagId)); }
    // Stores the object under the key, freeing one stored there before.
    T* Add(const QString& key, std::unique_ptr<T> object) {
        T* result = object.get();
        items_.insert(key.toUpper(), std::shared_ptr<T>(std::move(object)));
        return result;
    }
    T* Add(int tagId, std::unique_ptr<T> object) { return Add(QString::number(tagId), std::move(object)); }
    void Remove(const QString& key) { items_.remove(key.toUpper()); }
    int Count() const { return static_cast<int>(items_.size()); }
    // Frees every object.
    void Clear() { items_.clear(); }

private:
    QHash<QString, std::shared_ptr<T>> items_;
};
