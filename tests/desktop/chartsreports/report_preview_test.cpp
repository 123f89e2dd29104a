// The report editor's previews: the report XML of the definition as shown, the report
// made from it with chart pictures and packaging, and the dialog's pages showing both.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QWindow>

#include "datastore/common/date_time.h"
#include "desktop/chartsreports/reports/report_definition_draft.h"
#include "desktop/chartsreports/reports/report_preview.h"
#include "desktop/chartsreports/reports/report_prop_dlg.h"
#include "desktop/pages/view/page_view.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"
#include "platform/paths.h"
#include "reportengine/charts/chart_template.h"
#include "reportengine/package/content_extension.h"
#include "tests/desktop/chartsreports/chartsreports_test.h"
#include "tests/desktop/chartsreports/report_zip_files.h"
#include "tests/desktop/content_rows.h"
#include "tests/desktop/support/desktop_fixture.h"

namespace {

using namespace qorv::testing;

// A file that is missing or cannot be opened gives the same empty result as an empty file, so
// callers compare with content they expect.
QByteArray PreviewFileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The body lands inside an XML document and must be well formed, with ampersands written as
// entities. The template matches the report element, so "@name" in a body is the report's name.
// Both texts are filled in by one arg call, so a percent marker inside the first is left alone.
QString PreviewStylesheet(const QString& outputAttributes, const QString& body) {
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                          "<xsl:output %1/>\n<xsl:template match=\"/report\">%2</xsl:template>\n</xsl:stylesheet>")
        .arg(outputAttributes, body);
}

// Four pictures: the second and the fourth (behind a path) are charts.
const char* const kPreviewPictures =
    "<html><body><h1><xsl:value-of select=\"@name\"/></h1><img src=\"logo.png\"/>"
    "<img src=\"chart.jpg?chartid=7\" width=\"200\" height=\"100\"/><img src=\"other.gif\"/>"
    "<img src=\"img/chart.jpg?chartid=7&amp;x=1\" width=\"120\" height=\"90\"/></body></html>";

// Holds an unsaved HTML draft with one query, plus a stored chart 7 that the pictures refer to.
// Tests change the draft and run it through Preview; all work files share one prefix in a
// temporary folder.
class ReportPreviewTest : public ChartsReportsTest {
protected:
    void SetUp() override {
        ChartsReportsTest::SetUp();
        // A chart that keeps its saved points: drawn without queries.
        TChartTemplate chart;
        TChartSeries series;
        // The three points are saved with the chart, so a picture can be drawn whatever values the
        // database holds.
        series.Points = {{0, 1.5}, {1, 3.5}, {2, 2.5}};
        chart.Series = {series};
        AddChartRow(db, 7, 101, 7, "seven", SaveChartTemplate(chart));
        // This is the beginning of a file name and not a folder: the first report becomes
        // "qorvLumetraxrep1" plus its extension.
        prefix = work.path() + QStringLiteral("/qorvLumetrax");
        day = FixtureValuesDay(db);
        draft.LocationId = 101;
        draft.LocationName = QStringLiteral("PLANT NORTH");
        draft.ContentType = QStringLiteral("text/html");
        draft.Queries.append({QStringLiteral("tags"), QStringLiteral("SELECT TAGCODE FROM TAGS WHERE LOCID=:locationID"),
                              60, 0, 0});
    }
    // Covers one day, the one with the fixture's values. The prefix must be the one given to
    // TReportPreview, so that pictures, XML and report end up side by side.
    TReportRenderContext Context() const {
        return ReportPreviewContext(db, 101, day, day + 1, 0, 0, QStringLiteral("PLANT NORTH"), QStringLiteral("Plants"),
                                    prefix);
    }
    // Writes the XML and the preview; the preview's result.
    TReportPreview::TResult Preview(TReportPreview& preview) {
        // The order matters: the preview is made from the XML file that the first call writes. A
        // package that cannot be packed does not make the second call fail; it is told in the
        // result's PackError.
        QString error;
        TReportPreview::TResult result;
        EXPECT_TRUE(preview.BuildReportXml(Context(), draft, error)) << error.toStdString();
        EXPECT_TRUE(preview.BuildReportPreview(Context(), draft, result, error)) << error.toStdString();
        return result;
    }

    // Takes the remaining work files with it when the fixture is destroyed.
    QTemporaryDir work;
    QString prefix;
    TDateTime day = 0;
    TReportDefinitionDraft draft;
};

