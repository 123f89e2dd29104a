/*
 * Runs headless Chromium for tests in two ways: DumpDom starts it once and returns the page it
 * prints, while THeadlessChromium keeps one running and talks to it over two pipes in JSON
 * messages that each end in a zero byte. Call sends a command under a new number and turns Pump
 * until Handle has stored the reply with that number. Events that arrive meanwhile go through
 * Handle too, which counts loads and logins, collects errors and lets paused requests go on. There
 * is no background thread, so the page's requests stay paused unless a method is pumping.
 */
#include "tests/webserver/headless_browser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace qorv::testing {

QString DumpDom(const QString& browser, const QString& url, int virtualTimeMs) {
    // A new profile for each call, deleted on return, so no cookies or cache carry over from one
    // call to the next.
    QTemporaryDir profile;
    QStringList arguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--ignore-certificate-errors", "--user-data-dir=" + profile.path(), "--dump-dom"};
    if (virtualTimeMs > 0) arguments << "--virtual-time-budget=" + QString::number(virtualTimeMs);
    QProcess process;
    process.start(browser, arguments << url);
    QElapsedTimer clock;
    clock.start();
    // waitForFinished returns false both on its 10 ms timeout and when the browser never started;
    // the state check ends the loop in the second case. The short wait lets this thread's events
    // run in between.
    while (!process.waitForFinished(10) && process.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool CopyShippedWebData(const QString& webRoot) {
    const QDir shipped(QORV_WEBDATA_DIR);
    for (const QString& name : shipped.entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so an older copy has to go first. The result is ignored
        // because usually there is none to remove.
        QFile::remove(webRoot + "/" + name);
        if (!QFile::copy(shipped.filePath(name), webRoot + "/" + name)) return false;
    }
    return true;
}

}  // namespace qorv::testing

// ---- THeadlessChromium -------------------------------------------------------------

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qorv::testing {

// Each failure returns early and leaves session_ empty, which is what Started() reports. The
// destructor copes with whatever had been set up by then.
THeadlessChromium::THeadlessChromium(const QString& browser) {
    profile_ = QDir::tempPath() + "/qorv-chromium-" + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(profile_);
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other child processes. A stray copy of the write end
    // would hide the end of the browser from Pump.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    // The browser reads commands on its descriptor 3 and writes answers on 4.
    const int childIn = fcntl(in[0], F_DUPFD_CLOEXEC, 10);
    // Numbers from 10 up keep both ends clear of 3 and 4. If this one were 3, the child's first
    // dup2 would overwrite it before it was copied to 4.
    const int childOut = fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    close(in[0]);
    close(out[1]);
    const QList<QByteArray> arguments = {
        QFile::encodeName(browser), "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
        "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-quic", "--window-size=1280,800", "--hide-scrollbars",
        "--user-data-dir=" + QFile::encodeName(profile_), "about:blank"};
    // Built before the fork because the child may not allocate memory. The pointers refer to the
    // byte arrays in the list above, which must live until exec.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        dup2(childIn, 3);
        dup2(childOut, 4);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // Closes what the test process had open without close-on-exec, such as sockets, which the
        // browser would otherwise keep open.
        for (int fd = 5; fd < 1024; ++fd) close(fd);
        execv(argv[0], argv.data());
        // Unlike exit, this runs no exit handlers and does not flush output buffers copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop the child's ends, or its own copy of the write end would keep read from
    // ever returning 0 when the browser ends.
    close(childIn);
    close(childOut);
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (pid < 0) return;
    pid_ = pid;
    // Pump reads until nothing is left, and on a blocking descriptor that last read would hang.
    fcntl(fromBrowser_, F_SETFL, fcntl(fromBrowser_, F_GETFL) | O_NONBLOCK);

    QString target;
    // Sent to the browser itself, since there is no page session yet. An existing page is used if
    // there is one; otherwise a blank one is created.
    const QJsonObject targets = Call("Target.getTargets", {}, false);
    for (const QJsonValue& info : targets.value("targetInfos").toArray()) {
        if (info.toObject().value("type").toString() == "page") target = info.toObject().value("targetId").toString();
    }
    if (target.isEmpty()) target = Call("Target.createTarget", {{"url", "about:blank"}}, false).value("targetId").toString();
    if (target.isEmpty()) return;
    // With flatten, page messages travel over the same pipe and are told apart by their sessionId,
    // which Send adds.
    const QString session =
        Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false).value("sessionId").toString();
    if (session.isEmpty()) return;
    session_ = session;
    Call("Page.enable");
    Call("Runtime.enable");
    Call("Log.enable");
    // From here on each request of the page pauses until Handle answers it, and login challenges
    // arrive as events instead of a dialog.
    Call("Fetch.enable", {{"handleAuthRequests", true}, {"patterns", QJsonArray{QJsonObject{{"urlPattern", "*"}}}}});
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", 1280}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

// Asks the browser to close and gives it about 5 s (500 tries of 10 ms), then kills it and waits
// for it, so no zombie stays behind. The profile is removed last, when the browser no longer
// writes to it.
THeadlessChromium::~THeadlessChromium() {
    if (pid_ > 0) {
        // Send rather than Call, because the browser may be gone before it replies.
        if (!session_.isEmpty()) Send("Browser.close", {}, false, nextId_++);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) != 0) {
                pid_ = 0;
                break;
            }
            usleep(10000);
        }
        if (pid_ > 0) {
            kill(static_cast<pid_t>(pid_), SIGKILL);
            waitpid(static_cast<pid_t>(pid_), nullptr, 0);
        }
    }
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    QDir(profile_).removeRecursively();
}

