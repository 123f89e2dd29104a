/*
 * Compares a tag's value with its limits and turns the outcome into messenger raises, updates and
 * solves. CheckTag keeps the row in row_, fetches the newest value, averages it if a window is
 * set, and passes the results to CheckLevel and CheckTimeLimit. Both decide from the number in the
 * alarm column whether a message is due and write changes back with SetAlarmColumn, which makes
 * the column the memory between passes. ReportedValues adds the last value told and lives only as
 * long as the object.
 */
#include "alarmscanner/checks/alarm_checks.h"

#include <QDateTime>
#include <cmath>
#include <limits>

#include "datastore/common/date_time.h"
#include "datastore/sql/connection.h"
#include "datastore/values/name_table_lookup.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/common/utilities.h"
#include "unattended/status_display.h"

namespace {

constexpr int kDirectionTagType = 6;
constexpr int kNameTableTagType = 5;
constexpr double kMsPerDay = 86400000.0;

QString ExceptionText(const std::exception& e) {
    if (const auto* database = dynamic_cast<const EDatabaseError*>(&e)) {
        return database->Message();
    }
    return QString::fromUtf8(e.what());
}

// Raise and solve both build the sub-name here, so a solve names the same alarm; code path
// Plant/Tank and tag code T1 give Plant/Tank/T1/OVERRUN.
QString SubName(const QString& codePath, const QString& tagCode, const char* suffix) {
    return codePath + QLatin1Char('/') + tagCode + QLatin1Char('/') + QLatin1String(suffix);
}

}  // namespace

// Values, alarm numbers and locations each have a query of their own, so running one statement
// does not replace another's SQL or result. The error text stays the caller's string and must
// outlive this object.
TAlarmChecks::TAlarmChecks(TVardelDatabase& database, TStatusDisplay& statusDisplay, QString& errorText)
    : database_(database),
      statusDisplay_(statusDisplay),
      errorText_(errorText),
      errorQuery_(NewQuery(&database, false)),
      dataQuery_(NewQuery(&database, true)),
      locQuery_(NewQuery(&database, true)) {}

TAlarmChecks::~TAlarmChecks() {
    FreeQuery(&database_, errorQuery_);
    FreeQuery(&database_, dataQuery_);
    FreeQuery(&database_, locQuery_);
}

// The level and time checks read their columns through row_, so it must be set before them and the
// query must stay on this row until they return. A failure to get the value ends the check at
// once, while one failed limit does not stop the others.
bool TAlarmChecks::CheckTag(const TADOQuery& tagRow) {
    row_ = &tagRow;
    try {
        const int tagId = tagRow.FieldByName(QStringLiteral("TAGID"))->AsInteger();
        const int tagType = tagRow.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
        const int flags = tagRow.FieldByName(QStringLiteral("ALARMFLAGS"))->AsInteger();
        double window = 0;
        // An unreadable window counts as none, so the newest value itself is checked. The sign is
        // dropped: -0.5 works as 0.5.
        try {
            window = std::fabs(tagRow.FieldByName(QStringLiteral("ALARMWINDOW"))->AsFloat());
        } catch (const std::exception&) {
            window = 0;
        }

        TDateTime timeOfValue = 0;
        double value = 0;
        bool found = false;
        if (!ReadNewestValue(tagId, timeOfValue, value, found)) {
            return false;
        }
        // Without a recent value there is nothing to compare or to age, which is no failure;
        // alarms already raised stay as they are.
        if (!found) {
            return true;
        }
        if (window > 0 && !AverageOverWindow(tagId, timeOfValue, window, value)) {
            return false;
        }

        bool result = true;
        const double hysteresis = std::fabs(tagRow.FieldByName(QStringLiteral("HYS"))->AsFloat());
        // A hysteresis of 0 switches all level checks off, whatever the flags say. The time limit
        // below does not depend on it.
        if (hysteresis > 0) {
            if (tagType == kDirectionTagType) {
                value = WrapAngleNear(value, tagRow.FieldByName(QStringLiteral("MaxRange"))->AsFloat());
            }
            for (const TLevelKind& kind : kLevelKinds) {
                // With ALARMFLAGS 0x31 the bits 0x10 and 0x20 run the low and high checks here,
                // and 0x01 runs the time limit below; low-low and high-high are skipped.
                if ((flags & kind.Flag) != 0 && !CheckLevel(kind, value, hysteresis)) {
                    result = false;
                }
            }
        }
        if ((flags & kTimeLimitFlag) != 0 && !CheckTimeLimit(timeOfValue)) {
            result = false;
        }
        return result;
    } catch (const std::exception& e) {
        errorText_ = NowText() + QStringLiteral(" Failed to check levels! Exception: ") + ExceptionText(e);
        return false;
    }
}

