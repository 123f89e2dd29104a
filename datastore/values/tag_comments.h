#pragma once

#include <QString>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// Stores a comment of a tag (cut to 254 characters): its TAGCOMMENTS row of that time,
// updated when it exists, unless `recentOnly`; and always the tag's recent comment,
// which takes the text and time of the comment saved last. True also when nothing is
// to be written (tag id below 1, empty comment); false with LastError on a failure.
bool SaveTagComment(TVardelDatabase* database, int tagId, TDateTime time, const QString& comment,
                    bool recentOnly);
