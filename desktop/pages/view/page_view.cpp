/*
 * Shows page files in an embedded web browser and reports those that cannot be displayed. ShowFile
 * records the file and its source, applies the settings and starts the load; the browser's signals
 * then update the loading state that WaitUntilLoaded polls. A failed load or a refused download of
 * a stored file ends in ReportNotShown, which blanks the view and emits FileNotShown.
 * SaveAndShowPage joins this to the writing of a generated page, with a second file name to fall
 * back on.
 */
#include "desktop/pages/view/page_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLayout>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "desktop/pages/view/page_text.h"

#include <unistd.h>

TPageView::TPageView(QWidget* holder) : QWidget(holder) {
    setObjectName(holder->objectName() + QStringLiteral("View"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A holder without a layout still becomes the parent, but the view's position and size are
    // then left to the caller.
    if (holder->layout()) {
        holder->layout()->addWidget(this);
    }
}

TPageView* TPageView::Of(QWidget* holder) {
    return holder ? holder->findChild<TPageView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Creates the browser at first use, so a view that never shows a page does not start the engine.
QWebEngineView* TPageView::Browser() {
    if (!browser_) {
        // The engine cannot sandbox its renderer for root and would end the program;
        // it runs unsandboxed there (the pages are the program's own local files).
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            // Must be set before the first web view is made, as the engine reads the variable when
            // it starts.
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        browser_ = new QWebEngineView(this);
        layout()->addWidget(browser_);
        connect(browser_, &QWebEngineView::loadStarted, this, [this] { loading_ = true; });
        connect(browser_, &QWebEngineView::loadFinished, this, [this](bool ok) {
            loading_ = false;
            lastLoadOk_ = ok;
            // The address is compared so that a failed load of other content, such as a notice, is
            // not blamed on the stored file.
            if (!ok && source_ == TPageSource::Stored && browser_->url() == QUrl::fromLocalFile(shownFile_)) {
                ReportNotShown();
            }
            emit PageLoaded(ok);
        });
        // The profile is shared by every view: each takes only its own page's downloads.
        connect(browser_->page()->profile(), &QWebEngineProfile::downloadRequested, this,
                &TPageView::OnDownloadRequested);
    }
    return browser_;
}

void TPageView::ShowFile(const QString& fileName, TPageSource source) {
    shownFile_ = fileName;
    // Set here and not left to loadStarted, so that WaitUntilLoaded called straight after ShowFile
    // does wait.
    loading_ = true;
    lastLoadOk_ = false;
    notShownReported_ = false;
    // The settings have to be in place before the load starts, so that they hold for this file.
    ApplySource(source);
    // The same file again is reloaded: its content was written anew.
    Browser()->load(QUrl::fromLocalFile(fileName));
}

void TPageView::ApplySource(TPageSource source) {
    source_ = source;
    if (source != TPageSource::Stored) {
        return;
    }
    QWebEngineSettings* settings = Browser()->settings();
    // The engine's PDF viewer runs without the page's script.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

void TPageView::ShowNotice(const QString& text) {
    Browser()->setHtml(QStringLiteral("<html><body><p style=\"font-family:sans-serif\">") + HtmlText(text) +
                       QStringLiteral("</p></body></html>"));
}

void TPageView::OnDownloadRequested(QWebEngineDownloadRequest* download) {
    if (!browser_ || download->page() != browser_->page()) {
        return;
    }
    // A page file never becomes a download: what the engine cannot display is said so.
    download->cancel();
    if (source_ == TPageSource::Stored) {
        ReportNotShown();
    }
}

void TPageView::ReportNotShown() {
    // One file can fail twice, through its download and through its load; the flag lets one report
    // out per ShowFile.
    if (notShownReported_) {
        return;
    }
    notShownReported_ = true;
    loading_ = false;
    lastLoadOk_ = false;
    browser_->setHtml(QString());
    emit FileNotShown(shownFile_);
}

bool TPageView::WaitUntilLoaded(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (loading_ && !deadline.hasExpired()) {
        // Handles pending events in slices of up to 20 ms, user input included, so other handlers
        // of the program can run before this returns.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !loading_ && lastLoadOk_;
}

QVariant TPageView::RunScript(const QString& script, int timeoutMs) {
    // The answer may come after the wait gave up: it then lands in the shared state only.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    // After a timeout the local loop is destroyed while the script may still answer. The guarded
    // pointer is null by then, so the late callback does not call quit on a dead object.
    QPointer<QEventLoop> loop;
    QEventLoop waiting;
    loop = &waiting;
    Browser()->page()->runJavaScript(script, [answer, loop](const QVariant& value) {
        answer->value = value;
        answer->done = true;
        if (loop) {
            loop->quit();
        }
    });
    // If the answer has already come, its quit had no effect on a loop not yet running, and exec
    // would wait for the whole timeout.
    if (!answer->done) {
        QTimer::singleShot(timeoutMs, &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    // A timeout gives an invalid QVariant, which the caller cannot tell from a script without a
    // result.
    return answer->done ? answer->value : QVariant();
}

void SavePageFile(const QByteArray& text, const QString& fileName) {
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed or short
    // write leaves the former page intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw EPageFileError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()).toStdString());
    }
}

QString SaveAndShowPage(TPageView& view, const QByteArray& text, const QString& fileA, const QString& fileB) {
    try {
        SavePageFile(text, fileA);
        view.ShowFile(fileA);
        return fileA;
    } catch (const EPageFileError&) {
        // Tried when the first file cannot be written. A failure here is not caught and reaches
        // the caller; otherwise the returned name tells which file is on show.
        SavePageFile(text, fileB);
        view.ShowFile(fileB);
        return fileB;
    }
}
