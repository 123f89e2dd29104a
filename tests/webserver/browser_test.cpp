// A real browser (headless Chromium) logs in with the web root's own pages over HTTP and
// HTTPS and reaches the index page.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/test_certificate.h"
#include "tests/webserver/web_fixture.h"

using namespace qorv::testing;

namespace {

// The page as the browser built it, empty when the browser could not run.
QString DumpDom(const QString& browser, const QString& url) {
    QTemporaryDir profile;
    QProcess process;
    process.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--ignore-certificate-errors", "--user-data-dir=" + profile.path(), "--dump-dom", url});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class BrowserTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        // The web root's own files, as the program ships them.
        const QDir shipped(QORV_WEBDATA_DIR);
        for (const QString& name : shipped.entryList(QDir::Files)) {
            QFile::remove(webRoot.path() + "/" + name);
            ASSERT_TRUE(QFile::copy(shipped.filePath(name), webRoot.path() + "/" + name));
        }
        browser_ = QStandardPaths::findExecutable("chromium");
    }
    QString browser_;
};

TEST_P(BrowserTest, ABrowserLogsInOverHttpAndHttpsAndReachesTheIndexPage) {
    if (browser_.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    if (IsPostgreSQL()) GTEST_SKIP() << "the browser's view does not depend on the database";
    const QString login = QStringLiteral("/index.htm?user=ADMINISTRATOR&password=") + kAdminPassword;

    StartServer();
    QString page = DumpDom(browser_, QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(login));
    EXPECT_TRUE(page.contains("id=\"tree\"")) << page.toStdString();
    EXPECT_TRUE(page.contains("Log out"));
    StopServer();

    const TTestCertificate certificate = MakeTestCertificate(webRoot.path());
    TWebListenOptions https;
    https.Https = true;
    https.CertFile = certificate.CertFile;
    https.KeyFile = certificate.KeyFile;
    https.RootCertFile = certificate.CaCertFile;
    StartServer(https);
    page = DumpDom(browser_, QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(login));
    EXPECT_TRUE(page.contains("id=\"tree\"")) << page.toStdString();
}

QORV_INSTANTIATE_DATABASE_TEST(BrowserTest);

}  // namespace
