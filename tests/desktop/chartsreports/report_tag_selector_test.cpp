/*
 * Drives the tag link dialog on a list of report parameters and checks which of them get a row,
 * which links OK accepts and what it writes back. The fixture builds the list, and each test opens
 * the dialog on it, edits or picks links, presses OK through its handler and reads the parameters
 * again. Picks and dialog answers are scripted, so a test sets them before the call that needs
 * them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "datastore/common/report_parameter.h"
#include "desktop/chartsreports/dialogs/report_tag_links.h"
#include "desktop/chartsreports/dialogs/report_tag_selector_dlg.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/desktop/support/scripted_ui.h"

namespace {

using qorv::testing::ChartsReportsTest;

class ReportTagSelectorTest : public ChartsReportsTest {
protected:
    void SetUp() override {
        // The base goes first because the tests take db and ui from it. Of the five parameters,
        // those at positions 0, 2 and 4 become rows 0, 1 and 2. FLOATTAG is a float and SPEED gets
        // no row, while the other names contain "tag" in differing letter case.
        ChartsReportsTest::SetUp();
        Add("TAGCODE1", TReportParameter::ptString, "T1001", true);
        Add("FLOATTAG", TReportParameter::ptFloat, "1.5", true);
        Add("TagId2", TReportParameter::ptInteger, "1002", true);
        Add("SPEED", TReportParameter::ptString, "", true);
        Add("OptionalTag", TReportParameter::ptString, "", false);
    }
    void Add(const char* name, int type, const char* value, bool required) {
        owned.push_back(std::make_unique<TReportParameter>(QLatin1String(name), type, QLatin1String(value),
                                                           QStringLiteral("about ") + QLatin1String(name),
                                                           required));
        // The raw pointer stays good when the vector grows, since growth moves the unique_ptr and
        // not the parameter it holds.
        parameters.append(owned.back().get());
    }
    // Reads in parameter order, not row order, so the two parameters without a row show up as well
    // and a stray write to them is noticed.
    QStringList Values() const {
        QStringList values;
        for (const TReportParameter* parameter : parameters) {
            values << parameter->Value;
        }
        return values;
    }

    QList<TReportParameter*> parameters;
    std::vector<std::unique_ptr<TReportParameter>> owned;
};

TEST_P(ReportTagSelectorTest, RowsForTagParametersThatAreNotFloatingPoint) {
    int locationId = 101;
    TReportTagSelectorDlg dialog(nullptr, db, &locationId, QString(), nullptr, &parameters, false);
    // Must stop the test on a wrong count, because topLevelItem returns null for a missing row and
    // the next lines dereference it.
    ASSERT_EQ(dialog.tagsGrid->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.tagsGrid->topLevelItem(1)->text(0), "TagId2");
    EXPECT_EQ(dialog.tagsGrid->topLevelItem(1)->text(3), "about TagId2");
    EXPECT_EQ(dialog.LinkEdit(1)->text(), "1002");
}

TEST_P(ReportTagSelectorTest, OkChecksRequiredLinksAgainstEveryRow) {
    // Links are compared without regard to case, so "t1001" clashes with "T1001", but "T1001 "
    // with its trailing space does not. A dash, even with spaces around it, is neither missing nor
    // a duplicate. The last row is optional and may be empty. Text and number rows are checked
    // against each other, as the two "1002" links show.
    const struct {
        const char* links[3];
        const char* message;
    } cases[] = {
        {{"T1001", "1002", ""}, ""},
        {{"", "1002", ""}, "'TAGCODE1' is not linked to a tag"},
        {{"T1001", "", "x"}, "'TagId2' is not linked to a tag"},
        {{"t1001", "1002", "T1001"}, "'TAGCODE1' is not uniquely linked to a tag"},
        {{"T1001 ", "1002", "T1001"}, ""},
        {{" - ", "-", "-"}, ""},
        {{"1002", "1002", ""}, "'TAGCODE1' is not uniquely linked to a tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links[0]);
        // The message list outlives the dialog of one case, so an earlier refusal would otherwise
        // be counted here.
        ui.messages.clear();
        int locationId = 101;
        TReportTagSelectorDlg dialog(nullptr, db, &locationId, QString(), nullptr, &parameters, false);
        for (int row = 0; row < 3; ++row) {
            dialog.LinkEdit(row)->setText(QLatin1String(c.links[row]));
        }
        // Taken anew in each case, because an accepted case has already changed the shared
        // parameters.
        const QStringList before = Values();
        dialog.OkBtnClick();
        if (*c.message) {
            EXPECT_EQ(ui.messages, QStringList{QLatin1String(c.message)});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // A refusal writes no row at all: with links "T1001", "" and "x", the "x" must not
            // reach OptionalTag although only TagId2 is at fault.
            EXPECT_EQ(Values(), before);
        } else {
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // Written untrimmed; rows without a row stay.
            EXPECT_EQ(Values(), (QStringList{QLatin1String(c.links[0]), "1.5", QLatin1String(c.links[1]), "",
                                             QLatin1String(c.links[2])}));
        }
    }
}

// Row 1 belongs to an integer parameter and receives the tag's id, while row 2 belongs to a string
// and receives its code. "None" is offered for the optional row 2 but not for the required row 1.
TEST_P(ReportTagSelectorTest, PickerGivesIdOrCodeAndNoneClears) {
    int locationId = 101;
    TReportTagSelectorDlg dialog(nullptr, db, &locationId, QStringLiteral("TAGID<>1004"), nullptr, &parameters, true);
    QStringList offered;
    PickTag(1003, &offered);
    dialog.tagColPropertiesButtonClick(1);
    EXPECT_FALSE(offered.contains("None"));
    EXPECT_FALSE(offered.contains("Flow"));
    EXPECT_EQ(dialog.LinkEdit(1)->text(), "1003");
    EXPECT_EQ(dialog.tagsGrid->topLevelItem(1)->text(2), "Digital");
    PickTag(1005);
    dialog.tagColPropertiesButtonClick(2);
    EXPECT_EQ(dialog.LinkEdit(2)->text(), "T1005");
    offered.clear();
    PickTag(0, &offered);
    dialog.tagColPropertiesButtonClick(2);
    // Using value(0) gives an empty string for an empty list, so a picker that offered nothing
    // fails the check instead of crashing.
    EXPECT_EQ(offered.value(0), "None");
    EXPECT_EQ(dialog.LinkEdit(2)->text(), "");
    EXPECT_EQ(dialog.tagsGrid->topLevelItem(2)->text(2), "");
    // A cancelled pick keeps the cells.
    dialog.tagColPropertiesButtonClick(1);
    // No pick was scripted for the click above, so the id from the first pick has to survive.
    EXPECT_EQ(dialog.LinkEdit(1)->text(), "1003");
    dialog.OkBtnClick();
    EXPECT_EQ(Values(), (QStringList{"T1001", "1.5", "1003", "", ""}));
}

TEST_P(ReportTagSelectorTest, WithoutTagParametersOkClosesAtOnce) {
    // SPEED is required and empty, yet OK accepts, since only parameters with a row are checked.
    QList<TReportParameter*> none = {parameters[1], parameters[3]};
    int locationId = 101;
    TReportTagSelectorDlg dialog(nullptr, db, &locationId, QString(), nullptr, &none, false);
    EXPECT_EQ(dialog.tagsGrid->topLevelItemCount(), 0);
    dialog.OkBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Values(), (QStringList{"T1001", "1.5", "1002", "", ""}));
}

TEST_P(ReportTagSelectorTest, OtherLibrariesOpenItByNameWithTheirCaption) {
    TDialogRequest request;
    request.database = db;
    request.locationId = 103;
    request.parameters = &parameters;
    request.caption = QStringLiteral("Link calculation parameters to tags");
    QString title;
    // Runs while Show has the dialog open, so the title is copied out here for the check
    // afterwards. The cast to a reference throws if the name opened another dialog class.
    ui.dialogs.push_back([&](QDialog& shown) {
        title = shown.windowTitle();
        auto& dialog = dynamic_cast<TReportTagSelectorDlg&>(shown);
        dialog.LinkEdit(0)->setText(QStringLiteral("T1009"));
        dialog.OkBtnClick();
        return dialog.result();
    });
    EXPECT_EQ(DesktopDialogs().Show(QStringLiteral("TReportTagSelectorDlg"), request), QDialog::Accepted);
    EXPECT_EQ(title, "Link calculation parameters to tags");
    EXPECT_EQ(parameters[0]->Value, "T1009");
}

// The calculation's parameter names show whole in the grid at its opening size.
TEST_P(ReportTagSelectorTest, ParameterNamesShowWhole) {
    // Kept in owned only for its lifetime; the fixture's own parameters list stays at five.
    owned.push_back(std::make_unique<TReportParameter>(QStringLiteral("Tag to copy from"), TReportParameter::ptInteger,
                                                       QString(), QString(), true));
    QList<TReportParameter*> calculation = {owned.back().get(), parameters[0]};
    int locationId = 101;
    TReportTagSelectorDlg dialog(nullptr, db, &locationId, QString(), nullptr, &calculation, false);
    dialog.setWindowTitle(QStringLiteral("Link calculation parameters to tags"));
    // Column widths are read below, so the layout has to be finished first.
    qorv::testing::ShowAndSettle(dialog, 100);
    // Saving an image does not create missing folders.
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/link_calculation_parameters.png"));
    ASSERT_EQ(dialog.tagsGrid->topLevelItem(0)->text(0), "Tag to copy from");
    QStyleOptionViewItem option;
    // Takes over the grid's font and style, so that the hint measures the name as the grid draws
    // it.
    option.initFrom(dialog.tagsGrid);
    const QModelIndex name = dialog.tagsGrid->model()->index(0, 0);
    EXPECT_GE(dialog.tagsGrid->columnWidth(0), dialog.tagsGrid->itemDelegate()->sizeHint(option, name).width());
}

// A TEST_P body runs only once its suite is instantiated.
QORV_INSTANTIATE_DATABASE_TEST(ReportTagSelectorTest);

}  // namespace