// The step runs to its end before this returns, so the lambdas may write to the caller's
// references. An exception stops here and becomes a false, on which CheckTag leaves early.
bool TAlarmChecks::ValueStep(const std::function<void()>& step) {
    try {
        step();
        dataQuery_->Close();
        return true;
    } catch (const std::exception& e) {
        dataQuery_->Close();
        errorText_ = NowText() + QStringLiteral(" Failed to check levels! Exception: ") + ExceptionText(e);
        return false;
    }
}

bool TAlarmChecks::ReadNewestValue(int tagId, TDateTime& time, double& value, bool& found) {
    return ValueStep([&] {
        dataQuery_->Close();
        dataQuery_->SetSQL(QStringLiteral("select * from recentvalues WHERE TAGID=:tagID"));
        SetQueryParam(dataQuery_->Parameters, QStringLiteral("tagID"), tagId, false, 0);
        dataQuery_->Open();
        found = !dataQuery_->Eof();
        if (found) {
            time = dataQuery_->FieldByName(QStringLiteral("TimeOfMeasurement"))->AsDateTime();
            value = dataQuery_->FieldByName(QStringLiteral("MeasuredValue"))->AsFloat();
        }
    });
}

bool TAlarmChecks::AverageOverWindow(int tagId, TDateTime end, double window, double& value) {
    return ValueStep([&] {
        dataQuery_->ClearSQL();
        dataQuery_->AddSQL(
            QStringLiteral("SELECT AVG(MeasuredValue) as AvgValue FROM MEASUREMENTS WHERE TAGID=:TAGID AND"));
        // The start is left out and the end included: with end 10.0 and window 0.5, a measurement
        // at 9.5 is out and one at 10.0 is in.
        dataQuery_->AddSQL(
            QStringLiteral("TimeOfMeasurement>:startOfWindow AND TimeOfMeasurement<=:endOfWindow"));
        SetQueryParam(dataQuery_->Parameters, QStringLiteral("TAGID"), tagId, false, 0);
        SetQueryParam(dataQuery_->Parameters, QStringLiteral("StartOfWindow"), end - window, true, 0);
        SetQueryParam(dataQuery_->Parameters, QStringLiteral("EndOfWindow"), end, true, 0);
        dataQuery_->Open();
        // A window without measurements (the value stands only among the recent values)
        // averages to NULL: the newest value stands then, not a false 0.
        if (!dataQuery_->Eof()) {
            const TField* average = dataQuery_->FieldByName(QStringLiteral("AvgValue"));
            if (!average->IsNull()) {
                value = average->AsFloat();
            }
        }
    });
}

// Needs a row set by an earlier CheckTag. A level of the other side or an unknown number gives
// false without touching errorText_.
bool TAlarmChecks::CheckLowLevel(int level, double value, double hysteresis) {
    const TLevelKind* kind = LevelKind(level);
    return kind && kind->Low && CheckLevel(*kind, value, hysteresis);
}

bool TAlarmChecks::CheckHighLevel(int level, double value, double hysteresis) {
    const TLevelKind* kind = LevelKind(level);
    return kind && !kind->Low && CheckLevel(*kind, value, hysteresis);
}

