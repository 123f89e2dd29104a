/*
 * Runs the window's Print, Save As and E-mail commands on pages filled by hand and checks the
 * files, captions and status texts that result. Nothing waits for a user: a print runner writes to
 * a PDF file, the scripted prompts supply file names, and a small shell script takes the place of
 * the mail program. The commands work on the active page, so Show comes before RunCommand. Pages
 * with nothing to output are expected to do nothing and stay quiet. The last test loads a page
 * into a real web engine view, because printing and saving there go through the browser.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineSeries>
#include <QPrinter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "desktop/content/charts/chart_views.h"
#include "desktop/desktop_components.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/output/page_output.h"
#include "desktop/output/print_runner.h"
#include "tests/desktop/support/scripted_ui.h"

// Print, Save As and E-mail of the window's pages, on a window whose pages are filled
// by hand: a chart view in the chart holders, files for the browsers' pages.
namespace {

// Prints into a PDF file without asking; remembers what was asked.
class TFilePrintRunner : public TPrintRunner {
public:
    // The object installs itself as the program's print runner and its destructor takes it out
    // again, so it must live as long as the commands that print, and two at the same time would
    // get in each other's way.
    explicit TFilePrintRunner(QString file) : file_(std::move(file)) { SetPrintRunner(this); }
    ~TFilePrintRunner() override { SetPrintRunner(nullptr); }
    // Paints at once instead of showing a window. The recorded title tells a preview apart from
    // the print dialog, which is noted under a fixed text in Ask.
    void Preview(QWidget*, const QString& title, const std::function<void(QPrinter&)>& paint) override {
        titles << title;
        QPrinter printer;
        ToFile(printer);
        paint(printer);
    }
    bool Ask(QWidget*, QPrinter& printer) override {
        titles << QStringLiteral("print dialog");
        ToFile(printer);
        return true;
    }
    QStringList titles;

private:
    // Output to a file needs no installed printer.
    void ToFile(QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file_);
    }
    QString file_;
};

// The holder owns the view, the view its chart and the chart its series, so nothing has to be
// deleted here. The points run 0, 7, 3, 10 and so on, a fixed zigzag.
QChartView* AddChart(QWidget* holder) {
    auto* chart = new QChart;
    auto* series = new QLineSeries;
    for (int i = 0; i < 20; ++i) series->append(i, (i * 7) % 11);
    chart->addSeries(series);
    chart->createDefaultAxes();
    auto* view = new QChartView(chart, holder);
    // A widget can have just one layout, so a new one is made if the holder has none.
    if (!holder->layout()) new QVBoxLayout(holder);
    holder->layout()->addWidget(view);
    return view;
}

// The Charts page's chart: a canvas laid out as a picture.
QWidget* AddShownChart(QWidget* holder) {
    TChartTemplate chart;
    TChartSeries series;
    for (int i = 0; i < 20; ++i) series.Points.append({double(i), double((i * 7) % 11)});
    chart.Series.append(series);
    QWidget* view = MakeChartViews(chart, holder);
    if (!holder->layout()) new QVBoxLayout(holder);
    holder->layout()->addWidget(view);
    return view;
}

bool IsPdf(const QString& file) {
    QFile pdf(file);
    // The size limit keeps a file that stops after its header from passing as a printed page.
    return pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-" && pdf.size() > 500;
}

// The scripted prompts, remembering the filter of each save dialog.
class TRecordingUi : public qorv::testing::TScriptedUi {
public:
    QString SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override {
        // Notes the filter and leaves the answer to the base class, which takes it from
        // `fileNames`.
        saveFilters << filter;
        return TScriptedUi::SaveFileName(parent, title, filter, suggested);
    }
    QStringList saveFilters;
};

class PageOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        RegisterDesktopComponents();
        // The closing slash is needed because file names are appended to WorkFolder() directly.
        SetWorkFolder(folder.filePath("work") + "/");
        QDir().mkpath(folder.filePath("work"));
        TMainFormOptions options;
        // A lock file in the test's own folder keeps this window apart from any other that is
        // running.
        options.lockFileName = folder.filePath("desktop.lock");
        form = std::make_unique<TVardelMainForm>(options);
        form->resize(1008, 700);
        form->show();
        output = form->findChild<TPageOutput*>();
        ASSERT_NE(output, nullptr);
        // Double quotes, apostrophes and a backslash are what a badly quoted command line would
        // break, and the e-mail test expects them back unchanged.
        form->TitleLabel->setText("Station \"North\" 1");
        form->locationPath = "Root\\Area 'B'";
    }
    void TearDown() override { form.reset(); }

    QString File(const QString& name, const QByteArray& content) {
        // The file is closed when the function returns, so the content is on disk by the time the
        // caller uses the path.
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    // Shows the page as it is once a location is open (no location would turn the Map
    // page back to Tags).
    void Show(TContentPage page) {
        // With the signals blocked, the page switch does not set off the window's own handling.
        // Processing the events afterwards lets the page be laid out before it is printed or
        // copied.
        const QSignalBlocker quiet(form->ContentPage);
        form->SetActivePage(page);
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    TRecordingUi ui;
    std::unique_ptr<TVardelMainForm> form;
    TPageOutput* output = nullptr;
};

TEST_F(PageOutputTest, ChartsPrintThroughThePreviewAndOtherPagesWithoutContentPrintNothing) {
    const QString pdf = folder.filePath("print.pdf");
    TFilePrintRunner printer(pdf);
    AddChart(form->PlayerSheet);
    bool chartShown = false;
    // The hook reads the variable by reference, so the test can switch the answer later. Both
    // charts exist from the start; in the first loop the Charts page prints nothing because of
    // this answer.
    form->hooks.ChartShown = [&] { return chartShown; };
    AddShownChart(form->ChartPanel);

    // Nothing on pages without something to print; Reports and Assets only with their
    // browser shown.
    for (TContentPage page : {TContentPage::Tags, TContentPage::Comments, TContentPage::Charts,
                              TContentPage::Reports, TContentPage::Assets}) {
        Show(page);
        form->RunCommand("printMenu");
    }
    EXPECT_TRUE(printer.titles.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));

    for (TContentPage page : {TContentPage::Player, TContentPage::Charts}) {
        chartShown = true;
        Show(page);
        form->RunCommand("printMenu");
        EXPECT_TRUE(IsPdf(pdf)) << int(page);
        // The file is removed so that the second page has to write its own.
        QFile::remove(pdf);
    }
    // Both charts went through the preview; the print dialog would have left its own text here.
    EXPECT_EQ(printer.titles, (QStringList{"Print Setup", "Print Setup"}));

    // A page whose browser is not there: the status line says so.
    Show(TContentPage::History);
    form->RunCommand("printMenu");
    EXPECT_EQ(form->StatusLabel->text(), "Print is not available on this page yet");
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(PageOutputTest, SaveAsWritesAChartAsJpegAndKeepsTheFolderForTheNextStart) {
    AddChart(form->PlayerSheet);
    Show(TContentPage::Player);
    QDir().mkpath(folder.filePath("pictures"));
    // The pictures folder differs from the work folder, so the remembered path must come from the
    // chosen file.
    ui.fileNames = {folder.filePath("pictures/chart.jpg")};
    form->RunCommand("saveAsMenu");

    QImageReader reader(folder.filePath("pictures/chart.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage picture = reader.read();
    EXPECT_FALSE(picture.isNull());
    // What is kept is the folder, without the file name.
    EXPECT_EQ(form->saveaspath, folder.filePath("pictures"));
    // Quality 100: the JPEG is far larger than at the encoder's default.
    QByteArray defaultQuality;
    {
        QBuffer buffer(&defaultQuality);
        buffer.open(QIODevice::WriteOnly);
        // Encodes the same picture once more at the default quality, to have a size to compare
        // with.
        picture.save(&buffer, "JPEG");
    }
    // Half as large again is enough to tell the two qualities apart without depending on exact
    // sizes.
    EXPECT_GT(QFileInfo(folder.filePath("pictures/chart.jpg")).size(), defaultQuality.size() * 3 / 2);

    // A cancelled dialog changes nothing.
    form->saveaspath = "/kept";
    // The single file name was used up above, so the prompt has none to give, which counts as
    // cancelled.
    form->RunCommand("saveAsMenu");
    EXPECT_EQ(form->saveaspath, "/kept");
}

TEST_F(PageOutputTest, AnAssetIsCopiedOverAnExistingFileUnderItsOwnFilter) {
    form->assetFiles[1] = File("qorvLumetraxassB.pdf", "%PDF-1.4 the asset");
    form->assetFileIndex = 1;
    // The target exists because QFile::copy alone would refuse to overwrite it. The old text is
    // longer than the asset, so a copy that did not shorten the file would leave its tail behind.
    const QString target = File("old.pdf", "an older file that is longer than the asset");
    Show(TContentPage::Assets);
    ui.fileNames = {target};
    form->RunCommand("saveAsMenu");
    EXPECT_EQ(ui.fileNames.size(), 1u);  // hidden browser: no dialog

    form->AssetBrowser->show();
    form->RunCommand("saveAsMenu");
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "%PDF-1.4 the asset");
    // The filter follows the asset's extension, and there is one entry because the first attempt
    // opened no dialog.
    EXPECT_EQ(ui.saveFilters, QStringList{"*.pdf (*.pdf)"});
}

TEST_F(PageOutputTest, TheMapSnapshotHasCaptionAndTimeOnTopThatVanishAfterwards) {
    // An even blue stands for the map, so a pixel that is not blue belongs to a label.
    QPalette blue = form->MapBrowser->palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 200));
    form->MapBrowser->setPalette(blue);
    form->MapBrowser->setAutoFillBackground(true);
    Show(TContentPage::Map);
    ui.fileNames = {folder.filePath("map")};  // the extension is added
    form->RunCommand("saveAsMenu");

    const QImage map(folder.filePath("map.jpg"));
    ASSERT_FALSE(map.isNull());
    QWidget* viewport = form->MapPanel->viewport();
    EXPECT_EQ(map.size(), viewport->size());
    // The caption and the time are labels placed on the viewport for the snapshot; one left behind
    // would cover the live map.
    EXPECT_TRUE(viewport->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

    // JPEG changes colours slightly, so a channel may be off by up to 39.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    const QColor tip = form->palette().color(QPalette::ToolTipBase);
    const int middle = map.width() / 2;
    EXPECT_TRUE(near(map.pixelColor(5, 12), QColor(0, 0, 200)));  // the map beside the labels
    EXPECT_TRUE(near(map.pixelColor(middle, 4), QColor(0, 0, 200)));  // above the caption
    // Searches a stretch of 200 pixels, since a letter may cover any single point of the label.
    const auto hasTipColour = [&](int y) {
        for (int x = middle - 100; x < middle + 100; ++x) {
            if (near(map.pixelColor(x, y), tip)) return true;
        }
        return false;
    };
    const int lineHeight = QFontMetrics(form->font()).height();
    EXPECT_TRUE(hasTipColour(11));                   // the caption
    // The label area begins near y 8. With a line height of 16, the time is probed at y 28 and the
    // map below both labels at y 52.
    EXPECT_TRUE(hasTipColour(8 + lineHeight + 4));   // the time below it
    // Caption and time stand directly on top of each other: the label area runs from
    // the caption's top past twice a line's height without a gap of map.
    bool gap = false;
    // Walks down the middle column; one blue pixel between the labels would mean the map shows
    // through.
    for (int y = 10; y < 8 + 2 * lineHeight; ++y) {
        gap = gap || near(map.pixelColor(middle, y), QColor(0, 0, 200));
    }
    EXPECT_FALSE(gap);
    EXPECT_TRUE(near(map.pixelColor(middle, 8 + 2 * lineHeight + 12), QColor(0, 0, 200)));  // below both
    QDir().mkpath(QORV_SCREENSHOT_DIR);
    map.save(QStringLiteral(QORV_SCREENSHOT_DIR "/map_snapshot.png"));
}

TEST_F(PageOutputTest, EmailHandsThePageFileToTheMailProgramWithTheCaptionWhole) {
    const QString log = folder.filePath("mail.log");
    // The script writes its arguments one after the other with a line of two dashes behind each,
    // so empty ones and ones with spaces can be told apart in the log.
    const QString program = File("SendMail", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> \"" +
                                                 log.toUtf8() + "\"; done\n");
    // A new file is not executable, and without this right the program could not be started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    output->mailProgram = program;
    form->recentPageFileA = File("qorvLumetraxrvA.htm", "<html></html>");
    Show(TContentPage::Recent);
    form->RunCommand("EmailMenu");

    QFile arguments(log);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QString caption = "Station \"North\" 1 (Root\\Area 'B')";
    // The program gets four arguments: an empty one, the caption twice and the page file. The last
    // empty piece is what follows the final separator.
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split("\n--\n"),
              (QStringList{"", caption, caption, form->recentPageFileA, ""}));
    arguments.close();
    // The script appends, so the log must go before the next round, and its absence then shows
    // that no mail was sent.
    QFile::remove(log);

    // Nothing to attach: no chart shown, a hidden browser, the Tags page.
    form->hooks.ChartShown = [] { return false; };
    for (TContentPage page : {TContentPage::Charts, TContentPage::Reports, TContentPage::Assets,
                              TContentPage::Tags}) {
        Show(page);
        form->RunCommand("EmailMenu");
    }
    EXPECT_FALSE(QFile::exists(log));

    // The map goes as a snapshot in the work folder.
    Show(TContentPage::Map);
    form->RunCommand("EmailMenu");
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // Piece 3 of the log is the attached file, here the snapshot and not a page file.
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split("\n--\n").value(3), WorkFolder() + "map.jpg");
    EXPECT_FALSE(QImage(WorkFolder() + "map.jpg").isNull());

    // A missing mail program: the status line, no wait.
    output->mailProgram = folder.filePath("missing/SendMail");
    Show(TContentPage::History);
    form->historyPageFileA = File("qorvLumetraxhisA.htm", "<html></html>");
    form->RunCommand("EmailMenu");
    // The failure is told in the status line, and the check below makes sure that no message box
    // asks to be closed.
    EXPECT_TRUE(form->StatusLabel->text().startsWith("The mail program")) << qPrintable(form->StatusLabel->text());
    EXPECT_TRUE(ui.messages.isEmpty());
}

}  // namespace

namespace {

TEST_F(PageOutputTest, BrowserPagesPrintAndSaveThroughTheBrowser) {
    // The engine cannot sandbox its renderer for root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString page = File("qorvLumetraxrvA.htm", "<html><body><h1>Recent values</h1><p>4.5 m</p></body></html>");
    // The view goes into the holder's layout, which is where the window looks for the page's
    // browser.
    auto* browser = new QWebEngineView(form->RecentBrowser);
    form->RecentBrowser->layout()->addWidget(browser);
    bool loaded = false;
    QObject::connect(browser, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    browser->load(QUrl::fromLocalFile(page));
    // Loading needs a running event loop, so events are processed here until the page reports back
    // or 60 seconds are over. The short sleep keeps the loop from using a whole processor.
    for (QDeadlineTimer deadline(60000); !loaded && !deadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    ASSERT_TRUE(loaded);
    Show(TContentPage::Recent);

    const QString pdf = folder.filePath("recent.pdf");
    TFilePrintRunner printer(pdf);
    form->RunCommand("printMenu");
    // A browser page asks for a printer through the dialog, where the charts go through the
    // preview.
    EXPECT_EQ(printer.titles, QStringList{"print dialog"});
    EXPECT_TRUE(IsPdf(pdf));
    // An empty status line means the print reported no failure.
    EXPECT_EQ(form->StatusLabel->text(), "");

    form->saveaspath = "/kept";
    // The chosen folder differs from `/kept`, so the check at the end would notice if it were
    // remembered.
    ui.fileNames = {folder.filePath("saved.htm")};
    form->RunCommand("saveAsMenu");
    QFile saved(folder.filePath("saved.htm"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Recent values"));
    EXPECT_EQ(form->saveaspath, "/kept");  // the browser's own save keeps it
}

}  // namespace
