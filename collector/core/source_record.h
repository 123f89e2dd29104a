#pragma once

#include "datastore/common/date_time.h"
#include "datastore/common/string_list.h"

// What the store thread keeps per station (in a list keyed by serial number).
struct TSourceRecord {
    // When the station's last record was stored.
    TDateTime LastTime = Now();
    // The station's tags whose values are currently reported invalid.
    TStringList InvalidTags;
};