// Beyond the limit this raises or updates, back past the limit by more than the hysteresis it
// solves, and in between nothing changes. That gap keeps a value swinging around the limit from
// raising and solving over and over.
bool TAlarmChecks::CheckLevel(const TLevelKind& kind, double value, double hysteresis) {
    const TADOQuery& row = *row_;
    double limit = 0;
    int alarm = -1;
    try {
        limit = row.FieldByName(QLatin1String(kind.LimitColumn))->AsFloat();
        alarm = row.FieldByName(QLatin1String(kind.AlarmColumn))->AsInteger();
    } catch (const std::exception& e) {
        errorText_ = NowText() + QStringLiteral(" Failed to check level! Exception: ") + ExceptionText(e);
        return false;
    }
    if (alarm < -1) {
        alarm = -alarm;  // acknowledged by a user: still this alarm
    }
    try {
        const int tagId = row.FieldByName(QStringLiteral("TAGID"))->AsInteger();
        const QString tagName = row.FieldByName(QStringLiteral("TagName"))->AsString();
        const QString tagCode = row.FieldByName(QStringLiteral("TagCode"))->AsString();
        const int locationId = row.FieldByName(QStringLiteral("LocID"))->AsInteger();
        const auto key = std::make_pair(tagId, kind.Level);
        // With a high limit of 80 and a hysteresis of 2, 81 is exceeded and 77 is solved, while 79
        // is neither and leaves the alarm standing. For a low limit of 20 the same holds for 19,
        // 23 and 21.
        const bool exceeded = kind.Low ? value < limit : value > limit;
        const bool solved = kind.Low ? value > limit + hysteresis : value < limit - hysteresis;
        if (exceeded) {
            // A limit whose alarm was raised before this program started has no reported
            // value yet: one update brings the message up to the present value.
            auto entry = ReportedValues.try_emplace(key, std::numeric_limits<double>::quiet_NaN()).first;
            // NaN needs its own test, because an ordered comparison with it is false and the first
            // update would not go out. With hysteresis 2 and 81 reported, 82 is not sent and 83
            // is.
            const bool moved = std::isnan(entry->second) || std::fabs(entry->second - value) >= hysteresis;
            // Without an alarm number the code goes on even if the value stands still, which is
            // how a refused raise gets another try.
            if (alarm >= 0 && !moved) {
                return true;
            }
            entry->second = value;
            const int tagType = row.FieldByName(QStringLiteral("TAGTYPE"))->AsInteger();
            const int decimals = row.FieldByName(QStringLiteral("decimals"))->AsInteger();
            QString text;
            if (tagType == kNameTableTagType) {
                text = LookupNameTableItem(&database_, value,
                                           row.FieldByName(QStringLiteral("nametableid"))->AsInteger(), tagType,
                                           decimals, false);
            } else {
                text = QLatin1String(kind.LimitText) + QLatin1Char(' ') +
                       LookupNameTableItem(&database_, value, 0, tagType, decimals, false) +
                       QLatin1String(kind.Sign) + LookupNameTableItem(&database_, limit, 0, tagType, decimals, false) +
                       QLatin1Char(' ') + row.FieldByName(QStringLiteral("Unit"))->AsString();
            }
            QString codePath;
            QString locationName;
            // Without a path to the root there is neither a message nor a status line, and the
            // limit counts as checked.
            if (!GetLocationPath(locationId, codePath, locationName)) {
                return true;
            }
            text = tagName + QStringLiteral(" (") + locationName + QStringLiteral("): ") + text;
            // The messenger takes a bare char pointer, so the bytes need a variable that lives
            // through the call.
            const QByteArray message = text.toUtf8();
            if (alarm >= 0) {
                _SendMessengerUpdateMessage(messenger_, alarm, message.constData());
            } else {
                const QByteArray subName = SubName(codePath, tagCode, kind.Suffix).toUtf8();
                int32_t number = -1;
                const auto raise = kind.RaisedAsError ? _SendMessengerErrorMessage : _SendMessengerWarningMessage;
                // Whatever a refused call left in number is discarded, so the column keeps -1.
                if (raise(messenger_, 1, subName.constData(), &number, message.constData()) != 0) {
                    number = -1;
                }
                if (number >= 0) {
                    SetAlarmColumn(kind.AlarmColumn, tagId, number);
                }
            }
            ShowLine(text);
        } else if (solved && alarm >= 0) {
            QString codePath;
            QString locationName;
            if (GetLocationPath(locationId, codePath, locationName)) {
                const QByteArray subName = SubName(codePath, tagCode, kind.Suffix).toUtf8();
                _SendMessengerSolveMessage(messenger_, subName.constData(), alarm);
            }
            // Cleared even if the location has no path to the root and no solve message went out;
            // the alarm would otherwise stay open in the tag.
            SetAlarmColumn(kind.AlarmColumn, tagId, -1);
            ShowLine(tagName + QStringLiteral(" (") + locationName + QStringLiteral("): ") +
                     QLatin1String(kind.LimitText) + QStringLiteral(" (SOLVED)"));
            ReportedValues.erase(key);
        }
        return true;
    } catch (const std::exception& e) {
        errorText_ = NowText() + QLatin1String(kind.FailureText) + ExceptionText(e);
        return false;
    }
}

