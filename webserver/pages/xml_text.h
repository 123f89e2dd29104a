#pragma once

#include <QString>

#include "datastore/common/date_time.h"

// The text forms of the system's XML documents.

// "YYYY-MM-DDTHH:NN:SS.zzz" (no time zone).
QString FormatXmlDate(TDateTime value);
// Every character below 32 or above 127 and each of " & ' < > as a decimal character
// reference to its code point; characters XML cannot carry at all become U+FFFD.
QString EscapeXmlText(const QString& text);
