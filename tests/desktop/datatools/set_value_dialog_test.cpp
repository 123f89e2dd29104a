/*
 * Tests the dialog that stores a single value by hand, together with what such a value causes
 * elsewhere. Open gives a dialog set to noon of a fixture day, the tests fill its edits or pick a
 * state and press OK, and the outcome is read from the measurements, the comments and the density
 * tag's conversion columns. A product state writes to two tags, the product and its density tag,
 * so several tests watch the second one. Questions are answered from a queue, and a refused input
 * must not reach the point of asking.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QMouseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "datastore/schema/schema_comments.h"
#include "datastore/sql/dialect.h"
#include "datastore/sql/query_params.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/tag_comments.h"
#include "desktop/datatools/datatools_components.h"
#include "desktop/datatools/setvalue/set_value_dlg.h"
#include "desktop/datatools/setvalue/set_value_entry.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/tagconfig/common/edit_numbers.h"
#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "tests/datastore/sql_test_helpers.h"
#include "tests/desktop/datatools/refused_writes.h"
#include "tests/desktop/support/desktop_fixture.h"
#include "tests/desktop/support/scripted_ui.h"
#include "tests/support/summer_time_zone.h"

// The value dialog on the tag configuration fixture: the product tag 1202 (name table 4,
// range 0 to 10) gets the density tag 1301; tag 1302 is a temperature (°C, shown in °F).
namespace {

using qorv::testing::FirstRow;
using qorv::testing::RefuseWrites;
using qorv::testing::Scalar;
using qorv::testing::TScriptedUi;
using qorv::testing::TSummerTimeZone;

class SetValueDialogTest : public qorv::testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The flag adds the tag configuration on which the ids used here rest, such as location
        // 102 and the tags 1201 and 1202.
        qorv::testing::StartFromDesktopFixture(*this, /*withTagConfiguration=*/true);
        ASSERT_FALSE(HasFatalFailure());
        const char* const rows[] = {
            "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, DECIMALS, MINRANGE, "
            "MAXRANGE, FACTOR, FACTORMODE, PARID) VALUES (1301, 102, 'T1301', 'Density', 0, 3, 4095, 4, 0, 2, 1, 0, "
            "1)",
            "INSERT INTO TAGS (TAGID, LOCID, TAGCODE, TAGNAME, TAGTYPE, ORDERNR, DISPLAYRIGHT, DECIMALS, MINRANGE, "
            "MAXRANGE, FACTOR, FACTORMODE, PARID) VALUES (1302, 102, 'T1302', 'Tank temperature', 0, 4, 4095, 1, 0, "
            "100, 1, 0, 2)",
            "INSERT INTO DENSITYTAGS (PRODUCTTAGID, DENSITYTAGID) VALUES (1202, 1301)",
            // Products beside Diesel and Petrol (conversion 1, an interpolation table).
            "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
            "DENSITYVALUE, TEMPVALUE, CORRVALUE) VALUES (4, 3, 3, 'WATER', 'Water', 0, 1, 4, 0.0002)",
            "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
            "DENSITYVALUE, TEMPVALUE, CORRVALUE) VALUES (4, 4, 4, 'CRUDE', 'Crude', 2, 0.9, 20, 0)",
            "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
            "DENSITYVALUE, TEMPVALUE, CORRVALUE) VALUES (4, 5, 5, 'OIL', 'Oil', 0, 0.85, 15, 0)",
            "INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMCODE, ITEMNAME, CNVTABLEID, "
            "DENSITYVALUE, TEMPVALUE, CORRVALUE) VALUES (4, 11, 11, 'TAR', 'Tar', 0, 1.2, 15, 0)",
        };
        for (const char* sql : rows) {
            db->Execute(QLatin1String(sql));
        }
        // A date is a number of days, so adding 0.5 gives noon, the same moment that Open types as
        // "12:00:00".
        when = qorv::testing::FixtureValuesDay(db) + 0.5;
    }

    // Opens the dialog for the tag and sets the date and time of `when`.
    std::unique_ptr<TSetValueDlg> Open(int tagId) {
        auto dialog = std::make_unique<TSetValueDlg>(nullptr, db, 102, tagId);
        dialog->datePicker->setDate(ToQDate(when));
        dialog->timeEdit->setText(QStringLiteral("12:00:00"));
        return dialog;
    }
    // Selecting an item in code does not count as a click, so the handler is called as well; it is
    // what shows or hides the density inputs. A failed assertion leaves only this helper, and the
    // calling test goes on.
    void ChooseState(TSetValueDlg& dialog, const QString& name) {
        const QList<QListWidgetItem*> found = dialog.stateBox->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        dialog.stateBox->setCurrentItem(found[0]);
        dialog.stateBoxClick();
    }
    // These tags have no other values.
    QVariant MeasuredValue(int tagId) {
        return Scalar(db, QStringLiteral("SELECT MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=%1").arg(tagId));
    }
    // The column name depends on the database and is quoted for it. Without a row the result is an
    // empty string, so "no comment" and "empty comment" look alike here.
    QString CommentAt(int tagId) {
        const QString column = SqlName(db->Dialect, CommentColumnName(db->Dialect));
        return Scalar(db, QStringLiteral("SELECT %1 FROM TAGCOMMENTS WHERE TAGID=%2").arg(column).arg(tagId)).toString();
    }
    // Puts the columns that define how the density tag converts its raw value into one string, in
    // the order table, calculation disabled, mode, factor, offset, which is the order of the
    // expected strings in the tests.
    QString DensityConversion() {
        const QVariantMap row = FirstRow(db, QStringLiteral("SELECT * FROM TAGS WHERE TAGID=1301"));
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(row["CNVTABLEID"].toInt())
            .arg(row["CALCDISABLED"].toInt())
            .arg(row["FACTORMODE"].toInt())
            .arg(row["FACTOR"].toDouble())
            .arg(row["OFFSET"].toDouble());
    }

    TSummerTimeZone zone;
    TScriptedUi ui;
    TDateTime when = 0;
};

