/*
 * Finds a PostgreSQL client program, runs it with the password in its environment, and turns the
 * outcome into true or one error text. RunServerTool resolves the name through FindServerTool,
 * then watches the child process while collecting the end of its error output.
 * ServerConnectionText is not called here: a caller puts its result among the arguments and passes
 * the same login along for the password.
 */
#include "datastore/maintenance/server_tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Enough of a tool's error output to say what went wrong; the rest is dropped.
constexpr qsizetype kKeptErrorBytes = 8192;

// Backslashes are doubled before quotes are escaped. The other way round, the backslash just put
// before a quote would be doubled too and the quote would end the value early. For example a'b\c
// becomes 'a\'b\\c'.
QString Quoted(const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// With 8000 bytes held and 500 more coming, the buffer reaches 8500 and its first 308 bytes go.
// The end is kept because a tool tends to write its final error last.
void KeepTail(QByteArray& buffer, const QByteArray& more) {
    buffer += more;
    if (buffer.size() > kKeptErrorBytes) {
        buffer = buffer.right(kKeptErrorBytes);
    }
}

}  // namespace

QString ServerConnectionText(const TServerLogin& login) {
    QStringList parts;
    parts << QStringLiteral("host=") + Quoted(login.Host) << QStringLiteral("port=") + Quoted(QString::number(login.Port));
    // An empty user is left out rather than sent as user='', so the client library falls back to
    // its own default.
    if (!login.User.isEmpty()) {
        parts << QStringLiteral("user=") + Quoted(login.User);
    }
    // This limit covers connecting only; the whole run is bounded by the timeout of RunServerTool.
    parts << QStringLiteral("dbname=") + Quoted(login.Database) << QStringLiteral("connect_timeout='15'");
    return parts.join(QLatin1Char(' '));
}

QString FindServerTool(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) {
        return found;
    }
    // The server's own folder, newest version first, where the client package is missing.
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList entries = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : entries) {
        // With a folder list given, findExecutable looks there and not in PATH, which was already
        // tried above.
        found = QStandardPaths::findExecutable(name, {versions.filePath(version + QStringLiteral("/bin"))});
        if (!found.isEmpty()) {
            return found;
        }
    }
    return QString();
}

bool RunServerTool(const QString& name, const QStringList& arguments, const TServerLogin& login, int timeoutSeconds,
                   QString* error) {
    const QString program = FindServerTool(name);
    if (program.isEmpty()) {
        if (error) {
            *error = QStringLiteral("The program %1 is not installed").arg(name);
        }
        return false;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited password settings must not decide this login. PGPASSFILE goes in either case, and
    // PGPASSWORD is replaced or, for an empty password, removed.
    environment.remove(QStringLiteral("PGPASSFILE"));
    if (login.Password.isEmpty()) {
        environment.remove(QStringLiteral("PGPASSWORD"));
    } else {
        environment.insert(QStringLiteral("PGPASSWORD"), login.Password);
    }
    process.setProcessEnvironment(environment);
    // Nobody reads the standard output, so it is discarded instead of piling up in memory. The
    // null input gives a tool that reads it an immediate end of file instead of a wait.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        if (error) {
            *error = QStringLiteral("%1 could not be started: %2").arg(name, process.errorString());
        }
        return false;
    }
    QByteArray errorOutput;
    QElapsedTimer running;
    running.start();
    // Widened before multiplying so that large values do not overflow an int. 900 s gives 900000
    // ms; zero or less switches the limit off.
    const qint64 limitMs = qint64(timeoutSeconds) * 1000;
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        // Short slices of 200 ms let the loop empty the error output and look at the clock while
        // the tool runs.
        process.waitForFinished(200);
        KeepTail(errorOutput, process.readAllStandardError());
        // The state is read again because the tool may have ended during the last slice; it is
        // then judged by its exit code, not as a timeout.
        if (process.state() != QProcess::NotRunning && limitMs > 0 && running.elapsed() > limitMs) {
            process.kill();
            process.waitForFinished(10000);
            timedOut = true;
            break;
        }
    }
    KeepTail(errorOutput, process.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (!timedOut && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
    }
    if (error) {
        QString text = QString::fromLocal8Bit(errorOutput).trimmed();
        if (timedOut) {
            text = QStringLiteral("%1 did not end within %2 s").arg(name).arg(timeoutSeconds);
        } else if (text.isEmpty()) {
            text = process.exitStatus() == QProcess::NormalExit
                       ? QStringLiteral("%1 ended with code %2").arg(name).arg(process.exitCode())
                       : QStringLiteral("%1 crashed").arg(name);
        }
        // A tool that repeats its connection text must not carry the password along.
        if (!login.Password.isEmpty()) {
            text.replace(login.Password, QStringLiteral("****"));
        }
        *error = text;
    }
    return false;
}
