/*
 * Binds values to a query's parameters by name and readies report queries for a period. Values end
 * up in SetQueryParam or SetBlobParam, which write to each parameter of that name and pass over
 * names the statement lacks. For a report, ApplyParameters has to run first: it rewrites the SQL
 * text, stores the period shift in the query and binds the report's own values. OpenForPeriod then
 * reads that shift, binds the period with its calendar boundaries and opens the query.
 */
#include "datastore/sql/query_params.h"

#include <cmath>
#include <cstdlib>

#include "datastore/common/text_stream.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/stored_run_bounds.h"
#include "datastore/values/value_format.h"

namespace {

// The shift is added to midnight here, so SetQueryParam gets 0 as its own. The names passed in
// match neither period name there, so the call derives nothing further.
void SetDate(TParameters& parameters, const char* name, int year, int month, int day, double shift) {
    SetQueryParam(parameters, QLatin1String(name), EncodeDate(year, month, day) + shift, true, 0);
}

// The boundaries at or before a period's (shifted) start.
void SetStartBoundaries(TParameters& parameters, TDateTime start, double shift) {
    int year, month, day;
    DecodeDate(start - shift, year, month, day);
    SetDate(parameters, "StartDayOfPeriod", year, month, day, shift);
    SetDate(parameters, "StartMonthOfPeriod", year, month, 1, shift);
    SetDate(parameters, "StartYearOfPeriod", year, 1, 1, shift);
    // Integer division finds the first month: August gives 3 * (7 / 3) + 1 = 7, and for the
    // half-year 6 * (7 / 6) + 1 = 7.
    SetDate(parameters, "StartQuarterOfPeriod", year, 3 * ((month - 1) / 3) + 1, 1, shift);
    SetDate(parameters, "StartHalfYearOfPeriod", year, 6 * ((month - 1) / 6) + 1, 1, shift);
}

// The boundaries at or after a period's (shifted) end.
void SetEndBoundaries(TParameters& parameters, TDateTime end, double shift) {
    double x = end - shift;
    // DecodeDate drops the time, so an end within a day is moved on first: with no shift, 15 March
    // 12:00 gives 16 March, while 1 April 00:00 stays.
    if (TimeOf(x) != 0) {
        x += 1;
    }
    int year, month, day;
    DecodeDate(x, year, month, day);
    SetDate(parameters, "EndDayOfPeriod", year, month, day, shift);
    // Month and year now move to the first month start not before the end day: 16 December gives
    // January of the next year. The quarter, half-year and year below build on these values.
    if (day > 1) {
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    SetDate(parameters, "EndMonthOfPeriod", year, month, 1, shift);
    if (month > 10) {
        SetDate(parameters, "EndQuarterOfPeriod", year + 1, 1, 1, shift);
    } else {
        // May gives 3 * (3 / 3) + 4 = 7 and April 3 * (2 / 3) + 4 = 4. January needs its own case,
        // since (1 - 2) / 3 truncates to 0 and would give April.
        SetDate(parameters, "EndQuarterOfPeriod", year, month == 1 ? 1 : 3 * ((month - 2) / 3) + 4, 1, shift);
    }
    if (month > 7) {
        SetDate(parameters, "EndHalfYearOfPeriod", year + 1, 1, 1, shift);
    } else {
        SetDate(parameters, "EndHalfYearOfPeriod", year, month == 1 ? 1 : 7, 1, shift);
    }
    // January here means that the end day is 1 January itself or was carried over from December,
    // so its year is already the right one.
    SetDate(parameters, "EndYearOfPeriod", month > 1 ? year + 1 : year, 1, 1, shift);
}

// Leading blanks, a sign and digits, as C's strtol reads them; 0 without digits.
int LeadingInteger(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return static_cast<int>(std::strtol(bytes.constData(), nullptr, 10));
}

// A number with a point as decimal separator, whatever the locale; 0 when unreadable.
double PointNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Unlike LeadingInteger, which reads "12 kg" as 12, trailing text makes the whole value 0, and
    // so does a decimal comma as in "1,5".
    return ok ? value : 0;
}

}  // namespace

void SetQueryParam(TParameters& parameters, const QString& name, const QVariant& value, bool isDate,
                   double periodShift) {
    QVariant bound = value;
    if (isDate) {
        // A null date leaves this at 0, which only the two period names go on to use; under
        // another name the null itself is bound.
        TDateTime dateTime = 0;
        if (!value.isNull()) {
            DateTimeFromDatabase(value, dateTime);
        }
        if (name.compare(QLatin1String("StartOfPeriod"), Qt::CaseInsensitive) == 0) {
            SetStartBoundaries(parameters, dateTime, periodShift);
            bound = dateTime + periodShift;
        } else if (name.compare(QLatin1String("EndOfPeriod"), Qt::CaseInsensitive) == 0) {
            SetEndBoundaries(parameters, dateTime, periodShift);
            bound = dateTime + periodShift;
        } else if (!value.isNull()) {
            bound = dateTime;
        }
    }
    for (int i = 0; i < parameters.Count(); ++i) {
        TParameter& parameter = parameters[i];
        if (parameter.Name.compare(name, Qt::CaseInsensitive) == 0) {
            if (isDate) {
                parameter.DataType = ftDateTime;
            }
            parameter.Value = bound;
        }
    }
}