TEST(SetValueTime, RefusesTimesThatDoNotExist) {
    // The date passed in is 100.75: its fraction is dropped and the typed time is added to the
    // whole day, so "00:00:00" gives 100. An hour that is not a number counts as 0, which makes
    // "ab:10:00" ten past midnight.
    const struct {
        const char* text;
        bool valid;
        TDateTime time;
    } cases[] = {
        {"00:00:00", true, 100},
        {"23:59:59", true, 100 + EncodeTime(23, 59, 59)},
        {"24:00:00", false, 0},
        {"12:60:00", false, 0},
        {"12:00:60", false, 0},
        {"ab:10:00", true, 100 + EncodeTime(0, 10, 0)},
    };
    for (const auto& c : cases) {
        TDateTime time = 0;
        EXPECT_EQ(SetValueTime(100.75, QLatin1String(c.text), time), c.valid) << c.text;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(time, c.time) << c.text;
        }
    }
    EXPECT_EQ(RoundHalfUp(2.5), 3);
    // Halves go towards plus infinity, not away from zero: -0.5 gives 0 and -1.5 gives -1, where
    // std::round would give -1 and -2.
    EXPECT_EQ(RoundHalfUp(-0.5), 0);
    EXPECT_EQ(RoundHalfUp(-1.5), -1);
}