TEST_P(ReportPreviewTest, ChartPicturesAreDrawnAtTheirSizeAndNamedInTheReport) {
    draft.Stylesheet = PreviewStylesheet(QStringLiteral("method=\"html\""), QLatin1String(kPreviewPictures));
    TReportPreview preview(prefix);
    const TReportPreview::TResult result = Preview(preview);
    EXPECT_EQ(result.File, prefix + "rep1" + ContentTypeExtension(db, "text/html"));
    const QString report = QString::fromUtf8(PreviewFileBytes(result.File));
    // The number in a picture's name is its place among all images of the page, counted from 1.
    // The logo is 1 and the gif is 3, so the two charts get 2 and 4.
    for (const int n : {2, 4}) {
        // The 0 is the report id of a draft that has not been stored yet.
        const QString picture = prefix + QStringLiteral("Chart_0_%1.jpg").arg(n);
        EXPECT_TRUE(report.contains(picture)) << n;
        // The size comes from the width and height attributes of each image, so one chart is drawn
        // twice at different sizes.
        EXPECT_EQ(QImage(picture).size(), n == 2 ? QSize(200, 100) : QSize(120, 90));
    }
    for (const int n : {1, 3}) {
        // Ordinary images leave a gap in the numbering and no file.
        EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("Chart_0_%1.jpg").arg(n)));
    }
    EXPECT_TRUE(report.contains("logo.png") && report.contains("other.gif"));
    // Every chart address has to be replaced, including the one behind a path, since a page opened
    // from disk has nothing to answer such a request.
    EXPECT_FALSE(report.contains("chart.jpg?"));
    // SetUp gives the draft no name, so this is the name a new draft starts with.
    EXPECT_TRUE(report.contains("New report"));
    // A stored report names its pictures by its id.
    draft.ReportId = 5;
    Preview(preview);
    EXPECT_TRUE(QFile::exists(prefix + "Chart_5_2.jpg"));
}

// A content type left empty is taken from the media-type of xsl:output. Charts are drawn for
// text/html, whether it was given or derived, and not for the two text types.
TEST_P(ReportPreviewTest, ContentTypesPickTheFileAndThePictureStep) {
    const struct {
        const char* trace;
        const char* contentType;
        const char* output;
        const char* expectedType;
        bool pictures;
    } cases[] = {
        {"csv draws nothing", "text/csv", "method=\"text\"", "text/csv", false},
        {"empty type from xsl:output", "", "method=\"html\" media-type=\"text/html\"", "text/html", true},
        {"empty type, plain text", "", "method=\"text\" media-type=\"text/plain\"", "text/plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        // All cases use the same prefix, so the picture drawn by the HTML case would otherwise
        // still be there for the plain text case.
        QFile::remove(prefix + "Chart_0_2.jpg");
        draft.ContentType = QLatin1String(c.contentType);
        // The body with its images is the same in all cases, which leaves the content type as the
        // only reason for drawing or not drawing.
        draft.Stylesheet = PreviewStylesheet(QLatin1String(c.output), QLatin1String(kPreviewPictures));
        // A new object starts counting again, so each case writes its report to rep1.
        TReportPreview preview(prefix);
        const TReportPreview::TResult result = Preview(preview);
        EXPECT_EQ(result.ContentType, c.expectedType);
        EXPECT_EQ(result.File, prefix + "rep1" + ContentTypeExtension(db, QLatin1String(c.expectedType)));
        EXPECT_EQ(QFile::exists(prefix + "Chart_0_2.jpg"), c.pictures);
    }
}

// Two names taken in turn mean that a new preview never writes over the one made just before it,
// while the number of files stays bounded. The third run is back at rep1.
TEST_P(ReportPreviewTest, PreviewsAlternateBetweenTwoFilesAndEndWithTheirWorkFiles) {
    draft.Stylesheet = PreviewStylesheet(QStringLiteral("method=\"html\""), QStringLiteral("<p>x</p>"));
    TReportPreview preview(prefix);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << QFileInfo(Preview(preview).File).completeBaseName();
    }
    EXPECT_EQ(files, (QStringList{"qorvLumetraxrep1", "qorvLumetraxrep2", "qorvLumetraxrep1"}));
    EXPECT_TRUE(PreviewFileBytes(preview.XmlFile()).contains("<dataset name=\"tags\">"));
    preview.RemoveWorkFiles();
    // The pattern covers everything under the prefix, the XML file as well as both reports.
    EXPECT_TRUE(QDir(work.path()).entryList({"qorvLumetrax*"}, QDir::Files).isEmpty());
}