void SetBlobParam(TParameters& parameters, const QString& name, const QByteArray& data) {
    for (int i = 0; i < parameters.Count(); ++i) {
        if (parameters[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            parameters[i].LoadFromBytes(data, ftBlob);
        }
    }
}

void SetBlobParam(TParameters& parameters, const QString& name, const TTextStream& stream) {
    SetBlobParam(parameters, name, stream.Memory());
}

void CopyFieldToParam(TVardelDatabase* connection, const TField* targetField, const TADOQuery* source,
                      TADOQuery* insertQuery) {
    (void)connection;
    const QString& name = targetField->FieldName();
    const TField* field = source->FieldByName(name);
    TParameters& parameters = insertQuery->Parameters;
    // Handled before the typed reads below: a null is bound as an empty QVariant whatever the
    // target's type, and the parameter's DataType is left alone.
    if (field->IsNull()) {
        SetQueryParam(parameters, name, QVariant(), false, 0);
        return;
    }
    switch (targetField->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
            SetQueryParam(parameters, name, field->AsInteger(), false, 0);
            break;
        case ftLargeint:
            SetQueryParam(parameters, name, field->AsLargeInt(), false, 0);
            break;
        case ftBoolean:
            SetQueryParam(parameters, name, field->AsBoolean() ? 1 : 0, false, 0);
            break;
        case ftFloat:
        case ftCurrency:
            SetQueryParam(parameters, name, field->AsFloat(), false, 0);
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
            SetQueryParam(parameters, name, field->AsDateTime(), true, 0);
            break;
        case ftBlob:
            SetBlobParam(parameters, name, field->AsBytes());
            break;
        default:
            SetQueryParam(parameters, name, field->AsString(), false, 0);
            break;
    }
}

void ApplyParameters(TVardelQuery* query, int dialect, const QList<TReportParameter*>& parameters) {
    // Declared outside the try because the catch reads it: a filled text marks the one error that
    // is passed on, while others are swallowed.
    QString beyondBounds;
    try {
        QString sql = query->SQLText();
        // Cleared first, so that a shift from an earlier call does not stay when the list has no
        // PERIODSHIFT.
        query->PeriodShift = 0;
        bool substituted = false;
        qint64 replacementsLeft = kMaxSqlSubstitutions;
        // One pass in list order: with A = ":B" and B = "x", ":A" becomes "x" when A comes before
        // B. The other way round, ":B" stays in the text and is left for the binding loop.
        for (const TReportParameter* parameter : parameters) {
            if (parameter->Name.compare(QLatin1String("PERIODSHIFT"), Qt::CaseInsensitive) == 0) {
                query->PeriodShift = PointNumber(parameter->Value);
            }
            const QString marker = QLatin1Char(':') + parameter->Name;
            if (parameter->Type == TReportParameter::ptSubstitute &&
                sql.contains(marker, Qt::CaseInsensitive)) {
                // A value naming further parameters is replaced again by them: bounded,
                // so that chained values cannot multiply the text beyond any memory.
                const TBoundedReplace replaced =
                    ReplaceAllTextWithin(sql, marker, parameter->Value, kMaxSubstitutedSqlLength, replacementsLeft);
                if (replaced == TBoundedReplace::TooLong) {
                    beyondBounds = QStringLiteral("The query with its parameters put in exceeds %1 characters")
                                       .arg(kMaxSubstitutedSqlLength);
                    break;
                }
                if (replaced == TBoundedReplace::TooMany) {
                    beyondBounds = QStringLiteral("The query's parameters are put into it more than %1 times")
                                       .arg(kMaxSqlSubstitutions);
                    break;
                }
                substituted = true;
            }
        }
        if (!beyondBounds.isEmpty()) {
            throw EDatabaseError(beyondBounds);
        }
        // Comes before the binding loop, which works on query->Parameters as they stand after the
        // new text.
        if (substituted) {
            query->SetSQL(sql);
        }
        for (const TReportParameter* parameter : parameters) {
            QVariant value;
            if (parameter->Type == TReportParameter::ptInteger) {
                value = LeadingInteger(parameter->Value);
            } else if (parameter->Type == TReportParameter::ptFloat) {
                value = PointNumber(parameter->Value);
            } else if (dialect == kDialectOracle && parameter->Value.trimmed().isEmpty()) {
                // Oracle treats an empty text as NULL, so a blank one is bound as a dash. Blank
                // numbers do not get here: the two branches above bind them as 0.
                value = QStringLiteral("-");
            } else if (parameter->Value.isNull()) {
                // An empty text is a text: a null QString would reach the database as NULL.
                value = QString(QLatin1String(""));
            } else {
                value = parameter->Value;
            }
            SetQueryParam(query->Parameters, parameter->Name, value, false, 0);
        }
    } catch (...) {
        // A report runs with what could be applied, but never with a text beyond bounds.
        if (!beyondBounds.isEmpty()) {
            throw;
        }
    }
}

void OpenForPeriod(TVardelQuery* query, int locationId, TDateTime startOfPeriod, TDateTime endOfPeriod) {
    // The stored time-outs and the period may only shorten the program's own ceiling.
    query->CommandTimeout =
        StoredRunSeconds(query->BaseTimeout, query->DayTimeout, endOfPeriod - startOfPeriod);
    SetQueryParam(query->Parameters, QStringLiteral("now"), Now(), true, 0);
    // The names match SetQueryParam's period names without case, so these two calls also fill
    // StartDayOfPeriod and the other boundaries.
    SetQueryParam(query->Parameters, QStringLiteral("startOfPeriod"), startOfPeriod, true,
                  query->PeriodShift);
    SetQueryParam(query->Parameters, QStringLiteral("endOfPeriod"), endOfPeriod, true, query->PeriodShift);
    SetQueryParam(query->Parameters, QStringLiteral("locationID"), locationId, false, 0);
    query->Open();
}
