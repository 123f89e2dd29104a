// Named parameters: the period boundaries, report parameters and period opening.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datastore/common/date_time.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_error.h"
#include "datastore/sql/query_params.h"
#include "tests/support/test_database.h"

namespace {

// The first six names belong to the start of the period and the last six to its end. A start sets
// only its own group, and likewise an end.
const QStringList kBoundaryNames = {"StartOfPeriod",        "StartDayOfPeriod",      "StartMonthOfPeriod",
                                    "StartQuarterOfPeriod", "StartHalfYearOfPeriod", "StartYearOfPeriod",
                                    "EndOfPeriod",          "EndDayOfPeriod",        "EndMonthOfPeriod",
                                    "EndQuarterOfPeriod",   "EndHalfYearOfPeriod",   "EndYearOfPeriod"};

// Gives "<unset>" both for a parameter that is absent and for one without a value. Otherwise the
// text is cut to 16 characters, which ends it after the minutes, as in "2011-05-17 13:20".
QString Bound(TParameters& parameters, const char* name) {
    const TParameter* parameter = parameters.FindParam(QLatin1String(name));
    if (!parameter || parameter->Value.isNull()) {
        return QStringLiteral("<unset>");
    }
    EXPECT_EQ(parameter->DataType, ftDateTime) << name;
    return DateTimeToSqlText(parameter->Value.toDouble()).left(16);
}

TParameters BoundaryParameters() {
    TParameters parameters;
    // Names as a statement might spell them: the match ignores case.
    QStringList names;
    for (const QString& name : kBoundaryNames) {
        names.append(name.toLower());
    }
    parameters.Reset(names);
    return parameters;
}

TEST(SetQueryParamTest, StartOfPeriodSetsTheBoundariesAtOrBeforeIt) {
    TParameters parameters = BoundaryParameters();
    // The start is rounded down to each unit: 17 May 2011 lies in the quarter that begins on 1
    // April and in the half-year that begins on 1 January.
    SetQueryParam(parameters, "startOfPeriod", EncodeDate(2011, 5, 17) + EncodeTime(13, 20, 0), true, 0);
    EXPECT_EQ(Bound(parameters, "StartOfPeriod"), "2011-05-17 13:20");
    EXPECT_EQ(Bound(parameters, "StartDayOfPeriod"), "2011-05-17 00:00");
    EXPECT_EQ(Bound(parameters, "StartMonthOfPeriod"), "2011-05-01 00:00");
    EXPECT_EQ(Bound(parameters, "StartQuarterOfPeriod"), "2011-04-01 00:00");
    EXPECT_EQ(Bound(parameters, "StartHalfYearOfPeriod"), "2011-01-01 00:00");
    EXPECT_EQ(Bound(parameters, "StartYearOfPeriod"), "2011-01-01 00:00");
    EXPECT_EQ(Bound(parameters, "EndDayOfPeriod"), "<unset>");
}

// The end is rounded up, but an end that already sits on a boundary stays there. So 1 June remains
// the month boundary while its quarter moves to 1 July, and 10:00 on 31 December moves to 1
// January 2012 for every unit.
TEST(SetQueryParamTest, EndOfPeriodSetsTheBoundariesAtOrAfterIt) {
    struct Case {
        TDateTime end;
        const char *day, *month, *quarter, *halfYear, *year;
    } cases[] = {
        {EncodeDate(2011, 6, 1), "2011-06-01 00:00", "2011-06-01 00:00", "2011-07-01 00:00",
         "2011-07-01 00:00", "2012-01-01 00:00"},
        {EncodeDate(2011, 12, 31) + EncodeTime(10, 0, 0), "2012-01-01 00:00", "2012-01-01 00:00",
         "2012-01-01 00:00", "2012-01-01 00:00", "2012-01-01 00:00"},
        {EncodeDate(2011, 2, 10), "2011-02-10 00:00", "2011-03-01 00:00", "2011-04-01 00:00",
         "2011-07-01 00:00", "2012-01-01 00:00"},
        {EncodeDate(2011, 10, 15), "2011-10-15 00:00", "2011-11-01 00:00", "2012-01-01 00:00",
         "2012-01-01 00:00", "2012-01-01 00:00"},
        {EncodeDate(2011, 1, 1), "2011-01-01 00:00", "2011-01-01 00:00", "2011-01-01 00:00",
         "2011-01-01 00:00", "2011-01-01 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DateTimeToSqlText(c.end).toStdString());
        // Building the parameters anew for each case means that a boundary left unset cannot pass
        // with the value of the case before.
        TParameters parameters = BoundaryParameters();
        SetQueryParam(parameters, "EndOfPeriod", c.end, true, 0);
        EXPECT_EQ(Bound(parameters, "EndOfPeriod"), DateTimeToSqlText(c.end).left(16));
        EXPECT_EQ(Bound(parameters, "EndDayOfPeriod"), c.day);
        EXPECT_EQ(Bound(parameters, "EndMonthOfPeriod"), c.month);
        EXPECT_EQ(Bound(parameters, "EndQuarterOfPeriod"), c.quarter);
        EXPECT_EQ(Bound(parameters, "EndHalfYearOfPeriod"), c.halfYear);
        EXPECT_EQ(Bound(parameters, "EndYearOfPeriod"), c.year);
    }
}

TEST(SetQueryParamTest, PeriodShiftMovesTheBoundsAndTheirDays) {
    TParameters parameters = BoundaryParameters();
    // A shift of 0.25 makes days begin at 06:00. Midnight on 17 May comes before that hour, so it
    // still belongs to the day that began on 16 May at 06:00.
    SetQueryParam(parameters, "StartOfPeriod", EncodeDate(2011, 5, 17), true, 0.25);
    EXPECT_EQ(Bound(parameters, "StartOfPeriod"), "2011-05-17 06:00");
    // The shifted day that holds the unshifted start.
    EXPECT_EQ(Bound(parameters, "StartDayOfPeriod"), "2011-05-16 06:00");
    EXPECT_EQ(Bound(parameters, "StartMonthOfPeriod"), "2011-05-01 06:00");

    SetQueryParam(parameters, "EndOfPeriod", EncodeDate(2011, 5, 18), true, 0.25);
    EXPECT_EQ(Bound(parameters, "EndOfPeriod"), "2011-05-18 06:00");
    // Rounding up gives 18 May at 06:00, the first shifted day boundary at or after midnight on
    // the 18th.
    EXPECT_EQ(Bound(parameters, "EndDayOfPeriod"), "2011-05-18 06:00");
}

TEST(SetQueryParamTest, SetsEveryParameterOfTheNameAndIgnoresOthers) {
    TADOQuery query;
    query.SetSQL("SELECT * FROM T WHERE A=:Value OR B=:VALUE OR C=:other");
    // :Value and :VALUE differ only in case and share one parameter, so three markers make two
    // parameters.
    ASSERT_EQ(query.Parameters.Count(), 2);
    SetQueryParam(query.Parameters, "value", 7, false, 0);
    SetQueryParam(query.Parameters, "missing", 1, false, 0);  // no error
    EXPECT_EQ(query.Parameters.ParamByName("VALUE").Value.toInt(), 7);
    EXPECT_TRUE(query.Parameters.ParamByName("other").Value.isNull());
    // Shift applies only to the two period names.
    SetQueryParam(query.Parameters, "other", 100.0, true, 0.5);
    EXPECT_DOUBLE_EQ(query.Parameters.ParamByName("other").Value.toDouble(), 100.0);
}

TEST(ApplyParametersTest, BindsByTypeSubstitutesTextsAndReadsTheShift) {
    // Without a database the query is never run; the test looks only at its text, its parameters
    // and its shift.
    TVardelQuery query(nullptr, 0, -1);
    query.SetSQL("SELECT :I, :F, :S, :Blank FROM :TABLE WHERE X IN (:LIST) AND Y=:LISTX");
    QList<TReportParameter*> parameters;
    // The number after the name picks the treatment: 3 binds an integer, 6 a floating-point value,
    // 1 a text, and 16 puts the value into the statement itself. Reading " -42abc" as an integer
    // skips the leading blank and stops at the letters.
    TReportParameter i("i", 3, " -42abc", ""), f("F", 6, "2.75", ""), s("s", 1, "text", ""),
        blank("blank", 1, "  ", ""), table("table", 16, "MEASUREMENTS", ""), list("LIST", 16, "1,2", ""),
        shift("PeriodShift", 1, "0.25", "");
    parameters << &i << &f << &s << &blank << &table << &list << &shift;

    ApplyParameters(&query, kDialectSQLite, parameters);

    // A substituted name also replaces the start of a longer marker (:LISTX).
    EXPECT_EQ(query.SQLText(), "SELECT :I, :F, :S, :Blank FROM MEASUREMENTS WHERE X IN (1,2) AND Y=1,2X");
    // PeriodShift has no marker in the statement; its value goes to the query, where opening for a
    // period uses it.
    EXPECT_DOUBLE_EQ(query.PeriodShift, 0.25);
    EXPECT_EQ(query.Parameters.ParamByName("I").Value, QVariant(-42));
    EXPECT_EQ(query.Parameters.ParamByName("F").Value, QVariant(2.75));
    EXPECT_EQ(query.Parameters.ParamByName("S").Value, QVariant("text"));
    // The SQLite kind keeps a blank text as it is, unlike the Oracle kind further down.
    EXPECT_EQ(query.Parameters.ParamByName("blank").Value, QVariant("  "));
    // A text never set (as a parameter row without a value loads) binds as an empty text, not NULL.
    TReportParameter unset("s", 0, QString(), "");
    ApplyParameters(&query, kDialectSQLite, {&unset});
    EXPECT_FALSE(query.Parameters.ParamByName("S").Value.isNull());
    EXPECT_EQ(query.Parameters.ParamByName("S").Value.toString(), "");

    // The Oracle kind gets "-" for a blank text; unreadable numbers give 0.
    TReportParameter badShift("PERIODSHIFT", 1, "x", ""), badInt("I", 3, "", "");
    // The unreadable shift has to replace the 0.25 from the first call with 0, not leave it
    // standing.
    ApplyParameters(&query, kDialectOracle, {&blank, &badShift, &badInt});
    EXPECT_EQ(query.Parameters.ParamByName("blank").Value, QVariant("-"));
    EXPECT_DOUBLE_EQ(query.PeriodShift, 0);
    EXPECT_EQ(query.Parameters.ParamByName("I").Value, QVariant(0));
}

TEST(ApplyParametersTest, ChainedSubstituteTextsEndWithAnErrorAndChangeNothing) {
    // Each value names the next parameter twice: 40 of them would double the text 40 times.
    std::vector<std::unique_ptr<TReportParameter>> owned;
    // The list holds bare pointers, so the objects must stay alive in the vector of owners until
    // the loop below is done.
    QList<TReportParameter*> doubling;
    for (int i = 1; i <= 40; ++i) {
        // Two-digit numbers matter because a name also replaces the start of a longer marker: :P1
        // would match inside :P10. P01 becomes "(:P02 ... :P02)" with 1024 dashes between the
        // markers. Taken in list order, the text then roughly doubles at each step and passes
        // 16777216 characters at the fourteenth.
        owned.push_back(std::make_unique<TReportParameter>(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), 16,
                                                           QStringLiteral("(:P%1 %2 :P%1)")
                                                               .arg(i + 1, 2, 10, QLatin1Char('0'))
                                                               .arg(QString(1024, '-')),
                                                           ""));
        doubling << owned.back().get();
    }
    // Many markers of a short value stay short but take as many replacements.
    TReportParameter many("A", 16, "b", "");
    const struct {
        const char* what;
        QString sql;
        QList<TReportParameter*> parameters;
        const char* error;
    } cases[] = {
        {"chained doubling", "SELECT :P01", doubling, "exceeds 16777216 characters"},
        {"too many markers", "SELECT '" + QString(":A").repeated(100001) + "'", {&many}, "more than 100000 times"},
    };
    // The second statement has one marker more than the limit of 100000. Its text shrinks as :A
    // becomes b, so a limit on length alone would not stop it.
    for (const auto& c : cases) {
        TVardelQuery query(nullptr, 0, -1);
        query.SetSQL(c.sql);
        try {
            ApplyParameters(&query, kDialectSQLite, c.parameters);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EDatabaseError& failure) {
            EXPECT_TRUE(failure.Message().contains(QLatin1String(c.error))) << failure.Message().toStdString();
        }
        // An error must not leave a partly substituted statement behind in the query.
        EXPECT_EQ(query.SQLText(), c.sql) << c.what;
    }
}

TEST(TVardelQueryTest, TimeoutsFallBackToSixtySeconds) {
    TVardelQuery query(nullptr, 0, -1);
    // The constructor got 0 for the base and -1 for the day, and both became 60. SetTimeouts below
    // keeps a day value of 0 as given.
    EXPECT_EQ(query.BaseTimeout, 60);
    EXPECT_EQ(query.DayTimeout, 60);
    query.SetTimeouts(5, 0);
    EXPECT_EQ(query.BaseTimeout, 5);
    EXPECT_EQ(query.DayTimeout, 0);
    EXPECT_EQ(query.Flags, 0);
    EXPECT_EQ(query.PeriodShift, 0);
}

class OpenForPeriodTest : public qorv::testing::DatabaseTest {};

TEST_P(OpenForPeriodTest, BindsThePeriodAndSetsTheTimeout) {
    // With 0 and -1 the query takes the 60-second defaults for both the base and each day.
    TVardelQuery* query = NewVardelQuery(db, 0, -1, true);
    query->SetSQL(
        "SELECT :locationID AS loc, :startOfPeriod AS s, :StartDayOfPeriod AS d, :endOfPeriod AS e, "
        ":now AS n");
    TReportParameter shift("PERIODSHIFT", 6, "0.25", "");
    // This has to come before the opening, because it puts the shift into the query. The
    // parameters named in the statement are set by OpenForPeriod.
    ApplyParameters(query, db->Dialect, {&shift});
    const TDateTime start = EncodeDate(2011, 5, 17);
    OpenForPeriod(query, 101, start, start + 2.9);
    // 60 s + 2 whole days x 60 s, cut to the program's ceiling (120 s by default).
    EXPECT_EQ(query->CommandTimeout, 120);
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldByName("loc")->AsInteger(), 101);
    EXPECT_EQ(DateTimeToSqlText(query->FieldByName("s")->AsDateTime()), "2011-05-17 06:00:00.000");
    EXPECT_EQ(DateTimeToSqlText(query->FieldByName("d")->AsDateTime()), "2011-05-16 06:00:00.000");
    // Adding 2.9 days to 17 May gives 19 May at 21:36, and the six-hour shift moves that to 20 May
    // at 03:36.
    EXPECT_EQ(DateTimeToSqlText(query->FieldByName("e")->AsDateTime()), "2011-05-20 03:36:00.000");
    // The allowed difference is one minute, 1/1440 of a day, as the clock moves on between the two
    // readings.
    EXPECT_NEAR(query->FieldByName("n")->AsDateTime(), Now(), 1.0 / 1440);
    FreeVardelQuery(db, query);
    // The pointer is passed by reference and cleared, so it cannot be used by mistake after the
    // query is gone.
    EXPECT_EQ(query, nullptr);
}

TEST_P(OpenForPeriodTest, CommandTimeoutStopsALongStatement) {
    // A base of 1 second and nothing for each day leave a limit of 1 second whatever the period's
    // length.
    TVardelQuery* query = NewVardelQuery(db, 1, 0, true);
    // Both statements would run far past the limit: one sleeps for 20 seconds, the other counts
    // through two thousand million rows.
    query->SetSQL(IsPostgreSQL() ? "SELECT pg_sleep(20), :locationID"
                                 : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                   "WHERE x < 2000000000) SELECT MAX(x), :locationID FROM c");
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    try {
        OpenForPeriod(query, 1, 0, 0.5);
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Kind(), EDatabaseError::ekTimeout) << error.what();
    }
    // Half the 20-second sleep is a generous bound, yet it still proves that the statement was
    // stopped and not waited for.
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - started, 10000);
    FreeVardelQuery(db, query);
    // The connection goes on working, with the next statement's own limit.
    EXPECT_EQ(db->Execute("CREATE TABLE AFTERWARDS (A INTEGER)"), 0);
}

QORV_INSTANTIATE_DATABASE_TEST(OpenForPeriodTest);

}  // namespace