TEST_P(SetValueDialogTest, ATypedValueIsCheckedAgainstTheRangeAndStoredInTheTagsUnits) {
    // The tag's range is 0 to 100 °C. With the display factor 1.8 the typed number is in °F and is
    // converted before the check: 212 gives (212 - 32) / 1.8 = 100 and passes, 31.99 falls just
    // below 0 and is refused. With factor 0 the number is taken as °C.
    const struct {
        bool plainUnits;  // DISPFACTOR 0
        const char* typed;
        bool accepted;
        double stored;
    } cases[] = {
        {false, "32", true, 0},          {false, "212", true, 100}, {false, "31.99", false, 0},
        {false, "212.01", false, 0},     {false, "50", true, 10},   {true, "100", true, 100},
        {true, "100.5", false, 0},       {true, "0", true, 0},
        // Not numbers, however the locale reads them: a NaN passed the range check.
        {true, "nan", false, 0},         {false, "-inf", false, 0}, {true, "1e309", false, 0},
    };
    for (const auto& c : cases) {
        // Removes the value of the pass before, which would otherwise make a refused entry look
        // stored.
        db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID=1302"));
        db->Execute(QStringLiteral("UPDATE PARAMS SET DISPFACTOR=%1 WHERE PARID=2").arg(c.plainUnits ? 0 : 1.8));
        // Set again in each pass, because a refused entry asks nothing and leaves its answer
        // unused.
        ui.answers = {true};
        auto dialog = Open(1302);
        EXPECT_EQ(dialog->unitLabel->text(), c.plainUnits ? "\u00B0C" : "\u00B0F") << c.typed;
        dialog->valueEdit->setText(QLatin1String(c.typed));
        dialog->commentEdit->setText(QStringLiteral("by hand"));
        EXPECT_TRUE(dialog->OkBtn->isEnabled());
        dialog->OkBtnClick();
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted) << c.typed;
        EXPECT_EQ(dialog->valueEdit->styleSheet().contains("red"), !c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_NEAR(MeasuredValue(1302).toDouble(), c.stored, 1e-9) << c.typed;
            EXPECT_EQ(CommentAt(1302), "by hand");
        } else {
            EXPECT_FALSE(MeasuredValue(1302).isValid()) << c.typed;
        }
    }
    // Five of the cases are accepted, and just those have asked; a refused number ends before the
    // question.
    EXPECT_EQ(ui.questions.size(), 5);
    EXPECT_TRUE(ui.questions.contains("Do your really want to set the value?"));
}

TEST_P(SetValueDialogTest, AnImpossibleTimeTurnsTheTimeEditRed) {
    for (const char* time : {"24:00:00", "12:60:00"}) {
        auto dialog = Open(1302);
        // A value inside the range, so that the time is the only reason for the refusal.
        dialog->valueEdit->setText(QStringLiteral("50"));
        dialog->timeEdit->setText(QLatin1String(time));
        dialog->OkBtnClick();
        EXPECT_TRUE(dialog->timeEdit->styleSheet().contains("red")) << time;
        EXPECT_NE(dialog->result(), QDialog::Accepted);
    }
    EXPECT_TRUE(ui.questions.isEmpty());
}

TEST_P(SetValueDialogTest, CalculatedAndUnknownTagsAreOnlyShown) {
    for (const int tagId : {1201, 9999}) {
        auto dialog = Open(tagId);
        // isHidden tells whether the button itself was hidden, which also works for a dialog that
        // has not been shown.
        EXPECT_TRUE(dialog->OkBtn->isHidden()) << tagId;
        EXPECT_FALSE(dialog->valueEdit->isEnabled()) << tagId;
    }
}

TEST_P(SetValueDialogTest, StatesInsideTheRangeRoundedHalfUp) {
    db->Execute("INSERT INTO NAMETABLES (NAMETABLEID, NAMETABLENAME, TABLETYPE) VALUES (9, 'Steps', 0)");
    const struct {
        double from, to;
        const char* name;
    } items[] = {{2.5, 2.5, "a"}, {-0.5, -0.5, "b"}, {-1.5, -1.5, "c"}, {-3, -1, "d"}, {9, 11, "e"}};
    for (const auto& item : items) {
        db->Execute(QStringLiteral("INSERT INTO NAMETABLEITEMS (NAMETABLEID, FROMVALUE, TOVALUE, ITEMNAME) VALUES "
                                   "(9, %1, %2, '%3')")
                        .arg(item.from)
                        .arg(item.to)
                        .arg(QLatin1String(item.name)));
    }
    db->Execute("UPDATE TAGS SET TAGTYPE=5, NAMETABLEID=9, MINRANGE=-2, MAXRANGE=10, PARID=1 WHERE TAGID=1302");
    auto dialog = Open(1302);
    EXPECT_TRUE(dialog->valueEdit->isHidden());
    EXPECT_TRUE(dialog->commentGroup->isHidden());
    QStringList offered;
    for (const TNameTableState& state : dialog->States()) {
        offered << QStringLiteral("%1=%2").arg(state.Name).arg(state.Value);
    }
    // The offered value is a whole number with halves rounded up: 2.5 becomes 3, -0.5 becomes 0
    // and -1.5 becomes -1.
    EXPECT_EQ(offered, (QStringList{"a=3", "b=0", "c=-1"}));
    // Not a product tag: no density inputs, and a double click stores at once.
    ui.answers = {true};
    dialog->stateBox->setCurrentRow(2);
    dialog->stateBoxDblClick();
    EXPECT_TRUE(dialog->densityGroup->isHidden());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(MeasuredValue(1302).toInt(), -1);
}

