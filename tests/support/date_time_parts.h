#pragma once

#include "datastore/common/date_time.h"

namespace qorv::testing {

// A local date-time from its parts.
inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

}  // namespace qorv::testing
