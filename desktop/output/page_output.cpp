/*
 * Each command first looks at the window's active page and picks its source from that: a chart
 * widget, a web view, a file or the map panel. Printing goes through the current print runner,
 * saving through a file dialog and a writer function, and mailing through a file handed to an
 * external program. Print and mail hold the command until the work ends, though printing gives up
 * waiting after a time limit. Failures are written to the status label by Fail.
 */
#include "desktop/output/page_output.h"

#include <QChartView>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/mainwindow/startup/desktop_files.h"
#include "desktop/output/jpeg_picture.h"
#include "desktop/output/map_snapshot.h"
#include "desktop/output/print_runner.h"
#include "platform/paths.h"

namespace {

const QString kJpegFilter = QStringLiteral("JPEG Image Files (*.jpg)");
const QString kJpegExtension = QStringLiteral(".jpg");
// A print the browser has not finished by then is reported as failed.
constexpr int kPrintTimeoutMs = 120000;
constexpr int kMailStartTimeoutMs = 10000;

// The widget holding every chart view below `holder` (a chart may have several plots):
// the shown chart of the Charts page, or the views' nearest common holder.
QWidget* ChartWidgetIn(QWidget* holder) {
    // A widget with this object name wins; the search through the chart views is used only without
    // it.
    if (auto* shown = holder->findChild<QWidget*>(QStringLiteral("shownChart"))) {
        return shown;
    }
    const QList<QChartView*> views = holder->findChildren<QChartView*>();
    if (views.isEmpty()) {
        return nullptr;
    }
    QWidget* common = views.first();
    for (QChartView* view : views) {
        // Climbs from the first view until the widget contains the view at hand, and never above
        // `holder`. With two plots in one frame, the first plot does not contain the second, so
        // the climb stops at the frame. A single view is returned itself.
        while (common && common != holder && !common->isAncestorOf(view) && common != view) {
            common = common->parentWidget();
        }
    }
    return common;
}

// The widget drawn on the printer's page, scaled to fit and keeping its proportions.
void PaintWidget(QWidget* widget, QPrinter& printer) {
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // A widget without an area would make the divisions below divide by zero, so a fixed size
    // stands in.
    const QSize size = widget->size().isEmpty() ? QSize(800, 500) : widget->size();
    // The smaller ratio makes both sides fit: a page of 4000 x 6000 and a widget of 800 x 500 give
    // 5 and 12, so the chart is drawn at 5, as 4000 x 2500.
    const double scale = std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
    painter.scale(scale, scale);
    widget->render(&painter);
}

// Copies a file over `target` (written beside it and renamed into place), in pieces.
bool CopyReplacing(const QString& source, const QString& target) {
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return false;
    }
    while (!in.atEnd()) {
        // At most 1 MiB is held at a time. An empty piece before the end of the file means that
        // reading failed.
        const QByteArray piece = in.read(1 << 20);
        if (piece.isEmpty() || out.write(piece) != piece.size()) {
            // Drops the temporary file, so an existing target keeps its old content.
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

}  // namespace

TPageOutput::TPageOutput(TVardelMainForm& form)
    : QObject(&form), mailProgram(qorv::platform::ProgramFolder() + QStringLiteral("/SendMail")), form_(form) {}

void TPageOutput::Attach(TVardelMainForm& form) {
    // The window is the QObject parent and deletes the object, so the handlers can hold the plain
    // pointer.
    auto* output = new TPageOutput(form);
    form.SetCommandHandler(QStringLiteral("printMenu"), [output] { output->printMenuClick(); });
    form.SetCommandHandler(QStringLiteral("saveAsMenu"), [output] { output->saveAsBtnClick(); });
    form.SetCommandHandler(QStringLiteral("EmailMenu"), [output] { output->emailBtnClick(); });
}

void TPageOutput::Fail(const QString& text) {
    form_.StatusLabel->setText(text);
}

QWidget* TPageOutput::ShownChart() const {
    switch (form_.ActivePage()) {
        case TContentPage::Player:
            return ChartWidgetIn(form_.PlayerSheet);
        case TContentPage::Charts:
            // A hook that is not set does not block the chart. One that answers false means no
            // chart, even if the panel still holds a chart widget.
            if (form_.hooks.ChartShown && !form_.hooks.ChartShown()) {
                return nullptr;
            }
            return ChartWidgetIn(form_.ChartPanel);
        default:
            return nullptr;
    }
}

QWidget* TPageOutput::PageBrowserHolder() const {
    switch (form_.ActivePage()) {
        case TContentPage::Map:
            return form_.MapBrowser;
        case TContentPage::Recent:
            return form_.RecentBrowser;
        case TContentPage::History:
            return form_.HistoryBrowser;
        case TContentPage::Reports:
            return form_.ReportBrowser;
        case TContentPage::Assets:
            return form_.AssetBrowser;
        default:
            return nullptr;
    }
}

QWebEngineView* TPageOutput::ShownBrowser(QWidget* holder) const {
    // The search covers widgets below the holder, not the holder itself. A null result for a shown
    // holder therefore means that it has no web view.
    return holder && !holder->isHidden() ? holder->findChild<QWebEngineView*>() : nullptr;
}

void TPageOutput::SaveThroughDialog(const QString& title, const QString& filter, const QString& extension,
                                    const QString& what, const std::function<bool(const QString&)>& write) {
    // An empty name means the dialog was cancelled, which is no failure and leaves the remembered
    // folder alone.
    QString name = Prompt().SaveFileName(&form_, title, filter, form_.saveaspath);
    if (name.isEmpty()) {
        return;
    }
    // "trend" becomes "trend.jpg" when the extension is ".jpg"; a name that already has a suffix
    // stays as typed.
    if (QFileInfo(name).suffix().isEmpty()) {
        name += extension;
    }
    // Remembered before writing, so the next dialog starts in this folder even when the write
    // fails.
    form_.saveaspath = QFileInfo(name).absolutePath();
    if (!write(name)) {
        Fail(QStringLiteral("The %1 was not saved as %2").arg(what, name));
    }
}

void TPageOutput::printMenuClick() {
    const TContentPage page = form_.ActivePage();
    // The chart pages have no entry in PageBrowserHolder, so they are dealt with first. Without a
    // chart the command does nothing.
    if (page == TContentPage::Player || page == TContentPage::Charts) {
        if (QWidget* chart = ShownChart()) {
            PrintRunner().Preview(&form_, QStringLiteral("Print Setup"),
                                  [chart](QPrinter& printer) { PaintWidget(chart, printer); });
        }
        return;
    }
    QWidget* holder = PageBrowserHolder();
    // A hidden browser has nothing to print and is passed over silently; a shown one without a web
    // view gets a message below.
    if (!holder || holder->isHidden()) {
        return;
    }
    if (QWebEngineView* browser = ShownBrowser(holder)) {
        PrintBrowser(browser);
    } else {
        Fail(QStringLiteral("Print is not available on this page yet"));
    }
}

void TPageOutput::PrintBrowser(QWebEngineView* browser) {
    // The browser prints asynchronously: the printer lives until it reports the end,
    // even when that is after this command has stopped waiting.
    auto* job = new QObject(browser);
    auto* printer = new QPrinter(QPrinter::HighResolution);
    // The printer's life is tied to `job`. It is freed when the job is deleted after a cancelled
    // dialog, when printing ends, or when the browser, the job's parent, is destroyed.
    connect(job, &QObject::destroyed, [printer] { delete printer; });
    if (!PrintRunner().Ask(&form_, *printer)) {
        delete job;
        return;
    }
    QEventLoop loop;
    // Turns null when the loop is destroyed on return. A print that ends after the time limit then
    // skips the two local flags, which no longer exist, and only releases the job.
    QPointer<QEventLoop> waiting(&loop);
    bool printed = false;
    bool finished = false;
    connect(browser, &QWebEngineView::printFinished, job, [&printed, &finished, waiting, job](bool ok) {
        if (waiting) {
            printed = ok;
            finished = true;
            waiting->quit();
        }
        // Deferred, because the job is the context of the connection whose handler is still
        // running.
        job->deleteLater();
    });
    browser->print(printer);
    // The loop is the timer's context, so a timer left over after an early finish does not fire on
    // a destroyed loop.
    QTimer::singleShot(kPrintTimeoutMs, &loop, &QEventLoop::quit);
    // A quit sent before exec() has no effect. If the browser reported the end within print(),
    // starting the loop would wait out the whole time limit.
    if (!finished) {
        loop.exec();
    }
    // Covers both a print the browser reports as failed and one that has not ended in time.
    if (!printed) {
        Fail(QStringLiteral("The page was not printed"));
    }
}

void TPageOutput::saveAsBtnClick() {
    switch (form_.ActivePage()) {
        case TContentPage::Player:
        case TContentPage::Charts:
            if (QWidget* chart = ShownChart()) {
                SaveThroughDialog(QStringLiteral("Save Chart As..."), kJpegFilter, kJpegExtension,
                                  QStringLiteral("chart"), [chart](const QString& name) {
                                      return SaveWidgetAsJpeg(chart, name);
                                  });
            }
            return;
        case TContentPage::Assets: {
            if (form_.AssetBrowser->isHidden()) {
                return;
            }
            const QString shown = form_.assetFiles[form_.assetFileIndex];
            // The dialog offers just the asset's own type: for a file ending in "pdf" the filter
            // reads "*.pdf (*.pdf)".
            const QString extension = QLatin1Char('.') + QFileInfo(shown).suffix();
            SaveThroughDialog(QStringLiteral("Save As..."), QStringLiteral("*%1 (*%1)").arg(extension), extension,
                              QStringLiteral("asset"),
                              [shown](const QString& name) { return CopyReplacing(shown, name); });
            return;
        }
        case TContentPage::Map:
            SaveThroughDialog(QStringLiteral("Save As..."), kJpegFilter, kJpegExtension, QStringLiteral("map"),
                              [this](const QString& name) { return SaveMapSnapshot(form_, name); });
            return;
        case TContentPage::Recent:
        case TContentPage::History:
        case TContentPage::Reports: {
            QWidget* holder = PageBrowserHolder();
            if (holder->isHidden()) {
                return;
            }
            if (QWebEngineView* browser = ShownBrowser(holder)) {
                SaveBrowserPage(browser);
            } else {
                Fail(QStringLiteral("Save As is not available on this page yet"));
            }
            return;
        }
        default:
            return;
    }
}

void TPageOutput::SaveBrowserPage(QWebEngineView* browser) {
    const QString name = Prompt().SaveFileName(&form_, QStringLiteral("Save As..."),
                                               QStringLiteral("Web page (*.htm *.html)"), form_.saveaspath);
    if (name.isEmpty()) {
        return;
    }
    const QUrl url = browser->url();
    // A page shown from a local file is copied byte for byte. Any other page is saved by the web
    // engine as a single HTML file; that save runs on its own, so its outcome is not reported
    // here.
    if (!url.isLocalFile()) {
        browser->page()->save(name, QWebEngineDownloadRequest::SingleHtmlSaveFormat);
    } else if (!CopyReplacing(url.toLocalFile(), name)) {
        Fail(QStringLiteral("The page was not saved as ") + name);
    }
}

// Charts and the map are written to a fixed name in the work folder, so each mail replaces the
// picture of the one before. The other pages hand over the path of a file the window already
// knows.
QString TPageOutput::MailAttachment() {
    switch (form_.ActivePage()) {
        case TContentPage::Player:
        case TContentPage::Charts: {
            QWidget* chart = ShownChart();
            const QString file = WorkFolder() + QStringLiteral("chart.jpg");
            // A missing chart gives an empty name without a message; only a chart that cannot be
            // written is reported.
            if (chart && !SaveWidgetAsJpeg(chart, file)) {
                Fail(QStringLiteral("The chart could not be written to ") + file);
                return {};
            }
            return chart ? file : QString();
        }
        case TContentPage::Reports:
            return form_.ReportBrowser->isHidden() ? QString() : form_.reportFiles[form_.reportFileIndex];
        case TContentPage::Assets:
            return form_.AssetBrowser->isHidden() ? QString() : form_.assetFiles[form_.assetFileIndex];
        case TContentPage::Recent:
            return form_.recentPageFileA;
        case TContentPage::History:
            return form_.historyPageFileA;
        case TContentPage::Map: {
            const QString file = WorkFolder() + QStringLiteral("map.jpg");
            if (!SaveMapSnapshot(form_, file)) {
                Fail(QStringLiteral("The map could not be written to ") + file);
                return {};
            }
            return file;
        }
        default:
            return {};
    }
}

void TPageOutput::emailBtnClick() {
    // Without a file to attach (no chart, a hidden browser, another page) no mail
    // program is started.
    const QString attachment = MailAttachment();
    if (attachment.isEmpty()) {
        return;
    }
    const QString caption = LocationCaption(form_);
    // Destroying a QProcess kills a program that is still running, so the function must not return
    // before the mail program has ended. That is why the final wait has no time limit.
    QProcess mail;
    mail.setProgram(mailProgram);
    // Each argument reaches the program whole, whatever blanks or quotes it holds.
    mail.setArguments({QString(), caption, caption, attachment});
    mail.start();
    if (!mail.waitForStarted(kMailStartTimeoutMs)) {
        Fail(QStringLiteral("The mail program %1 could not be started").arg(mailProgram));
        return;
    }
    // The window waits while the user writes the mail, as the program always has.
    mail.waitForFinished(-1);
}
