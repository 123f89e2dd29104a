// A stand-in program that keeps the database open, as a service program does: it opens
// the connection string of $QORV_TEST_HOLDER_DB, appends "open|<pid>" to
// $QORV_TEST_CHILD_LOG (or "fail|<reason>" and ends with 3), and holds the connection
// until SIGTERM, when it closes it, appends "term" and ends with 0.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include "datastore/common/program_names.h"
#include "datastore/sql/connection.h"

namespace {

volatile sig_atomic_t terminated = 0;

void OnTerminate(int) { terminated = 1; }

void Append(const QString& line) {
    QFile log(qEnvironmentVariable("QORV_TEST_CHILD_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(line.toUtf8() + '\n');
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    QCoreApplication application(argc, argv);
    InitRegistryAndServiceNames();
    TVardelDatabase database;
    database.SetConnectionString(qEnvironmentVariable("QORV_TEST_HOLDER_DB"));
    if (!database.OpenDatabase()) {
        Append(QStringLiteral("fail|") + database.LastError);
        return 3;
    }
    Append(QStringLiteral("open|%1").arg(getpid()));
    while (!terminated) {
        usleep(10 * 1000);
    }
    database.Close();
    Append(QStringLiteral("term"));
    return 0;
}