void THeadlessChromium::SetCredentials(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

void THeadlessChromium::Send(const QString& method, const QJsonObject& params, bool onPage, int id) {
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (onPage) message.insert("sessionId", session_);
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\0');
    qsizetype written = 0;
    // A pipe may take just part of a long message, so the rest is written in further turns. A
    // failed write is not reported here; Call then ends without a reply.
    while (written < bytes.size()) {
        const ssize_t n = write(toBrowser_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += n;
    }
}

// Returns the reply's result. A timeout, an ended browser and an error reply all give an empty
// object, so callers can't tell them apart.
QJsonObject THeadlessChromium::Call(const QString& method, const QJsonObject& params, bool onPage) {
    if (toBrowser_ < 0 || pid_ <= 0) return {};
    const int id = nextId_++;
    Send(method, params, onPage, id);
    QElapsedTimer clock;
    clock.start();
    while (!replies_.contains(id) && clock.elapsed() < 60000 && fromBrowser_ >= 0) Pump(5);
    const QJsonObject reply = replies_.take(id);
    return reply.value("result").toObject();
}

// One turn of the message loop: runs this thread's Qt events, waits up to waitMs for the browser,
// then handles each complete message received.
void THeadlessChromium::Pump(int waitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd fd{fromBrowser_, POLLIN, 0};
    if (poll(&fd, 1, waitMs) <= 0) return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, n);
            continue;
        }
        if (n == 0) {  // the browser ended
            close(fromBrowser_);
            // The waiting loops test this value, so they stop at once instead of running into
            // their time limits.
            fromBrowser_ = -1;
        }
        break;
    }
    qsizetype end;
    // Reads don't follow message borders. If A, a zero, B, a zero and half of C have arrived, A
    // and B are handled and the half stays in pending_ for the next turn.
    while ((end = pending_.indexOf('\0')) >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(pending_.left(end)).object();
        pending_.remove(0, end + 1);
        Handle(message);
    }
}

