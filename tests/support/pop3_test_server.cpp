/*
 * Runs a real dovecot as a POP3 server on two loopback ports, one plain and one TLS, with its
 * configuration, certificate, log and mail in a temporary folder. The constructor does the whole
 * set-up in order: folders, certificate, ports, configuration, start, then a wait for the
 * greeting. A step that fails stores its reason in setupError_ and ends the set-up, and Output()
 * puts that reason before the server's own messages. Tests add mail by writing files into the
 * maildir and read what is left from the same folders, without going through the server.
 */
#include "tests/support/pop3_test_server.h"

#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>

#include "tests/support/scripted_logger.h"

namespace qorv::testing {

namespace {

// True only when the whole text was written and the permissions were set. They are set explicitly
// because the process's umask may narrow those of a newly created file.
bool WriteText(const QString& path, const QByteArray& text, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    return file.setPermissions(permissions);
}

constexpr QFile::Permissions kEveryone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions kReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

}  // namespace

// Does not throw on a failed step: ready_ is set only after the server has greeted, and each early
// return leaves the reason in setupError_.
Pop3TestServer::Pop3TestServer(const QString& user, const QString& password)
    : folder_(QDir::tempPath() + QStringLiteral("/qorv-pop3-XXXXXX")) {
    if (!folder_.isValid()) {
        setupError_ = QStringLiteral("no folder");
        return;
    }
    // As root, dovecot reads the mail as an unprivileged user, who must reach the folder.
    QFile::setPermissions(folder_.path(), kEveryone);
    // The three folders under mail are the ones a maildir consists of. Permissions are set one by
    // one, since mkpath leaves them to the umask.
    for (const char* sub : {"run", "log", "mail", "mail/new", "mail/cur", "mail/tmp"}) {
        QDir().mkpath(folder_.filePath(QLatin1String(sub)));
        QFile::setPermissions(folder_.filePath(QLatin1String(sub)), kEveryone);
    }
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
         QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"),
         folder_.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), CertificateFile()});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        setupError_ =
            QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return;
    }
    QFile::setPermissions(folder_.filePath(QStringLiteral("key.pem")), kReadable);
    // Dovecot reads its port numbers from the configuration, so they have to be picked before
    // WriteConfiguration runs.
    plainPort_ = FreeTcpPort();
    tlsPort_ = FreeTcpPort();
    while (tlsPort_ == plainPort_) {
        tlsPort_ = FreeTcpPort();
    }
    // The password entry holds only the name and the password, which {PLAIN} marks as stored in
    // clear text. The remaining fields stay empty because the static userdb in the configuration
    // supplies the user id, group id and home folder.
    if (!WriteConfiguration() ||
        !WriteText(folder_.filePath(QStringLiteral("passwd")),
                   (user + QStringLiteral(":{PLAIN}") + password + QStringLiteral("::::::\n")).toUtf8(),
                   kReadable)) {
        setupError_ = QStringLiteral("cannot write the configuration");
        return;
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Dovecot must not outlive a test process that dies.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -F dovecot stays in the foreground, so process_ is the server itself and its state and
    // terminate() apply to it. Without it, the started process would exit once the server had gone
    // to the background.
    process_.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"),
                                                         folder_.filePath(QStringLiteral("dovecot.conf"))});
    if (!process_.waitForStarted(30000)) {
        setupError_ = QStringLiteral("dovecot did not start: ") + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Tries again until the greeting arrives, a minute has passed or dovecot has exited. Each pass
    // uses new probe connections.
    while (clock.elapsed() < 60000 && process_.state() == QProcess::Running) {
        ScriptedLogger probe;
        ScriptedLogger tlsProbe;
        // Both ports must accept a connection, but only the plain one is read, since the TLS port
        // sends no greeting before a handshake.
        if (probe.Connect(plainPort_) && tlsProbe.Connect(tlsPort_)) {
            // The greeting shows the login process serves the port.
            if (probe.ReadUntil("\r\n", 10000).startsWith("+OK")) {
                ready_ = true;
                return;
            }
        }
        // Serves as the pause between tries, and returns early if dovecot exits, which then ends
        // the loop.
        process_.waitForFinished(50);
    }
    setupError_ = QStringLiteral("dovecot did not come up");
}

// Asks dovecot to stop first, so that it can end its login and mail processes itself, and kills it
// only after five seconds. This runs before the temporary folder is removed with the members.
Pop3TestServer::~Pop3TestServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

QString Pop3TestServer::CertificateFile() const {
    return folder_.filePath(QStringLiteral("cert.pem"));
}

QString Pop3TestServer::MailFolder() const {
    return folder_.filePath(QStringLiteral("mail"));
}

