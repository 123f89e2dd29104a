/*
 * Finds, measures, starts and signals Linux processes through /proc and plain system calls. There
 * are two ways to start a program: StartDetached leaves the work to QProcess, while
 * StartDetachedProcess forks twice itself, so that it can set the session, folder, environment and
 * standard streams and still learn why an exec failed. A TZ set by UseCachedTimeZone becomes part
 * of the environment that StartDetachedProcess copies for the programs it runs.
 */
#include "platform/process.h"

#include <unistd.h>

#include <ctime>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qorv::platform {

namespace {

QString WithoutExe(QString name) {
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name;
}

// Takes the file name behind the exe link of the process. That link is often unreadable for
// another user's process, and then the first argument in cmdline stands in for it. The result is
// empty when neither gives a name, as for a kernel thread or a process that has just ended.
QString ProgramNameOf(const QString& pid) {
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // A program whose file was replaced (an update) while it runs still runs.
    static const QString kDeleted = QStringLiteral(" (deleted)");
    if (exe.endsWith(kDeleted)) {
        exe.chop(kDeleted.size());
    }
    if (!exe.isEmpty()) {
        return QFileInfo(exe).fileName();
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        if (!first.isEmpty()) {
            return QFileInfo(QString::fromLocal8Bit(first)).fileName();
        }
    }
    return {};
}

}  // namespace

bool IsProcessRunning(const QString& baseName) {
    const QString wanted = WithoutExe(baseName.trimmed());
    // Processes without a readable name come back as an empty text, so an empty wanted name would
    // match them.
    if (wanted.isEmpty()) {
        return false;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // /proc also holds folders such as sys and net; only names that parse as a number are
        // processes.
        entry.toInt(&isPid);
        if (isPid && WithoutExe(ProgramNameOf(entry)).compare(wanted, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool IsProcessElevated() {
    return ::geteuid() == 0;
}

std::uint64_t ResidentMemoryBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return 0;
    }
    // procfs files report size 0, so read them whole rather than line by line.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:")) {
            // For "VmRSS:   2048 kB", mid(6) drops the label and simplified() the padding, so the
            // first part is 2048 and the result 2097152.
            const QList<QByteArray> parts = line.mid(6).simplified().split(' ');
            return parts.value(0).toULongLong() * 1024;  // the kernel reports kB
        }
    }
    return 0;
}

QStringList SplitCommandLine(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

bool StartDetached(const QString& commandLine) {
    QStringList parts = SplitCommandLine(commandLine);
    if (parts.isEmpty()) {
        return false;
    }
    const QString program = parts.takeFirst();
    return QProcess::startDetached(program, parts);
}

}  // namespace qorv::platform

namespace qorv::platform {

void UseCachedTimeZone() {
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        qputenv("TZ", ":/etc/localtime");
        ::tzset();
    }
}

}  // namespace qorv::platform

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <QProcessEnvironment>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qorv::platform {

namespace {

// Keeps the bytes of a list of texts alive and hands out the char* array exec wants.
class CStringArray {
public:
    explicit CStringArray(const QStringList& texts) {
        for (const QString& text : texts) storage_.push_back(text.toLocal8Bit());
        // The pointers lead into the elements of storage_, so they are taken once it is complete
        // and are good only while this object lives.
        for (QByteArray& bytes : storage_) pointers_.push_back(bytes.data());
        pointers_.push_back(nullptr);
    }
    char** Data() { return pointers_.data(); }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> pointers_;
};

}  // namespace

bool StartDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
                          const QList<QPair<QString, QString>>& extraEnvironment, QString* error,
                          bool withoutConsole) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extraEnvironment) environment.insert(name, value);
    // The argument and environment arrays are built before the fork. In a child of a program with
    // several threads another thread may have held the heap lock at that moment, so allocating
    // there could hang.
    CStringArray argv(QStringList{program} + arguments);
    CStringArray envp(environment.toStringList());
    const QByteArray path = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(workingFolder);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        if (error) *error = QString::fromLocal8Bit(strerror(errno));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        ::setsid();
        if (::fork() != 0) ::_exit(0);  // the grandchild is re-parented, never a zombie of ours
        ::signal(SIGPIPE, SIG_DFL);
        if (withoutConsole) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; null >= 0 && fd <= 2; ++fd) ::dup2(null, fd);
            // When descriptors 0 to 2 were closed, open may itself return one of them, and that
            // one must stay open.
            if (null > 2) ::close(null);
        }
        int failure = 0;
        // The folder changes first, so a relative program path is looked up from the new folder;
        // execve does not search PATH.
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
            failure = errno;
        } else {
            ::execve(path.constData(), argv.Data(), envp.Data());
            failure = errno;
        }
        [[maybe_unused]] ssize_t written = ::write(pipeFds[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t n;
    // The parent has closed its own write end, so a successful exec ends this read with 0 bytes. A
    // failed one delivers its errno as one whole int.
    while ((n = ::read(pipeFds[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(pipeFds[0]);
    if (n == sizeof failure) {
        if (error) *error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(strerror(failure)));
        return false;
    }
    return true;
}

bool SendTerminateSignal(qint64 pid) {
    // kill takes 0 and negative numbers as process groups, so those are refused.
    return pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
}

}  // namespace qorv::platform
