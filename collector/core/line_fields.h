#pragma once

#include <QString>

// Texts written into the collector's ";"-separated line files (pending points,
// stations), which are read back without unescaping: a double quote becomes "'" and a
// line break a blank; a field written without quotes also turns ";" into a blank.
QString TextForQuotedField(const QString& text);
QString TextForPlainField(const QString& text);
