#pragma once

#include <QList>
#include <memory>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// The measurements of a history document in time order, one at a time.
class THistorySource {
public:
    virtual ~THistorySource() = default;
    // Runs the reading statements; throws EDatabaseError.
    virtual void Open(TDateTime from, TDateTime to) = 0;
    virtual bool Eof() const = 0;
    virtual TDateTime Time() const = 0;
    virtual int TagId() const = 0;
    virtual double Value() const = 0;
    virtual void Next() = 0;
};

// The measurements of the tags from `from` (inclusive) to `to` (exclusive): each tag's
// rows are read along its key index, already in time order, and merged as they come,
// so the first row is out at once and nothing is sorted or held (on PostgreSQL through
// cursors of the server, in a read-only transaction that ends with the source).
std::unique_ptr<THistorySource> NewHistorySource(TVardelDatabase* database, const QList<int>& tagIds);