// Needs plainPort_ and tlsPort_ to be set already, and the file names in the text must match those
// that the constructor, CertificateFile() and MailFolder() use.
bool Pop3TestServer::WriteConfiguration() {
    const bool root = ::geteuid() == 0;
    QString loginUser;
    QString internalUser;
    uid_t mailUid = ::geteuid();
    gid_t mailGid = ::getegid();
    if (root) {
        // Dovecot runs its login and mail processes without root rights.
        loginUser = QStringLiteral("dovenull");
        internalUser = QStringLiteral("dovecot");
        mailUid = 65534;
        mailGid = 65534;
    } else {
        // Without root rights dovecot cannot switch users, so its processes all run under the
        // account of the test. The fallback name is used when that account has no entry in the
        // user database.
        const passwd* self = ::getpwuid(::geteuid());
        loginUser = internalUser = QString::fromLocal8Bit(self ? self->pw_name : "nobody");
    }
    const QString base = folder_.path();
    // QString::arg fills the lowest-numbered marker left, at each place it occurs, so the arg
    // calls must follow the numbering: after the folder (%1) and the process id (%2), the two user
    // names go to %3 and %4. The empty chroot lines switch off a step that needs root rights, and
    // the lowered first_valid values admit system accounts with small ids.
    const QString config = QStringLiteral(
                               "base_dir = %1/run\n"
                               "state_dir = %1/run\n"
                               "instance_name = qorv-pop3-%2\n"
                               "protocols = pop3\n"
                               "listen = 127.0.0.1\n"
                               "log_path = %1/log/dovecot.log\n"
                               "ssl = yes\n"
                               "ssl_cert = <%1/cert.pem\n"
                               "ssl_key = <%1/key.pem\n"
                               "disable_plaintext_auth = no\n"
                               "auth_mechanisms = plain login\n"
                               "default_login_user = %3\n"
                               "default_internal_user = %4\n"
                               "first_valid_uid = 1\n"
                               "first_valid_gid = 1\n"
                               "mail_location = maildir:%1/mail\n"
                               "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                               "userdb {\n  driver = static\n  args = uid=%5 gid=%6 home=%1/mail\n}\n"
                               "service pop3-login {\n  chroot =\n"
                               "  inet_listener pop3 {\n    port = %7\n  }\n"
                               "  inet_listener pop3s {\n    port = %8\n    ssl = yes\n  }\n}\n"
                               "service anvil {\n  chroot =\n}\n"
                               "service stats {\n  unix_listener stats-reader {\n    mode = 0666\n  }\n"
                               "  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n")
                               .arg(base)
                               .arg(QCoreApplication::applicationPid())
                               .arg(loginUser, internalUser)
                               .arg(mailUid)
                               .arg(mailGid)
                               .arg(plainPort_)
                               .arg(tlsPort_);
    return WriteText(folder_.filePath(QStringLiteral("dovecot.conf")), config.toUtf8(), kReadable);
}

// Output of the process is consumed by reading, so it appears in one call only, while the log file
// is read again from its start each time.
QString Pop3TestServer::Output() {
    QFile log(folder_.filePath(QStringLiteral("log/dovecot.log")));
    const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    return setupError_ + QString::fromLocal8Bit(process_.readAll()) + QString::fromLocal8Bit(logText);
}

// The name begins with the time in seconds, and the counter padded to six digits decides within a
// second: the ninth message ends in _000009.qorv and the tenth in _000010.qorv, which sort
// correctly as text. Without the padding, 10 would come before 9.
void Pop3TestServer::Deliver(const QByteArray& message) {
    // Maildir delivery: written under tmp/, then moved into new/ whole. The names sort
    // in the order of delivery, which is the order the server numbers them in.
    const QString name = QStringLiteral("%1.%2_%3.qorv")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(QCoreApplication::applicationPid())
                             .arg(++delivered_, 6, 10, QLatin1Char('0'));
    const QString temporary = MailFolder() + QStringLiteral("/tmp/") + name;
    // Permissions are in place before the move, so the server never finds a message in new/ that
    // it may not read yet.
    WriteText(temporary, message, kReadable | QFile::WriteOther | QFile::WriteGroup);
    QFile::rename(temporary, MailFolder() + QStringLiteral("/new/") + name);
}

// Gives the messages still in the mailbox in the order of delivery. Both folders are read because
// a mail server moves a message from new/ to cur/ once it has seen it.
QList<QByteArray> Pop3TestServer::Messages() const {
    QList<QByteArray> messages;
    QStringList paths;
    for (const char* sub : {"new", "cur"}) {
        const QDir dir(MailFolder() + QLatin1Char('/') + QLatin1String(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            paths << dir.filePath(name);
        }
    }
    // Compares file names without their folders; comparing whole paths would put everything in
    // cur/ before everything in new/, whatever the order of delivery.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    for (const QString& path : paths) {
        QFile file(path);
        // A file that cannot be opened, for instance because the server moved it after the
        // listing, is left out of the result.
        if (file.open(QIODevice::ReadOnly)) {
            messages << file.readAll();
        }
    }
    return messages;
}

}  // namespace qorv::testing