TEST_P(ReportPreviewTest, PackagesHoldTheReportBesideTheTemplatesMembers) {
    // Without the XML declaration the packed member consists of the report alone and can be
    // compared with a fixed text.
    draft.Stylesheet = PreviewStylesheet(QStringLiteral("method=\"xml\" omit-xml-declaration=\"yes\""), QStringLiteral("<sheet><xsl:value-of select=\"@name\"/></sheet>"));
    draft.ContentType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    draft.Packaged = true;
    draft.PackageMember = QStringLiteral("xl/worksheets/sheet1.xml");
    // The template already has a member under the report's name. Its old content must be replaced,
    // and the other two members must come through unchanged.
    const QByteArray xlsx = ZipWithMembers(
        {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", "<old/>"}});
    ASSERT_FALSE(xlsx.isEmpty());
    const QByteArray report = "<sheet>New report</sheet>";
    const struct {
        const char* trace;
        QByteArray packageTemplate;
        QMap<QString, QByteArray> entries;  // empty: the packing fails
    } cases[] = {
        {"no template", QByteArray(), {{"xl/worksheets/sheet1.xml", report}}},
        {"xlsx template",
         xlsx,
         {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", report}}},
        {"template that is no zip", QByteArray("not a zip"), {}},
    };
    TReportPreview preview(prefix);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        draft.PackageTemplate = c.packageTemplate;
        // The next name is noted before the run and compared afterwards, which shows that the turn
        // moved on even when packing failed.
        const QString before = preview.NextPreviewStem();
        const TReportPreview::TResult result = Preview(preview);
        EXPECT_EQ(result.PackError.isEmpty(), !c.entries.isEmpty()) << result.PackError.toStdString();
        EXPECT_NE(preview.NextPreviewStem(), before);  // a failed packing still counts as a preview
        if (!c.entries.isEmpty()) {
            QMap<QString, QByteArray> entries = ZipEntriesOf(result.File);
            // The transformation may end its output with a line break, which does not matter here.
            entries["xl/worksheets/sheet1.xml"] = entries["xl/worksheets/sheet1.xml"].trimmed();
            // Comparing the whole map also catches members that are missing or too many: without a
            // template the package holds the report and nothing else.
            EXPECT_EQ(entries, c.entries);
        }
    }
}

// Queries typed into the editor cannot change the database while it previews them.
TEST_P(ReportPreviewTest, PreviewQueriesRunReadOnly) {
    const int tags = Count("SELECT COUNT(*) FROM TAGS");
    // The first text writes openly, the second hides the write behind a harmless query. Both must
    // be refused with an error.
    for (const char* sql : {"UPDATE TAGS SET TAGNAME='changed'", "SELECT 1 AS A; DELETE FROM TAGS"}) {
        SCOPED_TRACE(sql);
        // Replaces the query from SetUp, so the error can only come from the writing one.
        draft.Queries = {{QStringLiteral("writer"), QLatin1String(sql), 60, 0, 0}};
        TReportPreview preview(prefix);
        QString error;
        EXPECT_FALSE(preview.BuildReportXml(Context(), draft, error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The total would show the DELETE and the name count below the UPDATE, so each of the two
    // statements has a check that notices it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS"), tags);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TAGS WHERE TAGNAME='changed'"), 0);
}

// The dialog's pages: a failing pack is shown and the preview goes on.
TEST_P(ReportPreviewTest, TheDialogShowsAPackFailureAndBothPreviews) {
    // The last two values are the package member and a template that is no zip archive, so the
    // transformation works and just the packing fails.
    AddReportRow(db, 900, 101, 900, "packed", "text/xml", "", "sheet.xml", "not a zip");
    int reportId = 900;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), false);
    // Turning to the preview page is what makes the dialog build the report; no button is pressed.
    dialog.ReportControl->setCurrentWidget(dialog.HtmlBrowser->parentWidget());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Failed to pack report! (")) << ui.messages[0].toStdString();
    // The name stays set although packing failed, because the attempt counts as a preview.
    EXPECT_TRUE(dialog.LastPreviewFile().contains("qorvLumetraxrep1"));
    EXPECT_EQ(dialog.HtmlBrowser->ShownFile(), QString());  // a notice, not the last page
    dialog.ReportControl->setCurrentWidget(dialog.XmlBrowser->parentWidget());
    EXPECT_TRUE(dialog.XmlBrowser->ShownFile().endsWith("qorvLumetraxdat_.xml"));
}

// A query that fails: the report XML's failure is said once, and neither the report
// preview nor a refresh adds a box about the XML file it could not write.
TEST_P(ReportPreviewTest, AFailedXmlBuildIsReportedInOneBox) {
    AddReportRow(db, 903, 101, 903, "failing", "text/html", "");
    AddReportQuery(db, 903, "broken", "SELECT X FROM NO_SUCH_TABLE");
    int reportId = 903;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), false);
    // The message is already there once the dialog is built, before any page is turned: the XML is
    // written on opening.
    EXPECT_EQ(ui.messages.size(), 1) << ui.messages.join("; ").toStdString();
    ui.messages.clear();
    dialog.ReportControl->setCurrentWidget(dialog.HtmlBrowser->parentWidget());
    // With no XML there is nothing to transform, and the page must not complain about that a
    // second time.
    EXPECT_EQ(ui.messages, QStringList()) << ui.messages.join("; ").toStdString();
    dialog.RefreshBtnClick();
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join("; ").toStdString();
    // Refresh tries the query again and may report it again, but the text must be about the query
    // and not about the file that was never written.
    EXPECT_FALSE(ui.messages[0].contains("dat_.xml")) << ui.messages[0].toStdString();
}

// Clone, Change and Delete follow the selection of their list: with nothing selected
// there is nothing to act on.
TEST_P(ReportPreviewTest, QueryAndParameterButtonsFollowTheSelection) {
    AddReportRow(db, 904, 101, 904, "buttons", "text/xml", "");
    AddReportQuery(db, 904, "first", "SELECT 1 AS A");
    AddReportQuery(db, 904, "second", "SELECT 2 AS A");
    AddDefinitionParameter(db, "reportparams", "REPORTID", 904, "LIMIT", 0, "5");
    int reportId = 904;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), false);
    // Returns the states as one list, so a failure prints all the buttons together.
    const auto enabled = [](std::initializer_list<QPushButton*> buttons) {
        QList<bool> states;
        for (QPushButton* button : buttons) states.append(button->isEnabled());
        return states;
    };
    // Row -1 takes the selection away; the list itself still has both queries.
    dialog.qryBox->setCurrentRow(-1);
    EXPECT_EQ(enabled({dialog.qryCloneBtn, dialog.qryChangeBtn, dialog.qryDelBtn}), QList<bool>({false, false, false}));
    dialog.qryBox->setCurrentRow(1);
    EXPECT_EQ(enabled({dialog.qryCloneBtn, dialog.qryChangeBtn, dialog.qryDelBtn}), QList<bool>({true, true, true}));
    dialog.qryDelBtnClick();
    // One query is left after the delete, but none is selected, so the buttons must not act on the
    // neighbour.
    EXPECT_EQ(enabled({dialog.qryCloneBtn, dialog.qryChangeBtn, dialog.qryDelBtn}), QList<bool>({false, false, false}));
    dialog.prmGrid->setCurrentItem(nullptr);
    EXPECT_EQ(enabled({dialog.ParChangeBtn, dialog.ParDelBtn}), QList<bool>({false, false}));
    dialog.prmGrid->setCurrentItem(dialog.prmGrid->topLevelItem(0));
    EXPECT_EQ(enabled({dialog.ParChangeBtn, dialog.ParDelBtn}), QList<bool>({true, true}));
    // Adding needs no selection, so this button stays enabled.
    EXPECT_TRUE(dialog.ParAddBtn->isEnabled());
}

// The input controls of a page shown: each as high as it needs, none over another.
// A page may scroll; a control cut or drawn over is a failure.
QStringList CutOrOverlappingControls(QWidget* page) {
    QList<QWidget*> controls;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLabel*>(child) || qobject_cast<QLineEdit*>(child) ||
                             qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QComboBox*>(child) ||
                             qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractItemView*>(child);
        // Parts of compound controls (a combo box's line edit) are checked with their owner.
        const bool part = qobject_cast<QComboBox*>(child->parentWidget()) ||
                          qobject_cast<QAbstractSpinBox*>(child->parentWidget()) ||
                          qobject_cast<QAbstractItemView*>(child->parentWidget()) ||
                          (child->parentWidget() && qobject_cast<QAbstractItemView*>(child->parentWidget()->parentWidget()));
        // Controls hidden by the present settings are left out; they may keep a stale geometry
        // that would be reported for no reason.
        if (control && !part && child->isVisibleTo(page)) {
            controls.append(child);
        }
    }
    QStringList faults;
    // Describes a control by its class and its text; fields without a text of their own are given
    // by object name.
    const auto name = [](QWidget* w) {
        const auto* label = qobject_cast<QLabel*>(w);
        const auto* button = qobject_cast<QAbstractButton*>(w);
        return QString::fromLatin1(w->metaObject()->className()) + " '" +
               (label ? label->text() : button ? button->text() : w->objectName()) + "'";
    };
    for (QWidget* control : controls) {
        // A widget without a size hint reports a height of -1 and so is never counted as cut.
        if (control->height() < control->minimumSizeHint().height()) {
            faults << name(control) + QStringLiteral(" cut to %1 of %2 px")
                                          .arg(control->height())
                                          .arg(control->minimumSizeHint().height());
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        // Controls sit in different containers, so their places are converted to the page's
        // coordinates before they are compared.
        const QRect a(controls[i]->mapTo(page, QPoint(0, 0)), controls[i]->size());
        // Starting at i + 1 looks at each pair once: three controls give 0-1, 0-2 and 1-2.
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls[j]->mapTo(page, QPoint(0, 0)), controls[j]->size());
            // Controls that merely touch do not intersect: one 10 pixels wide at 0 ends at 9, and
            // its neighbour starts at 10. A control inside another one lies over it by design and
            // is skipped.
            if (a.intersects(b) && !controls[i]->isAncestorOf(controls[j]) && !controls[j]->isAncestorOf(controls[i])) {
                faults << name(controls[i]) + " over " + name(controls[j]);
            }
        }
    }
    return faults;
}

