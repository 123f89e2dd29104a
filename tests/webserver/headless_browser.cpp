#include "tests/webserver/headless_browser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace qorv::testing {

QString DumpDom(const QString& browser, const QString& url, int virtualTimeMs) {
    QTemporaryDir profile;
    QStringList arguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--ignore-certificate-errors", "--user-data-dir=" + profile.path(), "--dump-dom"};
    if (virtualTimeMs > 0) arguments << "--virtual-time-budget=" + QString::number(virtualTimeMs);
    QProcess process;
    process.start(browser, arguments << url);
    QElapsedTimer clock;
    clock.start();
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
        QFile::remove(webRoot + "/" + name);
        if (!QFile::copy(shipped.filePath(name), webRoot + "/" + name)) return false;
    }
    return true;
}

}  // namespace qorv::testing