TEST_P(SetValueDialogTest, AProductStateSetsUpItsDensityTag) {
    const QString unchanged = DensityConversion();
    // With a DAQTAG the density tag gets a linear conversion from the product's data: for Water
    // the factor is -0.0002 and the offset 1 + 0.0002 * 4 = 1.0008. Oil has no correction, so its
    // density 0.85 is stored directly and the calculation is disabled. Crude uses table 2 and
    // carries density and temperature in factor and offset, and Diesel takes table 1 with nothing
    // to type. Without a DAQTAG only the typed density is stored.
    const struct {
        const char* density;  // DAQTAG of the density tag: empty for a density typed by hand
        const char* state;
        bool inputs, temperature, correction;
        const char* conversion;  // CNVTABLEID|CALCDISABLED|FACTORMODE|FACTOR|OFFSET; empty: unchanged
        double densityValue;     // stored into the density tag; NaN: none
        const char* comment;
    } cases[] = {
        {"", "Water", true, false, false, "", 1, "Water: 1 ton/m\u00B3 at 4 \u00B0C, Corr. factor: 0.0002 per \u00B0C"},
        {"D1", "Water", true, true, true, "0|0|0|-0.0002|1.0008", NAN,
         "Water: 1 ton/m\u00B3 at 4 \u00B0C, Corr. factor: 0.0002 per \u00B0C"},
        {"D1", "Oil", true, true, true, "0|1|0|-1e-100|0.85", 0.85,
         "Oil: 0.85 ton/m\u00B3 at 15 \u00B0C, Corr. factor: 0 per \u00B0C"},
        {"D1", "Crude", true, true, false, "2|0|0|0.9|20", NAN, "Crude: 0.9 ton/m\u00B3 at 20 \u00B0C"},
        {"D1", "Diesel", false, false, false, "1|0|0|1|0", NAN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.density) + " " + c.state);
        // Values and comments are cleared for each pass, since the helpers read by tag alone and
        // would find the row of an earlier one.
        db->Execute(QStringLiteral("DELETE FROM MEASUREMENTS WHERE TAGID IN (1202, 1301)"));
        db->Execute(QStringLiteral("DELETE FROM TAGCOMMENTS"));
        db->Execute(QStringLiteral("UPDATE TAGS SET DAQTAG=%1 WHERE TAGID=1301")
                        .arg(*c.density ? QStringLiteral("'%1'").arg(QLatin1String(c.density)) : QStringLiteral("NULL")));
        auto dialog = Open(1202);
        // Diesel, Petrol, Water, Crude and Oil remain; Tar has the value 11, above the maximum of
        // 10.
        EXPECT_EQ(dialog->States().size(), 5) << "Tar lies outside the range";
        ChooseState(*dialog, QLatin1String(c.state));
        EXPECT_EQ(dialog->densityGroup->isVisibleTo(dialog.get()), c.inputs);
        EXPECT_EQ(dialog->TempEdit->isVisibleTo(dialog.get()), c.temperature);
        EXPECT_EQ(dialog->CorrEdit->isVisibleTo(dialog.get()), c.correction);
        EXPECT_TRUE(dialog->OkBtn->isEnabled());
        ui.answers = {true};
        dialog->OkBtnClick();
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
        const int value = dialog->States()[dialog->stateBox->currentRow()].Value;
        EXPECT_EQ(MeasuredValue(1202).toInt(), value);
        EXPECT_EQ(DensityConversion(), *c.conversion ? QLatin1String(c.conversion) : unchanged);
        // NaN is unequal to everything, itself included, so "no value expected" has to be asked
        // with isnan.
        if (std::isnan(c.densityValue)) {
            EXPECT_FALSE(MeasuredValue(1301).isValid());
        } else {
            EXPECT_DOUBLE_EQ(MeasuredValue(1301).toDouble(), c.densityValue);
        }
        EXPECT_EQ(CommentAt(1202), QString::fromUtf8(c.comment));
        // Puts the conversion back to its neutral state, so that the next pass cannot succeed on
        // what this one left behind.
        db->Execute(QStringLiteral("UPDATE TAGS SET CNVTABLEID=0, CALCDISABLED=0, FACTOR=1, %1=0 WHERE TAGID=1301")
                        .arg(SqlName(db->Dialect, QStringLiteral("OFFSET"))));
    }
}