// At its opening size and at its minimum, with the schedule ticked, every page of the
// dialog shows its fields whole (scrolling where the dialog is smaller than the page),
// its labels whole, every display choice without scrolling and the instrument sizes
// with their labels.
TEST_P(ReportPreviewTest, TheDialogAtItsOpeningAndMinimumSizesCutsNothing) {
    AddReportRow(db, 905, 101, 905, "small", "text/xml", "");
    int reportId = 905;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), true);
    // Ticking the schedule brings its fields into play, so they are measured too.
    dialog.ScheduleCB->setChecked(true);
    // Its own opening size, the one seen on an operator's screen, and the minimum.
    for (const QSize size : {dialog.sizeHint(), QSize(706, 666), dialog.minimumSize()}) {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        // Sizes are only final once the dialog has been shown and laid out at the new size.
        qorv::testing::ShowAndSettle(dialog, 100);
        for (int page = 0; page < dialog.ReportControl->count(); ++page) {
            const QString tab = dialog.ReportControl->tabText(page);
            SCOPED_TRACE(tab.toStdString());
            dialog.ReportControl->setCurrentIndex(page);
            // Qt posts layout changes as events. Delivering them now keeps the check from
            // measuring the geometry of before the page was turned.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            EXPECT_EQ(CutOrOverlappingControls(dialog.ReportControl->currentWidget()), QStringList());
            if (tab == "Parameters" || tab == "Schedule") {
                // The pictures are for people to look at, and no check depends on them. The size
                // in the name keeps the three rounds apart.
                QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
                dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/report_properties_%1_%2x%3.png")
                                       .arg(tab.toLower())
                                       .arg(dialog.width())
                                       .arg(dialog.height()));
            }
        }
        // Labels on a page behind another tab are not visible, so the first page has to be in
        // front for the check below.
        dialog.ReportControl->setCurrentIndex(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QLatin1String("Content type")) {
                EXPECT_GE(label->width(), label->sizeHint().width());
            }
        }
        // A scroll bar with a maximum of 0 has nowhere to go, so all choices fit into the box.
        EXPECT_EQ(dialog.DispBox->verticalScrollBar()->maximum(), 0);
    }
    QStringList instrumentLabels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // The labels are recognised by the field they belong to, which also proves that the
        // buddies are set.
        if (label->buddy() == dialog.widthSpin || label->buddy() == dialog.heightSpin ||
            label->buddy() == dialog.refreshSpin) {
            instrumentLabels << label->text();
        }
    }
    EXPECT_EQ(instrumentLabels, QStringList({"Width", "Height", "Refresh"}));
}

