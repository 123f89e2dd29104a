#pragma once

#include <QString>

// The reversible scrambling of stored passwords (registry value Password, column
// USERPSW): the marker character U+009B, one character per byte of the password's
// UTF-8 form, and a trailer character whose code is the modulus plus 32. Every
// character of the result is below U+0100. It keeps a password out of plain sight;
// what protects it is the file and database permissions.
inline constexpr ushort kScrambleMarker = 0x9B;

QString ScramblePassword(const QString& plain);
// The plain password; a text that does not begin with the marker comes back unchanged.
// Unscrambled bytes that are no UTF-8 (an older program's one byte per character) are
// read as Latin-1.
QString UnscramblePassword(const QString& text);
