/*
 * Checks how a raw device number becomes an engineering value, by factor and offset, interpolation
 * table or script, and how a number becomes display text through a name table. The two fixtures
 * create their tables in SetUp, small helpers insert rows, and Convert or Lookup then runs the
 * conversion with fixed default arguments. The two sides differ on failure: a failed conversion
 * returns false with the reason in db->LastError, while a failed name lookup still returns the
 * plain number text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "datastore/values/device_value_conversion.h"
#include "datastore/values/name_table_lookup.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"
#include "datastore/schema/schema_conversion_tables.h"
#include "datastore/schema/schema_name_tables.h"
#include "datastore/values/script_runner.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/support/test_database.h"

namespace {

using qorv::testing::DatabaseTest;

// Modes of 0 and below give value * factor + offset, so 3 * 2 + 1 = 7. Positive modes give factor
// / value + offset, so 10 / 4 + 1 = 3.5. A reciprocal of 0 is answered before any division takes
// place.
TEST(ApplyFactor, LinearReciprocalAndZeroFactor) {
    struct {
        double value;
        int mode;
        double factor;
        double offset;
        double expected;
    } cases[] = {
        {3, 0, 0, 5, 8},      // a factor of 0 counts as 1
        {3, -2, 2, 1, 7},     // negative modes are linear
        {4, 1, 10, 1, 3.5},   // reciprocal
        {0, 1, 10, 1, 0},     // 0 stays 0, without the offset
        {-2, 3, 0, 0, -0.5},  // reciprocal with the factor 0 as 1
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ApplyFactor(c.value, c.mode, c.factor, c.offset), c.expected)
            << c.value << " mode " << c.mode << " factor " << c.factor;
    }
}

TEST(ConvertDeviceValue, WithoutConversionOnlyTheFactorApplies) {
    double value = 3;
    // No database is needed: nothing is read.
    EXPECT_TRUE(ConvertDeviceValue(nullptr, 0, value, 0, 0, 5));
    // The value is converted in place: the factor 0 counts as 1, so 3 * 1 + 5 = 8. Conversion id 0
    // means that no conversion is set, which is why a null database is accepted here.
    EXPECT_EQ(value, 8);
}

class ConversionTest : public DatabaseTest {
protected:
    // The base set-up runs first because the table checks need db. A fatal failure here makes
    // googletest skip the test body, so no test runs against missing tables.
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckConversionTablesTable(db)) << qPrintable(db->LastError);
        ASSERT_TRUE(CheckConversionTableItemsTable(db)) << qPrintable(db->LastError);
    }

    // Adds a conversion header row. The script is bound as UTF-8 bytes instead of being pasted
    // into the SQL text, so quotes in scripts such as return 'abc'; need no escaping.
    void AddConversion(int id, int mode, const QString& script) {
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL(
            QStringLiteral("INSERT INTO conversiontables (CNVTABLEID, CNVTABLENAME, CNVMODE, CNVSCRIPT) "
                           "VALUES (:id, :name, :mode, :script)"));
        SetQueryParam(query->Parameters, QStringLiteral("id"), id, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("name"), QStringLiteral("conversion %1").arg(id),
                      false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("mode"), mode, false, 0);
        SetBlobParam(query->Parameters, QStringLiteral("script"), script.toUtf8());
        query->ExecSQL();
        FreeQuery(db, query);
    }

    // QString::arg writes a double with six significant digits by default, so a point at 1234567
    // would be stored as 1.23457e+06. Keep points short, or bind them as parameters.
    void AddPoint(int id, double devValue, double engValue) {
        db->Execute(
            QStringLiteral(
                "INSERT INTO conversiontableitems (CNVTABLEID, DEVVALUE, ENGVALUE) VALUES (%1, %2, %3)")
                .arg(id)
                .arg(devValue)
                .arg(engValue));
    }

    // Converts with factor 1, offset 0 unless given.
    double Convert(int id, double value, double factor = 1, double offset = 0, bool expectOk = true) {
        // The by-value parameter is converted in place and returned, so after a failure the caller
        // gets whatever the conversion left in it. The check is an EXPECT because a fatal
        // assertion cannot be used in a function that returns a value.
        const bool ok = ConvertDeviceValue(db, id, value, 0, factor, offset);
        EXPECT_EQ(ok, expectOk) << qPrintable(db->LastError);
        return value;
    }
};

TEST_P(ConversionTest, TableInterpolatesAndHoldsTheEnds) {
    AddConversion(5, 0, QString());
    AddPoint(5, 10, 100);  // stored out of order on purpose
    AddPoint(5, 0, 0);
    // Between two points the result is linear: 2.5 lies a quarter of the way from 0 to 10 and
    // gives 25. Values outside the points take the nearest end, so 12 gives 100 and -1 gives 0,
    // with no extrapolation.
    struct {
        double value;
        double expected;
    } cases[] = {{2.5, 25}, {10, 100}, {0, 0}, {12, 100}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Convert(5, c.value), c.expected) << c.value;
    // The table maps the factored value: 1.25 * 2 = 2.5.
    EXPECT_DOUBLE_EQ(Convert(5, 1.25, 2), 25);
}

TEST_P(ConversionTest, WithoutPointsTheFactoredValueStays) {
    AddConversion(6, 0, QString());
    EXPECT_DOUBLE_EQ(Convert(6, 3, 2, 1), 7);
    // No header row at all: the same.
    EXPECT_DOUBLE_EQ(Convert(99, 3, 2, 1), 7);
    // Script mode with an empty script converts by the table.
    AddConversion(7, 1, QString());
    AddPoint(7, 0, 0);
    AddPoint(7, 10, 1000);
    // The factor comes before the table here too: 1 * 2 = 2, a fifth of the way to 10, gives 200.
    EXPECT_DOUBLE_EQ(Convert(7, 1, 2), 200);
}

// A result that is no finite number still counts as success, but the value stays the raw 4. It
// does not become the factored 4 * 2 + 1 = 9, since in script mode factor and offset are left to
// the script.
TEST_P(ConversionTest, ScriptResultReplacesTheValueOnlyWhenItIsANumber) {
    struct {
        const char* script;
        double expected;
    } cases[] = {
        {"return (dDeviceValue * dFactor) + dOffset;", 9},  // the script applies factor and offset
        {"return 7;", 7},
        {"return 'abc';", 4},
        {"return NaN;", 4},
        {"return true;", 4},
        {"var x = 1;", 4},
    };
    int id = 10;
    for (const auto& c : cases) {
        AddConversion(id, 1, QString::fromLatin1(c.script));
        EXPECT_DOUBLE_EQ(Convert(id, 4, 2, 1), c.expected) << c.script;
        ++id;
    }
}

// On a syntax error or a timeout the value keeps its input. For the syntax error, LastError starts
// with the script text, followed by the engine's message.
TEST_P(ConversionTest, ScriptFailuresReportTheEngineError) {
    AddConversion(20, 1, QStringLiteral("return (dDeviceValue * ;"));
    double value = 4;
    EXPECT_FALSE(ConvertDeviceValue(db, 20, value, 0, 1, 0));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(db->LastError.startsWith(QStringLiteral("return (dDeviceValue * ; SyntaxError: ")))
        << qPrintable(db->LastError);
    EXPECT_TRUE(db->LastError.endsWith(QStringLiteral("\r\n\n")));

    // The runner outlives this test, so the short limit that ends the endless loop must be put
    // back below. The checks in between are EXPECTs, so a failing one does not skip that reset.
    TScriptRunner::OfThisThread().SetTimeout(300);
    AddConversion(21, 1, QStringLiteral("while (true) {}"));
    EXPECT_FALSE(ConvertDeviceValue(db, 21, value, 0, 1, 0));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(db->LastError.contains(QStringLiteral("interrupted"))) << qPrintable(db->LastError);
    TScriptRunner::OfThisThread().SetTimeout(TScriptRunner::kDefaultTimeoutMs);
}

TEST_P(ConversionTest, MissingTablesFailWithTheReason) {
    // Only the points table goes, because AddConversion still needs the header table. A missing
    // points table is an error, unlike an existing one without points for the id, which leaves the
    // factored value.
    db->Execute(QStringLiteral("DROP TABLE conversiontableitems"));
    AddConversion(30, 0, QString());
    double value = 3;
    EXPECT_FALSE(ConvertDeviceValue(db, 30, value, 0, 2, 0));
    EXPECT_TRUE(db->LastError.contains(QStringLiteral(" Failed to convert value! Exception: ")))
        << qPrintable(db->LastError);
}

TEST_P(ConversionTest, ScriptSeesTheValuesWithSixDecimals) {
    QVariant result;
    ASSERT_TRUE(RunConversionScript(db, QStringLiteral("return [dDeviceValue, dFactor, dOffset].join('|');"),
                                    result, 1.0 / 3, 2.5, -1e-7))
        << qPrintable(db->LastError);
    // 1/3 is cut to six decimals, 2.5 gets no trailing zeros, and -1e-7 rounds to 0 without a
    // minus sign.
    EXPECT_EQ(result.toString(), QStringLiteral("0.333333|2.5|0"));
}

QORV_INSTANTIATE_DATABASE_TEST(ConversionTest);

class NameTableTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_TRUE(CheckNameTablesTable(db)) << qPrintable(db->LastError);
        ASSERT_TRUE(CheckNameTableItemsTable(db)) << qPrintable(db->LastError);
    }

    // Both %1 markers take the id, so table 2 is named 'table 2'. The types used below are 0 for
    // ranges, 1 for discrete values and 3 for bit flags.
    void AddTable(int id, int type) {
        db->Execute(
            QStringLiteral(
                "INSERT INTO nametables (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (%1, 'table %1', %2)")
                .arg(id)
                .arg(type));
    }

    // The bounds are bound as doubles, so 2147483648 arrives exactly; as text from QString::arg it
    // would shrink to 2.14748e+09 and miss bit 31.
    void AddItem(int id, double from, double to, const QString& name) {
        TADOQuery* query = NewQuery(db, false);
        query->SetSQL(
            QStringLiteral("INSERT INTO nametableitems (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES "
                           "(:id, :fromValue, :toValue, :name)"));
        SetQueryParam(query->Parameters, QStringLiteral("id"), id, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("fromValue"), from, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("toValue"), to, false, 0);
        SetQueryParam(query->Parameters, QStringLiteral("name"), name, false, 0);
        query->ExecSQL();
        FreeQuery(db, query);
    }

    QString Lookup(double value, int id, int decimals = 0) {
        return LookupNameTableItem(db, value, id, 0, decimals, true);
    }
};

TEST_P(NameTableTest, WithoutTableTheNumberTextIsShown) {
    EXPECT_EQ(Lookup(12.345, 0, 2), QStringLiteral("12.35"));
    EXPECT_EQ(Lookup(12.345, -1, 1), QStringLiteral("12.3"));
}

TEST_P(NameTableTest, FlagsTableNamesTheSetBits) {
    AddTable(1, 3);
    AddItem(1, 0, 0, QStringLiteral("Idle"));
    AddItem(1, 1, 1, QStringLiteral("Run"));
    AddItem(1, 4, 4, QStringLiteral("Alarm"));
    AddItem(1, 2147483648.0, 2147483648.0, QStringLiteral("Top"));
    // 5 is 4 + 1, so both names appear, lowest bit first. The item for 0 is used only when no bit
    // is set, and 2147483653 is bit 31 plus 5. Negative numbers are shown as text.
    struct {
        double value;
        const char* expected;
    } cases[] = {
        {5, "Run; Alarm"},
        {5.9, "Run; Alarm"},  // the whole part counts
        {0.4, "Idle"},
        {0, "Idle"},
        {2, "2"},  // no item for bit 2
        {-1, "-1"},
        {2147483653.0, "Run; Alarm; Top"},
        {4294967296.0 + 4, "Alarm"},  // only the low 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lookup(c.value, 1), QString::fromLatin1(c.expected)) << c.value;
}

TEST_P(NameTableTest, RangeTablesTakeTheHighestReachingItem) {
    AddTable(2, 0);
    AddItem(2, 0, 10, QStringLiteral("Low"));
    AddItem(2, 5, 20, QStringLiteral("Mid"));
    AddItem(2, 7, 20, QStringLiteral("Later start"));
    // 7 lies in all three ranges. Mid and Later start both reach 20, further than Low, and the tie
    // goes to the lower start, 5 before 7.
    EXPECT_EQ(Lookup(7, 2), QStringLiteral("Mid"));
    EXPECT_EQ(Lookup(3, 2), QStringLiteral("Low"));
    EXPECT_EQ(Lookup(25, 2), QStringLiteral("25"));

    AddTable(3, 1);  // discrete
    AddItem(3, 1, 1, QStringLiteral("Open"));
    AddItem(3, 2, 2, QStringLiteral("Closed"));
    EXPECT_EQ(Lookup(2, 3), QStringLiteral("Closed"));
    EXPECT_EQ(Lookup(1.5, 3, 1), QStringLiteral("1.5"));

    // A table id without a header row counts as a range table.
    AddItem(4, 0, 100, QStringLiteral("Any"));
    EXPECT_EQ(Lookup(50, 4), QStringLiteral("Any"));
}

// In an item name %s becomes the number text and %% a single percent sign; other percent sequences
// stay as written.
TEST_P(NameTableTest, ItemNamesAreTemplatesNeverFormats) {
    AddTable(5, 0);
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Level %s", "Level 12.5"},
        {"Full 100%%", "Full 100%"},
        {"%s%%s", "12.5%s"},  // one pass: the inserted text is not read again
        {"%d %x %n %", "%d %x %n %"},
    };
    double from = 12;
    for (const auto& c : cases) {
        // The cases share one range around 12.5, so the previous item must go or it could be the
        // one found.
        db->Execute(QStringLiteral("DELETE FROM nametableitems"));
        AddItem(5, from, 13, QString::fromLatin1(c.name));
        EXPECT_EQ(Lookup(12.5, 5, 1), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST_P(NameTableTest, DatabaseErrorsFallBackToTheNumberText) {
    AddTable(6, 0);
    // Dropping the items first leaves the header readable, so the item query is what fails;
    // dropping the header table next makes the earlier read fail as well.
    db->Execute(QStringLiteral("DROP TABLE nametableitems"));
    EXPECT_EQ(Lookup(4.25, 6, 2), QStringLiteral("4.25"));
    db->Execute(QStringLiteral("DROP TABLE nametables"));
    EXPECT_EQ(Lookup(4.25, 6, 2), QStringLiteral("4.25"));
}

QORV_INSTANTIATE_DATABASE_TEST(NameTableTest);

}  // namespace