void THeadlessChromium::Handle(const QJsonObject& message) {
    // Replies carry the number of their command; events have none. Handle answers events with
    // Send, since Call would start a second Pump inside this one.
    if (message.contains("id")) {
        replies_.insert(message.value("id").toInt(), message);
        return;
    }
    const QString method = message.value("method").toString();
    const QJsonObject params = message.value("params").toObject();
    if (method == "Fetch.requestPaused") {
        Send("Fetch.continueRequest", {{"requestId", params.value("requestId")}}, true, nextId_++);
    } else if (method == "Fetch.authRequired") {
        // Counted before the answer is chosen, so cancelled challenges count as well.
        ++loginDialogs_;
        const QJsonObject answer = user_.isEmpty()
                                       ? QJsonObject{{"response", "CancelAuth"}}
                                       : QJsonObject{{"response", "ProvideCredentials"}, {"username", user_},
                                                     {"password", password_}};
        Send("Fetch.continueWithAuth", {{"requestId", params.value("requestId")}, {"authChallengeResponse", answer}},
             true, nextId_++);
    } else if (method == "Page.loadEventFired") {
        ++loads_;
    } else if (method == "Runtime.exceptionThrown") {
        const QJsonObject details = params.value("exceptionDetails").toObject();
        const QString description = details.value("exception").toObject().value("description").toString();
        errors_ << (description.isEmpty() ? details.value("text").toString() : description) + " at " +
                       details.value("url").toString();
    } else if (method == "Log.entryAdded") {
        const QJsonObject entry = params.value("entry").toObject();
        if (entry.value("level").toString() == "error") {
            errors_ << entry.value("text").toString() + " at " + entry.value("url").toString();
        }
    }
}

bool THeadlessChromium::Navigate(const QString& url) {
    // Noted before the command, because the load event can arrive while Call is still pumping.
    // With 2 loads before and 3 after Call, the loop below ends at once.
    const int loads = loads_;
    const QJsonObject result = Call("Page.navigate", {{"url", url}});
    if (result.isEmpty() || result.contains("errorText")) return false;
    QElapsedTimer clock;
    clock.start();
    while (loads_ == loads && clock.elapsed() < 60000 && fromBrowser_ >= 0) Pump(5);
    return loads_ != loads;
}

QJsonValue THeadlessChromium::Evaluate(const QString& expression) {
    const QJsonObject result = Call("Runtime.evaluate", {{"expression", expression},
                                                          {"returnByValue", true},
                                                          {"awaitPromise", true}});
    // A script that threw gives Undefined, while one that returned null gives a JSON null; Click
    // relies on getting an array or neither.
    if (result.isEmpty() || result.contains("exceptionDetails")) return QJsonValue(QJsonValue::Undefined);
    return result.value("result").toObject().value("value");
}

bool THeadlessChromium::WaitFor(const QString& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // Errors count as false, so a condition may name elements that don't exist yet. The double
    // negation is needed because toBool gives false for non-boolean values such as text. A promise
    // would count as true at once.
    const QString guarded = "(function(){ try { return !!(" + condition + "); } catch (e) { return false; } })()";
    while (clock.elapsed() < timeoutMs && fromBrowser_ >= 0) {
        if (Evaluate(guarded).toBool()) return true;
        Pump(20);
    }
    return false;
}

bool THeadlessChromium::Click(const QString& element) {
    // The middle of the element in the window: its frame's offsets added up.
    const QJsonValue point = Evaluate(
        "(function(){ var el = " + element +
        "; if (!el) return null; el.scrollIntoView({block: 'center'}); var r = el.getBoundingClientRect();"
        " var x = r.left + r.width / 2, y = r.top + r.height / 2; var w = el.ownerDocument.defaultView;"
        " while (w.frameElement) { var f = w.frameElement.getBoundingClientRect();"
        " x += f.left + w.frameElement.clientLeft; y += f.top + w.frameElement.clientTop; w = w.parent; }"
        " return [x, y]; })()");
    // Null when the element was not found, undefined when the script failed; nothing is clicked in
    // either case. As an example, an element at left 10 and 40 wide, in a frame at 100 with a
    // border of 2, gives x = 30 + 102 = 132.
    if (!point.isArray()) return false;
    const double x = point.toArray().at(0).toDouble();
    const double y = point.toArray().at(1).toDouble();
    // The pointer moves there first, as a real mouse would, so hover handlers run before the
    // press.
    Call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        Call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}});
    }
    return true;
}

bool THeadlessChromium::Type(const QString& text) {
    return !Call("Input.insertText", {{"text", text}}).contains("error");
}

bool THeadlessChromium::Screenshot(const QString& path) {
    const QByteArray png =
        QByteArray::fromBase64(Call("Page.captureScreenshot", {{"format", "png"}}).value("data").toString().toLatin1());
    if (png.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written to a temporary file and renamed by commit, so a failed write leaves an earlier
    // screenshot as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
}

}  // namespace qorv::testing
