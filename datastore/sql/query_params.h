#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "datastore/sql/query.h"
#include "datastore/common/report_parameter.h"

class TTextStream;

// Sets every parameter named `name` (without case); a name the statement lacks is no
// error. With `isDate` the value is a TDateTime (double) and the parameter is typed
// date-time; a date named StartOfPeriod or EndOfPeriod is moved by `periodShift` days
// and also sets the derived boundaries StartDayOfPeriod ... EndYearOfPeriod.
void SetQueryParam(TParameters& parameters, const QString& name, const QVariant& value, bool isDate,
                   double periodShift);
// Loads every parameter named `name` with the bytes as a blob.
void SetBlobParam(TParameters& parameters, const QString& name, const QByteArray& data);
void SetBlobParam(TParameters& parameters, const QString& name, const TTextStream& stream);

// Copies the source's column named like `targetField` into the insert query's parameter
// of that name, typed by the target field's type.
void CopyFieldToParam(TVardelDatabase* connection, const TField* targetField, const TADOQuery* source,
                      TADOQuery* insertQuery);

// Applies a chart's or report's parameters to its query: PERIODSHIFT, type 16 texts
// substituted into the SQL text, then every parameter bound by name. Throws
// EDatabaseError, applying no parameter, only when the substituted text would exceed
// kMaxSubstitutedSqlLength characters or kMaxSqlSubstitutions replacements (a value
// may name further parameters, which replace it again).
void ApplyParameters(TVardelQuery* query, int dialect, const QList<TReportParameter*>& parameters);

inline constexpr qint64 kMaxSubstitutedSqlLength = 16 * 1024 * 1024;
inline constexpr qint64 kMaxSqlSubstitutions = 100000;

// Sets the command time-out for the period, binds now, startOfPeriod, endOfPeriod
// (shifted, with their derived boundaries) and locationID, and opens the query.
// Throws EDatabaseError when the open fails.
void OpenForPeriod(TVardelQuery* query, int locationId, TDateTime startOfPeriod, TDateTime endOfPeriod);