// "Import ..." of an Office Open XML file makes it the package template and previews the
// report packed into a copy of it; a file that is no zip is refused and changes nothing.
TEST_P(ReportPreviewTest, ImportingAnXlsxPacksThePreviewAndATextFileIsRefused) {
    AddReportRow(db, 901, 101, 901, "sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                 "method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/report\"><sheet><xsl:value-of "
                 "select=\"@name\"/></sheet></xsl:template></xsl:stylesheet>",
                 "xl/worksheets/sheet1.xml");
    const QString xlsx = work.path() + "/book.xlsx";
    const QString text = work.path() + "/notes.jrd";
    {
        // Both files live in this block, so they are closed and fully written before the dialog
        // reads them.
        QFile file(xlsx);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ZipWithMembers({{"[Content_Types].xml", "<Types/>"}, {"xl/worksheets/sheet1.xml", "<old/>"}}));
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // The name and the text resemble a report definition; what gets the file refused is that
        // it is no archive.
        notes.write("[SETTINGS]\ntype=report\nname=not a zip\n");
    }
    int reportId = 901;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), false);
    // The two imports below take one name each, the workbook first and the text file second.
    ui.fileNames = {xlsx, text};
    dialog.ImportBtnClick();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join("; ").toStdString();
    // The workbook becomes the template and brings no definition, so the name stays as it was.
    EXPECT_EQ(dialog.nameEdit->text(), "sheet");
    EXPECT_TRUE(dialog.PackageBox->isChecked());
    // The import itself turns to the preview page, which in turn builds the package opened below.
    EXPECT_EQ(dialog.ReportControl->currentWidget(), dialog.HtmlBrowser->parentWidget());
    // The package is no page: the browser says where it went instead of keeping the last page.
    const QString shown = dialog.LastPreviewFile();
    EXPECT_TRUE(shown.endsWith(".xlsx")) << shown.toStdString();
    EXPECT_EQ(dialog.HtmlBrowser->ShownFile(), QString());
    const QMap<QString, QByteArray> entries = ZipEntriesOf(shown);
    EXPECT_EQ(entries.value("[Content_Types].xml"), "<Types/>");
    // The report's name is "sheet", so the stylesheet yields this text in place of the template's
    // old member, while the other member is copied.
    EXPECT_EQ(entries.value("xl/worksheets/sheet1.xml").trimmed(), "<sheet>sheet</sheet>");

    dialog.ImportBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Failed to import report definition!\nException: "));
    // The refused import leaves the definition from the first import in place.
    EXPECT_EQ(dialog.nameEdit->text(), "sheet");
    EXPECT_EQ(dialog.LastPreviewFile(), QString());  // the last preview is not shown as this one
}