TEST_P(SetValueDialogTest, ACalculatedDensityIsCalculatedAgainWithItsNewConversion) {
    // The density follows the tank temperature: ρ + k·T0 − k·x.
    db->Execute("INSERT INTO INPUTTAGS (TAGID, INPUTTAGID, ORDERNR) VALUES (1301, 1302, 1)");
    db->Execute("UPDATE TAGS SET INPUTREFCNT=1 WHERE TAGID=1302");
    {
        TADOQuery query(db);
        query.SetSQL(QStringLiteral("UPDATE TAGS SET CALCSCRIPT=:script WHERE TAGID=1301"));
        // The script returns the plain temperature; the density comes from the factor and offset
        // applied to that result afterwards.
        SetBlobParam(query.Parameters, QStringLiteral("script"),
                     QByteArray("return aInputData[0][2];"));
        query.ExecSQL();
    }
    // Stored at noon, the time that Open sets, so the calculation finds an input for the moment at
    // which the product value is stored.
    ASSERT_TRUE(SaveMeasurement(db, 1302, std::floor(when) + 0.5, 20, 0, 1, 0, 0, false, 0)) << db->LastError.toStdString();
    auto dialog = Open(1202);
    ChooseState(*dialog, QStringLiteral("Water"));
    // The temperature can be typed although no DAQTAG was set here: a density that is calculated
    // from an input is not one typed by hand.
    EXPECT_TRUE(dialog->TempEdit->isVisibleTo(dialog.get()));
    ui.answers = {true};
    dialog->OkBtnClick();
    ASSERT_EQ(dialog->result(), QDialog::Accepted) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(DensityConversion(), "0|0|0|-0.0002|1.0008");
    // With 20 °C this is 1.0008 - 0.004 = 0.9968. The new conversion has to be in place before the
    // calculation runs; with the old factor 1 and offset 0 the result would be 20.
    EXPECT_NEAR(MeasuredValue(1301).toDouble(), 1.0008 - 0.0002 * 20, 1e-12);
}

TEST_P(SetValueDialogTest, ProductValuesOutsideTheirBoundsAreRefused) {
    // Each case breaks one bound and keeps the other two values valid, so the marked edit shows
    // which check refused: density must be above 0, temperature not below 0, and the correction a
    // number that is neither negative nor as large as 0.0051.
    const struct {
        const char *density, *temperature, *correction;
        const char* marked;
    } cases[] = {
        {"0", "15", "0.001", "DensityEdit"}, {"-1", "15", "0.001", "DensityEdit"}, {"0.8", "-0.1", "0.001", "TempEdit"},
        {"0.8", "15", "-0.001", "CorrEdit"},  {"0.8", "15", "0.0051", "CorrEdit"}, {"0.8", "15", "x", "CorrEdit"},
    };
    // Typed by hand: the temperature and correction edits are hidden but still checked.
    for (const auto& c : cases) {
        auto dialog = Open(1202);
        ChooseState(*dialog, QStringLiteral("Water"));
        EXPECT_TRUE(dialog->CorrEdit->isHidden());
        dialog->DensityEdit->setText(QLatin1String(c.density));
        dialog->TempEdit->setText(QLatin1String(c.temperature));
        dialog->CorrEdit->setText(QLatin1String(c.correction));
        dialog->OkBtnClick();
        EXPECT_NE(dialog->result(), QDialog::Accepted) << c.marked;
        // The edits are found by their object names, so renaming a control in the dialog breaks
        // this lookup and not the compilation.
        EXPECT_TRUE(dialog->findChild<QLineEdit*>(QLatin1String(c.marked))->styleSheet().contains("red")) << c.marked;
    }
    EXPECT_TRUE(ui.questions.isEmpty());
    EXPECT_FALSE(MeasuredValue(1202).isValid());
}

