#pragma once

#include <QJsonObject>
#include <QMap>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace qorv::testing {

// The page as headless Chromium built it (after `virtualTimeMs` of page time when above
// 0, so the page's timers run), empty when the browser could not run within a minute.
// The calling thread runs its events meanwhile, so pictures the server draws on the
// main thread reach the browser.
QString DumpDom(const QString& browser, const QString& url, int virtualTimeMs = 0);
// Copies the web root's own files, as the program ships them, into `webRoot`; false when
// one cannot be copied.
bool CopyShippedWebData(const QString& webRoot);

// Headless Chromium driven over its DevTools pipe, as a user drives a browser: it
// answers the browser's login dialog, clicks with the mouse, reads what the page (and
// its frames) show and takes screenshots. While it waits, the calling thread runs its
// events, so pictures the server draws on the main thread reach the browser.
class THeadlessChromium {
public:
    // Starts the browser with an empty profile and a 1280x800 window; Started() tells.
    explicit THeadlessChromium(const QString& browser);
    ~THeadlessChromium();
    THeadlessChromium(const THeadlessChromium&) = delete;
    THeadlessChromium& operator=(const THeadlessChromium&) = delete;

    bool Started() const { return session_.size() > 0; }
    // What the login dialog is answered with; an empty user cancels it.
    void SetCredentials(const QString& user, const QString& password);
    // How often the server asked for credentials so far.
    int LoginDialogs() const { return loginDialogs_; }
    // Loads the address and waits for its load event (at most 60 s).
    bool Navigate(const QString& url);
    // The value of a script expression in the top page (a promise is awaited); an
    // undefined value when it failed.
    QJsonValue Evaluate(const QString& expression);
    // Waits until the script expression is true, at most `timeoutMs`.
    bool WaitFor(const QString& condition, int timeoutMs = 60000);
    // A mouse click at the middle of the element that the script expression gives (it
    // may lie in a frame of the same server).
    bool Click(const QString& element);
    // Types text into the focused field.
    bool Type(const QString& text);
    // A PNG of the window.
    bool Screenshot(const QString& path);
    // Script errors of the page and its frames, and resources that failed to load.
    QStringList Errors() const { return errors_; }
    void ClearErrors() { errors_.clear(); }

private:
    QJsonObject Call(const QString& method, const QJsonObject& params = QJsonObject(), bool onPage = true);
    void Send(const QString& method, const QJsonObject& params, bool onPage, int id);
    void Pump(int waitMs);
    void Handle(const QJsonObject& message);

    long long pid_ = 0;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    QByteArray pending_;
    int nextId_ = 1;
    QString session_;
    QString profile_;
    QString user_;
    QString password_;
    int loginDialogs_ = 0;
    int loads_ = 0;
    QStringList errors_;
    QMap<int, QJsonObject> replies_;
};

}  // namespace qorv::testing
