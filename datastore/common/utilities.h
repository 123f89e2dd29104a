#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "datastore/common/string_list.h"

// Small general routines every program links with the data store. None touches the
// database.

// True when a process runs whose program has that base name (case ignored; ".exe" too).
bool IsProcessRunning(const QString& baseName);
// True when the process runs with root rights.
bool IsProcessElevated();

// Splits a line at any of the separators (the first four characters count; "\t" written
// as backslash and t stands for a tab). A field beginning with the qualifier runs to the
// next qualifier followed by a separator or the end of the line and is taken as it is;
// other fields are trimmed. Returns the number of fields put into `fields`.
int SplitDelimitedText(const QString& line, const QString& separators, const QString& qualifier,
                       TStringList& fields);

// This computer's name, as a network neighbour would see it (at most 15 characters).
QString GetComputerNameText();

// "scheme://host:port" → host; the port is set when the text names one (0 when it is
// no number) and left alone otherwise.
QString SplitHostPort(const QString& address, int& port);
// "scheme://host:port/path/" → host, with path "path" and the port as SplitHostPort.
QString SplitUrl(const QString& url, QString& path, int& port);

// Every non-empty line followed by one blank.
QString JoinLines(const QString& text);
// False when the name holds \ / < > : * ? " or |.
bool IsValidFileName(const QString& name);

// Compass bearing in degrees of a vector with dx pointing east and dy north.
double BearingOf(double dx, double dy);
// Subtracts 360 while the angle is above the limit, then adds 360 while it is below 0.
double WrapAngle(double angle, double limit);
// The angle wrapped into 0..360, moved by one turn when that brings it nearer a
// reference above 360.
double WrapAngleNear(double angle, double reference);

// Every character that is not an ASCII letter, digit or "_" becomes "_".
QString ToIdentifier(const QString& text);
// The leading hexadecimal number of the text (blanks, a sign and "0x" allowed); 0 when none.
std::uint32_t HexToInt(const QString& text);
// The value with six decimals, trailing zeros and a trailing point removed (C locale).
QString TrimFloatText(double value);
// How many decimals to show for a value so that about `decimals` significant places
// remain, between 0 and 6.
int DecimalsForValue(int decimals, double value);
// The date-time without its milliseconds.
double TruncateToSecond(double time);
// Replaces %XX escapes by their bytes (the text is read as UTF-8); "+" stays "+".
QString UrlDecode(const QString& text);

// True when the process's resident memory exceeds the given number of MiB. The
// measure can be replaced (tests simulate a large process); an empty probe restores
// the real one.
bool IsVirtualMemoryAbove(int megabytes);
using MemoryProbe = std::function<std::uint64_t()>;
void SetMemoryProbe(MemoryProbe probe);

// Starts the command line as a new detached process; failures are ignored.
void RestartProgram(const QString& commandLine);

// Parses "name=value" pairs joined by `separator`; a value in double quotes may hold
// the separator. Names compare without case in the returned list.
std::unique_ptr<TStringList> ParseNameValueList(const QString& text, QChar separator);

// Sort comparator of measured values: -1, 0 or 1; 0 when either pointer is null.
int CompareMeasuredValues(const double* a, const double* b);