// Raises when the newest value is older than TimeLim days and solves when it is young enough
// again; unlike the level checks it sends no updates in between.
bool TAlarmChecks::CheckTimeLimit(TDateTime timeOfValue) {
    static const QString kFailure = QStringLiteral(" Failed to check time limit! Exception: ");
    const TADOQuery& row = *row_;
    double timeLimit = 0;
    int alarm = -1;
    try {
        timeLimit = row.FieldByName(QStringLiteral("TimeLim"))->AsFloat();
        alarm = row.FieldByName(QStringLiteral("TimeAlarm"))->AsInteger();
    } catch (const std::exception& e) {
        errorText_ = NowText() + kFailure + ExceptionText(e);
        return false;
    }
    if (alarm < -1) {
        alarm = -alarm;
    }
    try {
        // Ages are compared as instants: local wall times jump at summer time.
        const qint64 nowMs =
            clock_ ? ToQDateTime(clock_()).toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        const double ageDays = double(nowMs - ToQDateTime(timeOfValue).toMSecsSinceEpoch()) / kMsPerDay;
        // An age of 0.5 (twelve hours) against a limit of 0.25 is late. With a limit of 0 or less
        // nothing is late, so an alarm still standing is solved.
        const bool timedOut = ageDays > timeLimit && timeLimit > 0;
        // Only a change gets past this: late without a number raises, on time with a number
        // solves.
        if (timedOut == (alarm >= 0)) {
            return true;  // raised and still late, or on time and nothing raised
        }
        const int tagId = row.FieldByName(QStringLiteral("TAGID"))->AsInteger();
        const QString tagName = row.FieldByName(QStringLiteral("TagName"))->AsString();
        const QString tagCode = row.FieldByName(QStringLiteral("TagCode"))->AsString();
        QString codePath;
        QString locationName;
        const bool underRoot =
            GetLocationPath(row.FieldByName(QStringLiteral("LocID"))->AsInteger(), codePath, locationName);
        const QByteArray subName = SubName(codePath, tagCode, "TIMEOUT").toUtf8();
        static const QString kLate = QStringLiteral(" not recorded in time! ");
        if (timedOut) {
            if (!underRoot) {
                return true;
            }
            const QString text = tagName + kLate + QLatin1Char('(') + locationName + QLatin1Char(')');
            const QByteArray message = text.toUtf8();
            int32_t number = -1;
            if (_SendMessengerErrorMessage(messenger_, 2, subName.constData(), &number, message.constData()) != 0) {
                number = -1;
            }
            if (number >= 0) {
                SetAlarmColumn("TimeAlarm", tagId, number);
            }
            ShowLine(text);
        } else {
            if (underRoot) {
                _SendMessengerSolveMessage(messenger_, subName.constData(), alarm);
            }
            SetAlarmColumn("TimeAlarm", tagId, -1);
            ShowLine(tagName + kLate + QStringLiteral("(SOLVED) (") + locationName + QLatin1Char(')'));
        }
        return true;
    } catch (const std::exception& e) {
        errorText_ = NowText() + kFailure + ExceptionText(e);
        return false;
    }
}

// For HiAlarm, 57 and tag 12 this runs UPDATE Tags SET HiAlarm=57 WHERE TagID=12. A database
// exception is not caught here but in the calling check, which then returns false.
void TAlarmChecks::SetAlarmColumn(const char* column, int tagId, int number) {
    // Column names come from the fixed kind table, numbers are integers: nothing from
    // outside enters the statement text.
    errorQuery_->Close();
    errorQuery_->ClearSQL();
    errorQuery_->SetSQL(QStringLiteral("UPDATE Tags SET %1=%2 WHERE TagID=%3")
                            .arg(QLatin1String(column))
                            .arg(number)
                            .arg(tagId));
    errorQuery_->ExecSQL();
    errorQuery_->Close();
}

void TAlarmChecks::ShowLine(const QString& text) {
    statusDisplay_.InsertLine(NowText() + QLatin1Char(' ') + text);
}
