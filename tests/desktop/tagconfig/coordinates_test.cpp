/*
 * Checks how a decimal coordinate becomes degrees, minutes, seconds and a hemisphere, and how such
 * text is read back. The first two tests call the free functions on tables of cases; the next
 * drives the editor dialog without running it modally; the last goes from a line edit through the
 * dialog and back. In the last one, callbacks queued in TScriptedUi play the user, and messages
 * collect in the same object.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QWidget>

#include "desktop/tagconfig/setpoints/edit_wgs84_dlg.h"
#include "desktop/tagconfig/setpoints/wgs84_text.h"
#include "tests/desktop/support/scripted_ui.h"

namespace {

using qorv::testing::TScriptedUi;

// The directory is made first because saving does not create it; a picture that cannot be saved
// does not fail the test.
void SaveCoordinateScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    widget.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

TEST(CoordinateText, ValuesShowAsDegreesMinutesSecondsAndHemisphere) {
    const struct {
        double value;
        bool latitude;
        const char* text;
        int sign;
    } cases[] = {
        {-33.5, true, "33\u00B030'00.00\"", 1},   {151.2093, false, "151\u00B012'33.48\"", 0},
        {0, true, "00\u00B000'00.00\"", 0},       {0, false, "000\u00B000'00.00\"", 0},
        {-0.5, false, "000\u00B030'00.00\"", 1},  {90, true, "90\u00B000'00.00\"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WGS84Text(c.value, c.latitude), QString::fromUtf8(c.text)) << c.value;
        EXPECT_EQ(WGS84SignIndex(c.value), c.sign) << c.value;
    }
    EXPECT_EQ(WGS84InputMask(true), QString::fromUtf8("00\u00B000'00.00\";_"));
}

TEST(CoordinateText, PartsAreReadByPositionWithinTheirBounds) {
    using R = TWGS84Reading;
    // Seconds may reach 60.00 and carry, so 89 59 60.00 reads as 90, yet 60.01 seconds or 61
    // minutes are refused although the total would fit. The total is bounded as well: 180 00 00.01
    // is out. South or west negates: 33 + 30/60 becomes -33.5.
    const struct {
        const char* text;
        bool latitude, south;
        R::TResult result;
        double value;
    } cases[] = {
        {"33\u00B030'00.00\"", true, true, R::kOk, -33.5},
        {"90\u00B000'00.00\"", true, false, R::kOk, 90},
        {"00\u00B059'60.00\"", true, false, R::kOk, 1},
        {"89\u00B059'60.00\"", true, false, R::kOk, 90},
        {"90\u00B030'00.00\"", true, false, R::kOutOfRange, 0},  // not 90.5
        {"91\u00B000'00.00\"", true, false, R::kOutOfRange, 0},
        {"10\u00B061'00.00\"", true, false, R::kOutOfRange, 0},
        {"10\u00B000'60.01\"", true, false, R::kOutOfRange, 0},
        {"180\u00B000'00.00\"", false, true, R::kOk, -180},
        {"180\u00B000'00.01\"", false, false, R::kOutOfRange, 0},
        {"181\u00B000'00.00\"", false, false, R::kOutOfRange, 0},
        {"3_\u00B000'00.00\"", true, false, R::kNotANumber, 0},
        {"033\u00B0_5'00.00\"", false, false, R::kNotANumber, 0},
        {"__\u00B0__'__.__\"", true, false, R::kEmpty, 0},
        {"", false, false, R::kEmpty, 0},
    };
    for (const auto& c : cases) {
        const R reading = ReadWGS84Text(QString::fromUtf8(c.text), c.latitude, c.south);
        EXPECT_EQ(reading.result, c.result) << c.text;
        // The value column is a filler zero in the refused rows, so it is compared for kOk alone.
        if (c.result == R::kOk) {
            EXPECT_DOUBLE_EQ(reading.value, c.value) << c.text;
        }
    }
    EXPECT_EQ(ReadWGS84Text(QString::fromUtf8("3_\u00B000'00.00\""), true, false).error,
              "'3_' is not a valid integer value");
}

TEST(EditWGS84Dlg, OkWithoutChangesGivesTheValueBackAndBadTextsKeepItOpen) {
    TScriptedUi ui;
    QWidget owner;
    double value = -33.5;
    TEditWGS84Dlg dialog(&owner, &value, true);
    EXPECT_EQ(dialog.windowTitle(), "Latitude");
    EXPECT_EQ(dialog.signBox->currentText(), "S");
    EXPECT_EQ(dialog.posEdit->displayText(), QString::fromUtf8("33\u00B030'00.00\""));
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(value, -33.5);

    TEditWGS84Dlg longitude(&owner, &value, false);
    EXPECT_EQ(longitude.windowTitle(), "Longitude");
    longitude.setResult(QDialog::Rejected);
    longitude.posEdit->setText(QString::fromUtf8("190\u00B000'00.00\""));
    longitude.OKBtn->click();
    EXPECT_EQ(longitude.result(), QDialog::Rejected);
    EXPECT_FALSE(longitude.posEdit->styleSheet().isEmpty());
    // An unfinished degree part takes another path than 190: it brings a message and drops the
    // mark, while the range error marked the edit silently.
    longitude.posEdit->clear();
    longitude.posEdit->setCursorPosition(0);
    longitude.posEdit->insert(QStringLiteral("1"));
    longitude.OKBtn->click();
    EXPECT_EQ(longitude.result(), QDialog::Rejected);
    EXPECT_TRUE(longitude.posEdit->styleSheet().isEmpty());
    EXPECT_EQ(ui.messages, QStringList{"'1__' is not a valid integer value"});
    EXPECT_EQ(value, -33.5);
}

TEST(EditWGS84Dlg, ClickIntoAValueEditOpensTheEditorBesideItAndWritesTheNewValue) {
    TScriptedUi ui;
    // The default locale is process-wide, so it is kept here and put back at the end. German makes
    // the decimal sign a comma, which the edit's text has to follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QWidget owner;
    owner.resize(300, 100);
    auto* edit = new QLineEdit(&owner);
    edit->move(60, 40);
    owner.show();
    const QPoint editCorner = edit->mapToGlobal(QPoint(0, 0));

    // An empty edit opens with zeros and N; the user enters 12°30' S.
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& editor = dynamic_cast<TEditWGS84Dlg&>(shown);
        EXPECT_EQ(editor.pos(), editCorner - QPoint(16, 16));
        EXPECT_EQ(editor.posEdit->displayText(), QString::fromUtf8("00\u00B000'00.00\""));
        EXPECT_EQ(editor.signBox->currentText(), "N");
        editor.posEdit->setText(QString::fromUtf8("12\u00B030'00.00\""));
        editor.signBox->setCurrentIndex(1);
        editor.show();
        SaveCoordinateScreenshot(editor, QStringLiteral("edit_wgs84_latitude"));
        editor.OKBtn->click();
        return editor.result();
    });
    EXPECT_TRUE(EditLatLong(&owner, edit, true));
    EXPECT_EQ(edit->text(), "-12,5");

    // A longitude in the user's format opens with its parts; Cancel leaves the edit.
    edit->setText(QStringLiteral("151,2093"));
    ui.dialogs.push_back([&](QDialog& shown) {
        auto& editor = dynamic_cast<TEditWGS84Dlg&>(shown);
        EXPECT_EQ(editor.posEdit->displayText(), QString::fromUtf8("151\u00B012'33.48\""));
        EXPECT_EQ(editor.signBox->currentText(), "E");
        editor.show();
        SaveCoordinateScreenshot(editor, QStringLiteral("edit_wgs84_longitude"));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(EditLatLong(&owner, edit, false));
    EXPECT_EQ(edit->text(), "151,2093");
    // No callback is queued for this third run, and it has to come back without a value, not with
    // the 1.0 it was given.
    EXPECT_EQ(RunEditWGS84Dlg(&owner, 1.0, false), std::nullopt);
    QLocale::setDefault(saved);
}

}  // namespace