TEST_P(SetValueDialogTest, AFailingValueStoreLeavesTheDensityTagAsItWas) {
    // Taken before the DAQTAG is set, which is fine because that column is not part of the string.
    const QString before = DensityConversion();
    db->Execute("UPDATE TAGS SET DAQTAG='D1' WHERE TAGID=1301");
    // Only inserts for the product tag are refused, so writes to the density tag would go through
    // by themselves. Oil is chosen below because it changes both the conversion and the value of
    // that tag, and all of it has to be undone together.
    RefuseWrites(db, QStringLiteral("product_value"), QStringLiteral("BEFORE INSERT ON measurements"),
                 QStringLiteral("NEW.TAGID=1202"));
    auto dialog = Open(1202);
    ChooseState(*dialog, QStringLiteral("Oil"));
    ui.answers = {true};
    dialog->OkBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("product_value refused")) << ui.messages[0].toStdString();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(DensityConversion(), before);
    EXPECT_FALSE(MeasuredValue(1301).isValid());
    EXPECT_EQ(CommentAt(1202), "");
}

TEST_P(SetValueDialogTest, ACoordinateIsTypedInDegreesMinutesAndSeconds) {
    // The fixture's tags of type 7 (latitude) and 8 (longitude).
    for (const int tagId : {1008, 1009}) {
        ui.dialogs.push_back([](QDialog& dialog) {
            auto& editor = static_cast<TEditWGS84Dlg&>(dialog);
            // 12.5 degrees are 12 degrees and 30 minutes, so the editor must start from the number
            // already typed.
            EXPECT_TRUE(editor.posEdit->displayText().contains(QString::fromUtf8("12\u00B030'00")))
                << editor.posEdit->displayText().toStdString();
            editor.signBox->setCurrentIndex(1);  // south or west
            editor.OKBtnClick();
            return editor.result();
        });
        auto dialog = Open(tagId);
        dialog->valueEdit->setText(QStringLiteral("12.5"));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent returns only after the press has been handled, so the editor has been answered
        // and closed when the text is checked. The sign box turned 12.5 into -12.5.
        QApplication::sendEvent(dialog->valueEdit, &press);
        EXPECT_EQ(dialog->valueEdit->text(), EditNumberText(-12.5)) << tagId;
    }
    EXPECT_EQ(ui.dialogsRun, (QStringList{"TEditWGS84Dlg", "TEditWGS84Dlg"}));
}

TEST_P(SetValueDialogTest, TheMapPageOpensItByTagAndLocation) {
    // This dialog is created by the registry and not by Open, so the callback has to set the date
    // and time itself.
    ui.dialogs.push_back([this](QDialog& dialog) {
        auto& setValue = static_cast<TSetValueDlg&>(dialog);
        setValue.datePicker->setDate(ToQDate(when));
        setValue.timeEdit->setText(QStringLiteral("06:30:15"));
        setValue.valueEdit->setText(QStringLiteral("77"));
        setValue.OkBtnClick();
        return setValue.result();
    });
    RegisterDataToolsComponents();
    ui.answers = {true};
    int tagId = 1302;
    TDialogRequest request;
    request.database = db;
    request.locationId = 102;
    // The request holds a pointer to the tag id, so the variable has to live until Show has
    // returned.
    request.objectId = &tagId;
    EXPECT_EQ(DesktopDialogs().Show(QStringLiteral("TSetValueDlg"), request), QDialog::Accepted);
    EXPECT_EQ(ui.dialogsRun, QStringList{"TSetValueDlg"});
    TADOQuery stored(db);
    stored.SetSQL(QStringLiteral("SELECT TIMEOFMEASUREMENT, MEASUREDVALUE FROM MEASUREMENTS WHERE TAGID=1302"));
    stored.Open();
    ASSERT_FALSE(stored.Eof());
    // The tolerance is in days: 1e-8 is a little under a millisecond, enough for rounding but not
    // for a wrong second.
    EXPECT_NEAR(stored.Fields(0)->AsDateTime(), std::floor(when) + EncodeTime(6, 30, 15), 1e-8);
    // The typed 77 is in °F and is stored as (77 - 32) / 1.8 = 25 °C.
    EXPECT_NEAR(stored.Fields(1)->AsFloat(), (77 - 32) / 1.8, 1e-9);
}

QORV_INSTANTIATE_DATABASE_TEST(SetValueDialogTest);

}  // namespace
