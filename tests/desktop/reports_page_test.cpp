/*
 * Drives the Reports page of the desktop window against a test database. The tests insert report
 * rows, open the window as a chosen user and read the outcome from the grid, the file the page
 * shows, the error label and the recorded messages. The fixture's Open also sets `page`, which
 * belongs to the form it returns, so `page` may be used only while that form lives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "datastore/sql/connection.h"
#include "desktop/content/common/work_file_view.h"
#include "desktop/content/reports/reports_page.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "tests/desktop/content_page_test.h"

namespace {

using namespace qorv::testing;

// Puts the report's name in the heading and its location in a paragraph, so the output tells which
// report was rendered: report 4 gives the heading "report 4" above "Plant North".
const QByteArray kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
    "method=\"html\"/><xsl:template match=\"/\"><html><body><h1><xsl:value-of select=\"report/@name\"/></h1>"
    "<p><xsl:value-of select=\"report/location\"/></p></body></html></xsl:template></xsl:stylesheet>";

class ReportsPageTest : public ContentPageTest {
protected:
    // Hides the base Open and asks for the Reports page each time. A second call points `page` at
    // the new form's page.
    std::unique_ptr<TVardelMainForm> Open(const QString& user, const QString& password) {
        auto form = ContentPageTest::Open(user, password, TContentPage::Reports);
        page = form->findChild<TReportsPage*>();
        return form;
    }
    QList<int> Ids(TVardelMainForm& form) { return ContentPageTest::Ids(form.reportsGrid); }

    TReportsPage* page = nullptr;
};

TEST_P(ReportsPageTest, ReportsShownInTurnWriteTheBCAndAFiles) {
    for (int id = 1; id <= 4; ++id) {
        AddReportRow(db, id, 101, id, QStringLiteral("report %1").arg(id), "text/html", kStylesheet);
    }
    auto form = Open(fixture.administratorName, fixture.administratorPassword);
    ASSERT_EQ(Ids(*form), (QList<int>{1, 2, 3, 4}));
    // Opening the window already shows the first row, so report 1's file is taken without a Focus
    // and the loop starts at 2.
    QStringList shown{QFileInfo(page->ShownFile()).fileName()};
    for (int id = 2; id <= 4; ++id) {
        ContentPageTest::Focus(form->reportsGrid, id);
        shown << QFileInfo(page->ShownFile()).fileName();
    }
    // Three file names are used in turn, starting at B: reports 1 to 4 get B, C, A and B again.
    EXPECT_EQ(shown, (QStringList{"qorvLumetraxrepB.html", "qorvLumetraxrepC.html", "qorvLumetraxrepA.html",
                                  "qorvLumetraxrepB.html"}));
    EXPECT_FALSE(form->ReportPanel->isHidden());
    // Report 4 reuses the name report 1 had, so the content is read to prove that the file was
    // written anew.
    QFile file(page->ShownFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    EXPECT_TRUE(html.contains("<h1>report 4</h1>\n<p>Plant North</p>")) << html.toStdString();

    // A report whose data or stylesheet fails says why, with its name, in a box and in
    // the pane in place of the report.
    AddReportRow(db, 5, 101, 5, "broken data", "text/html", kStylesheet);
    // Report 5 has a good stylesheet and a query on a column that does not exist; report 6 is the
    // opposite, with a stylesheet that is not well-formed XML.
    AddReportQuery(db, 5, "bad", "SELECT NOSUCHCOLUMN FROM TAGS");
    AddReportRow(db, 6, 101, 6, "broken sheet", "text/html", "<xsl:stylesheet unclosed");
    // The window is already open, so the grid must be loaded again to get rows 5 and 6.
    form->hooks.LoadReports();
    auto* errorLabel = form->findChild<QLabel*>("ReportErrorLabel");
    ASSERT_NE(errorLabel, nullptr);
    for (int id : {5, 6}) {
        const QString name = id == 5 ? "broken data" : "broken sheet";
        ContentPageTest::Focus(form->reportsGrid, id);
        EXPECT_TRUE(form->ReportBrowser->isHidden());
        ASSERT_FALSE(ui.messages.isEmpty());
        EXPECT_TRUE(ui.messages.last().startsWith("The report " + name + " cannot be shown: "))
            << ui.messages.last().toStdString();
        EXPECT_FALSE(errorLabel->isHidden());
        EXPECT_EQ(errorLabel->text(), ui.messages.last());
    }

    form->resize(1000, 700);
    // Back to a report that renders, so that the picture does not show the error.
    ContentPageTest::Focus(form->reportsGrid, 4);
    form->show();
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/reports_page.png"));
}

TEST_P(ReportsPageTest, OnlyAdministratorsCloneAndEditReports) {
    AddReportRow(db, 7, 101, 7, "source", "text/html", kStylesheet);
    AddDefinitionParameter(db, "reportparams", "REPORTID", 7, "P", 3, "1");
    db->Execute("UPDATE LOCATIONUSERS SET ACCESSRIGHT=3 WHERE LOCID=101");  // a supervisor
    int opened = 0;
    // Stands in for the real dialog and records the report it was opened for; `opened` starts at
    // 0, which is no report's id here.
    DesktopDialogs().Register("TReportPropDlg", [&opened](TDialogRequest& request) {
        opened = *request.objectId;
        return 0;
    });
    {
        auto supervisor = Open(fixture.viewerName, fixture.viewerPassword);
        ASSERT_TRUE(supervisor->supervisorRight);
        supervisor->RunCommand("ReportCloneMenu");
        supervisor->RunCommand("ReportPropMenu");
        EXPECT_EQ(Ids(*supervisor), QList<int>{7});
        EXPECT_EQ(opened, 0);
    }
    auto form = Open(fixture.administratorName, fixture.administratorPassword);
    form->RunCommand("ReportPropMenu");
    EXPECT_EQ(opened, 7);
    form->RunCommand("ReportCloneMenu");
    // Comes before the ASSERT below, which leaves the test on failure: the handler holds a
    // reference to the local `opened`.
    DesktopDialogs().Unregister("TReportPropDlg");
    ASSERT_EQ(Ids(*form), (QList<int>{7, 8}));
    EXPECT_EQ(ValueOf(db, "SELECT LINKID FROM reports WHERE REPORTID=8").toInt(), 7);
    EXPECT_EQ(ValueOf(db, "SELECT PARVALUE FROM reportparams WHERE REPORTID=8").toString(), "1");
    // The clone shows the source's stylesheet through its link.
    EXPECT_TRUE(page->ShownFile().endsWith("repC.html")) << page->ShownFile().toStdString();
}

TEST_P(ReportsPageTest, AStoredQueryThatDeletesFailsWithTheDatabasesMessageAndEveryRowStays) {
    AddReportRow(db, 5, 101, 5, "deleting", "text/html", kStylesheet);
    AddReportQuery(db, 5, "rows", "DELETE FROM MEASUREMENTS");
    const int rows = ValueOf(db, "SELECT COUNT(*) FROM MEASUREMENTS").toInt();
    // With no rows to begin with, the equal count at the end would prove nothing.
    ASSERT_GT(rows, 0);
    auto viewer = Open(fixture.viewerName, fixture.viewerPassword);
    ASSERT_EQ(Ids(*viewer), QList<int>{5});
    const QLabel* error = viewer->findChild<QLabel*>("ReportErrorLabel");
    ASSERT_TRUE(error);
    // Each database words its refusal to write in its own way; the second text is SQLite's.
    EXPECT_TRUE(error->text().contains(IsPostgreSQL() ? "read-only transaction" : "readonly database"))
        << error->text().toStdString();
    EXPECT_EQ(ValueOf(db, "SELECT COUNT(*) FROM MEASUREMENTS").toInt(), rows);
}

// The page renders a report by its type's media type, parameters ignored, as the Map
// page does; a report of no type whose text is a page is rendered too.
TEST_P(ReportsPageTest, AReportIsRenderedByItsMediaTypeParametersIgnored) {
    // All three must end up as HTML: the first carries a parameter, the second also has mixed case
    // and spaces around the type, and the third has no type, so only its text can decide.
    const struct {
        int id;
        const char* type;
    } reports[] = {{21, "text/html; charset=utf-8"}, {22, " Text/HTML ;charset=\"utf-8\""}, {23, ""}};
    for (const auto& report : reports) {
        AddReportRow(db, report.id, 101, report.id, QStringLiteral("typed %1").arg(report.id), report.type,
                     kStylesheet);
    }
    auto form = Open(fixture.administratorName, fixture.administratorPassword);
    form->resize(1000, 700);
    form->show();
    for (const auto& report : reports) {
        SCOPED_TRACE(report.type);
        ContentPageTest::Focus(form->reportsGrid, report.id);
        EXPECT_EQ(QFileInfo(page->ShownFile()).suffix(), "html");
        TPageView& view = WorkFileView(form->ReportBrowser);
        // Loading is asynchronous; without the wait the scripts below could still read the page of
        // the report before.
        ASSERT_TRUE(view.WaitUntilLoaded(30000));
        EXPECT_EQ(view.RunScript("document.contentType", 10000).toString(), "text/html");
        EXPECT_EQ(view.RunScript("document.querySelector('h1') ? document.querySelector('h1').textContent : ''", 10000)
                      .toString(),
                  QStringLiteral("typed %1").arg(report.id));
    }
    ShowAndSettle(*form, 300);  // the engine paints the last page before the grab
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    form->grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/reports_page_typed_report.png"));
}

QORV_INSTANTIATE_DATABASE_TEST(ReportsPageTest);

}  // namespace
