#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <stdexcept>

class QWebEngineDownloadRequest;
class QWebEngineView;

// Where a shown file comes from, which decides what it may do.
enum class TPageSource {
    // The program's own pages: their scripts run, and the settings the page's builder
    // gave the view hold.
    Program,
    // Content stored in the database (an asset): shown without script and without
    // access to local files or remote addresses; PDF files in the engine's viewer.
    Stored,
};

// The web browser control of a page: it only shows a page file that a page builder
// wrote. The builders write their text with plain functions of their inputs and hand
// it to SaveAndShowPage; nothing else of a page lives in the view.
//
// The web engine starts with the first page shown, so windows whose pages are never
// opened do not pay for it.
class TPageView : public QWidget {
    Q_OBJECT
public:
    // Creates the view inside `holder` (one of the window's browser holders, which has
    // a layout) and fills it.
    explicit TPageView(QWidget* holder);

    // Navigates to the file. A stored file the engine cannot display (it would become a
    // download, or its load fails) clears the view and emits FileNotShown.
    void ShowFile(const QString& fileName, TPageSource source = TPageSource::Program);
    // Replaces the shown page with a line of plain text (escaped, no script).
    void ShowNotice(const QString& text);
    // The file last shown; empty before the first.
    QString ShownFile() const { return shownFile_; }

    // The engine's view, created on first use.
    QWebEngineView* Browser();

    // Waits, running the event loop, until the shown page has loaded or the time is up;
    // false when it did not load.
    bool WaitUntilLoaded(int timeoutMs);
    // Runs a script in the shown page and waits for its result (an invalid QVariant
    // when the time is up).
    QVariant RunScript(const QString& script, int timeoutMs);

    // The view of a holder, null when none was made for it.
    static TPageView* Of(QWidget* holder);

signals:
    void PageLoaded(bool ok);
    void FileNotShown(const QString& fileName);

private:
    void ApplySource(TPageSource source);
    void OnDownloadRequested(QWebEngineDownloadRequest* download);
    void ReportNotShown();

    QWebEngineView* browser_ = nullptr;
    QString shownFile_;
    bool loading_ = false;
    bool lastLoadOk_ = false;
    TPageSource source_ = TPageSource::Program;
    bool notShownReported_ = false;
};

// A page file could not be written.
class EPageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a page to a file, under a temporary name renamed into place; throws
// EPageFileError when it cannot.
void SavePageFile(const QByteArray& text, const QString& fileName);

// Saves the page to file A and shows it; when that fails, saves to file B and shows that
// one instead. A failure with B too throws EPageFileError. Returns the file shown.
QString SaveAndShowPage(TPageView& view, const QByteArray& text, const QString& fileA, const QString& fileB);
