// Linking imported parameters to this database's tags and locations: which picker opens
// and which parameter gets the location.
#include <gtest/gtest.h>

#include <QPushButton>
#include <memory>
#include <vector>

#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/archives/parameter_linking.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"

namespace {

using qorv::testing::ChartsReportsTest;

class ParameterLinkingTest : public ChartsReportsTest {};

// Name and type code of one parameter to build. Code 1 is a string, 3 an integer and 6 a
// floating-point number.
struct TLinkingParameter {
    const char* name;
    int type;
};

TEST_P(ParameterLinkingTest, PickersAndLocationValuesFollowTheParameters) {
    // Neither value is above 0, so no answer is queued for either. Whether a picker should open at
    // all is told by the picker column.
    constexpr int kCancel = -1;
    constexpr int kNoPicker = 0;
    // Only the first location parameter is filled: with LOCATIONCODE ahead of LOCID, the code
    // becomes L103 and LOCID keeps "v". Cancelling, or not being administrator, gives an id
    // parameter the linker's own location 101 and a code parameter an empty text. The numbered
    // picker opens only if that mode is on and all tag parameters are numbered; one TAGNAME among
    // them brings up the report tag selector instead.
    const struct {
        const char* trace;
        std::vector<TLinkingParameter> parameters;
        bool numbered;
        bool notAdministrator;
        const char* picker;  // class expected to open, empty: none
        int pick;            // location picked, kCancel, or kNoPicker
        std::vector<const char*> values;
    } cases[] = {
        {"none", {{"SPEED", 1}, {"LIMIT", 6}}, false, false, "", kNoPicker, {"v", "v"}},
        {"LOCID picked", {{"LOCID", 3}}, false, false, "TLocationSelectorDlg", 103, {"103"}},
        {"LOCID cancelled", {{"LOCID", 3}}, false, false, "TLocationSelectorDlg", kCancel, {"101"}},
        {"LOCATIONCODE first, picked", {{"LOCATIONCODE", 1}, {"LOCID", 3}}, false, false, "TLocationSelectorDlg", 103,
         {"L103", "v"}},
        {"LOCATIONCODE unchanged", {{"LOCATIONCODE", 1}, {"LOCID", 3}}, false, false, "TLocationSelectorDlg", kCancel,
         {"", "v"}},
        {"TAGLIMIT float is no tag", {{"TAGLIMIT", 6}}, false, false, "", kNoPicker, {"v"}},
        {"STAGE is a tag", {{"STAGE", 1}}, false, false, "TReportTagSelectorDlg", kCancel, {"v"}},
        {"numbered tags", {{"TAGCODE1", 1}, {"TAGCODE2", 1}}, true, false, "TTagSelectorDlg", kCancel, {"v", "v"}},
        {"numbered plus TAGNAME", {{"TAGCODE1", 1}, {"TAGCODE2", 1}, {"TAGNAME", 1}}, true, false,
         "TReportTagSelectorDlg", kCancel, {"v", "v", "v"}},
        {"numbered mode off", {{"TAGCODE1", 1}}, false, false, "TReportTagSelectorDlg", kCancel, {"v"}},
        {"not administrator", {{"LOCID", 3}}, false, true, "", kNoPicker, {"101"}},
        {"not administrator, code", {{"LOCCODE", 1}}, false, true, "", kNoPicker, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        ui.dialogsRun.clear();
        // An answer left over from a case whose picker did not open would otherwise be given to
        // the next case's dialog.
        ui.dialogs.clear();
        // Owns the parameters, while the list below holds plain pointers to them. The objects stay
        // at their addresses when the vector grows, so the pointers remain valid.
        std::vector<std::unique_ptr<TReportParameter>> owned;
        QList<TReportParameter*> parameters;
        for (const TLinkingParameter& p : c.parameters) {
            owned.push_back(std::make_unique<TReportParameter>(QLatin1String(p.name), p.type, QStringLiteral("v"),
                                                               QString()));
            parameters.append(owned.back().get());
        }
        if (c.pick > 0) {
            PickLocation(c.pick);
        }
        TParameterLinker linker;
        linker.connection = db;
        // The linker works on the caller's list through this pointer, so the list must outlive it
        // and the results are read from the same objects.
        linker.parameters = &parameters;
        linker.locationId = 101;
        linker.chartEditor = true;
        linker.notAdministrator = c.notAdministrator;
        linker.LinkParametersToTags(c.numbered);
        EXPECT_EQ(ui.dialogsRun, *c.picker ? QStringList{QLatin1String(c.picker)} : QStringList());
        // Linking must neither add nor remove parameters; a different count would also make the
        // indexing below run out of range.
        ASSERT_EQ(parameters.size(), static_cast<qsizetype>(c.values.size()));
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(parameters[static_cast<qsizetype>(i)]->Value, QLatin1String(c.values[i])) << i;
        }
    }
}

// A new report from a template at a location without tags: the numbered tag picker has
// nothing to tick, so OK stays off, and Cancel leaves it with the parameters unchanged.
TEST_P(ParameterLinkingTest, TheNumberedTagPickerCanBeCancelledWhereThereAreNoTags) {
    TReportParameter first(QStringLiteral("TAGCODE1"), 1, QStringLiteral("v"), QString());
    TReportParameter second(QStringLiteral("TAGCODE2"), 1, QStringLiteral("v"), QString());
    QList<TReportParameter*> parameters{&first, &second};
    // Both flags start at the opposite of what is expected, so the test fails if the picker does
    // not open and the function below does not run.
    bool okEnabled = true;
    bool cancelOffered = false;
    ui.dialogs.push_back([&](QDialog& shown) {
        auto* ok = shown.findChild<QPushButton*>(QStringLiteral("OkBtn"));
        auto* cancel = shown.findChild<QPushButton*>(QStringLiteral("CancelBtn"));
        okEnabled = ok && ok->isEnabled();
        // isHidden() looks at the button's own state, so the answer does not depend on the dialog
        // being on screen.
        cancelOffered = cancel && cancel->isEnabled() && !cancel->isHidden();
        if (cancel) {
            // Clicking the real button also tests that it is connected; the result returned below
            // is the one that the click has set.
            cancel->click();
        }
        return shown.result();
    });
    TParameterLinker linker;
    linker.connection = db;
    linker.parameters = &parameters;
    linker.locationId = 987654;  // no tags there
    linker.LinkParametersToTags(true);
    EXPECT_EQ(ui.dialogsRun, QStringList{QStringLiteral("TTagSelectorDlg")});
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(cancelOffered);
    EXPECT_EQ(first.Value, QStringLiteral("v"));
}

TEST(ParameterLinkingRules, NumberedTagNames) {
    // A numbered name is TAGCODE in either case followed by digits alone with a value above zero:
    // "tagcode02" counts, while "TAGCODE0" and "TAGCODE1X" do not. The type is checked as well: a
    // floating-point TAGCODE1 is no tag and therefore not numbered either, whereas an integer
    // STAGE is a tag.
    const struct {
        const char* name;
        int type;
        bool tag;
        bool numbered;
    } cases[] = {
        {"TAGCODE1", 1, true, true},   {"tagcode02", 1, true, true},   {"TAGCODE123", 1, true, true},
        {"TAGCODE", 1, true, false},   {"TAGCODE0", 1, true, false},   {"TAGCODE1X", 1, true, false},
        {"TAGCODE1", 6, false, false}, {"STAGE", 3, true, false},
    };
    for (const auto& c : cases) {
        const TReportParameter parameter(QLatin1String(c.name), c.type, QString(), QString());
        EXPECT_EQ(IsTagParameter(parameter), c.tag) << c.name;
        EXPECT_EQ(IsNumberedTagParameter(parameter), c.numbered) << c.name;
    }
}

// Covers the TEST_P cases only; the name rules above are a plain TEST and run once without a
// database.
QORV_INSTANTIATE_DATABASE_TEST(ParameterLinkingTest);

}  // namespace