// An import whose stylesheet does not parse shows the failure in the preview in place of
// the report shown before, and OK refuses the stylesheet naming its line; a refused
// archive clears the preview too. The window stays where it was through imports and
// their message boxes, and the Type field's mark goes once a type is chosen.
TEST_P(ReportPreviewTest, AFailedImportShowsInThePreviewAndOkRefusesAStylesheetThatDoesNotParse) {
    const QString good = PreviewStylesheet("method=\"html\"", "<html><body><h1>good</h1></body></html>");
    AddReportRow(db, 906, 101, 906, "imports", "text/html", good.toUtf8());
    int reportId = 906;
    TReportPropDlg dialog(nullptr, db, nullptr, &reportId, 101, day, day + 1, 0, 0, QStringLiteral("Plants"), false);
    dialog.resize(800, 600);
    // Placed by the dialog itself (centred), as the program opens it.
    qorv::testing::ShowAndSettle(dialog, 100);
    // Place and native window are kept for comparison after each import. The pointer turns null if
    // Qt destroys the window, so a window made anew would be noticed.
    const QPoint place = dialog.pos();
    const QPointer<QWindow> window = dialog.windowHandle();
    ASSERT_FALSE(window.isNull());
    dialog.ReportControl->setCurrentWidget(dialog.HtmlBrowser->parentWidget());
    ASSERT_FALSE(dialog.LastPreviewFile().isEmpty());

    // An archive of the same report whose stylesheet breaks at line 5.
    const QString broken = QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:template match=\"/report\">\n<html><body>\n<p>unclosed\n</body></html>\n</xsl:template>\n"
        "</xsl:stylesheet>");
    const QString archive = work.path() + "/broken.jrd";
    // The dialog writes the broken archive itself, which works because exporting does not ask
    // whether the stylesheet parses.
    dialog.XslMemo->setPlainText(broken);
    ui.fileNames = {archive};
    dialog.ExportBtnClick();
    ASSERT_TRUE(QFile::exists(archive));
    dialog.XslMemo->setPlainText(good);
    // A good report has to be on show before the import; otherwise an empty preview afterwards
    // would prove nothing.
    dialog.RefreshBtnClick();
    ASSERT_FALSE(dialog.LastPreviewFile().isEmpty());
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join("; ").toStdString();

    ui.fileNames = {archive};
    dialog.ImportBtnClick();
    // The broken text is taken over into the editor, so the user can correct it there.
    EXPECT_TRUE(dialog.XslMemo->toPlainText().contains("<p>unclosed"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(dialog.LastPreviewFile(), QString());
    // The browser loads its page asynchronously, so the text can be read only after loading has
    // ended.
    ASSERT_TRUE(dialog.HtmlBrowser->WaitUntilLoaded(30000));
    EXPECT_TRUE(dialog.HtmlBrowser->RunScript("document.body.textContent", 10000)
                    .toString()
                    .startsWith("The report cannot be previewed: "));
    qorv::testing::ShowAndSettle(dialog, 100);
    QDir().mkpath(QStringLiteral(QORV_SCREENSHOT_DIR));
    dialog.grab().save(QStringLiteral(QORV_SCREENSHOT_DIR "/report_properties_failed_import.png"));
    EXPECT_EQ(dialog.pos(), place);
    EXPECT_EQ(dialog.windowHandle(), window.data());

    ui.messages.clear();
    dialog.OkBtnClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("The XSLT does not parse at line 5: ")) << ui.messages[0].toStdString();
    EXPECT_EQ(dialog.ReportControl->currentWidget(), dialog.XslMemo);
    EXPECT_EQ(dialog.XslMemo->textCursor().blockNumber(), 4);
    // The refused OK must not have stored anything, so the row still holds the stylesheet it began
    // with.
    EXPECT_EQ(ValueOf(db, "SELECT REPORTFILE FROM reports WHERE REPORTID=906").toByteArray(), good.toUtf8());

    // A file that is no archive.
    dialog.ReportControl->setCurrentWidget(dialog.HtmlBrowser->parentWidget());
    dialog.XslMemo->setPlainText(good);
    // Brings back a valid preview, so the second failure is again seen to remove one.
    dialog.RefreshBtnClick();
    ASSERT_FALSE(dialog.LastPreviewFile().isEmpty());
    const QString text = work.path() + "/notes.jrd";
    {
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a zip\n");
    }
    ui.messages.clear();
    ui.fileNames = {text};
    dialog.ImportBtnClick();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(dialog.LastPreviewFile(), QString());
    ASSERT_TRUE(dialog.HtmlBrowser->WaitUntilLoaded(30000));
    // Here the archive itself could not be read, so the page carries the import's failure and not
    // the one about a report that cannot be previewed.
    EXPECT_TRUE(dialog.HtmlBrowser->RunScript("document.body.textContent", 10000)
                    .toString()
                    .startsWith("Failed to import report definition!"));
    EXPECT_EQ(dialog.pos(), place);
    EXPECT_EQ(dialog.windowHandle(), window.data());

    // The Type field's mark.
    ui.messages.clear();
    // OK with an empty type puts a style sheet on the field as its mark. Choosing a type must take
    // it off at once, without another press of OK.
    dialog.ContentTypeBox->setCurrentText(QString());
    dialog.OkBtnClick();
    EXPECT_FALSE(dialog.ContentTypeBox->styleSheet().isEmpty());
    dialog.ContentTypeBox->setCurrentText(QStringLiteral("text/html"));
    EXPECT_TRUE(dialog.ContentTypeBox->styleSheet().isEmpty());
}

// Runs every test of the fixture with the parameters the shared macro provides, as the names of
// the cases alone would start nothing.
QORV_INSTANTIATE_DATABASE_TEST(ReportPreviewTest);

}  // namespace
