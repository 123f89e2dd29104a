// Reports written into a folder: a new file, appended, replaced, and a name that would
// leave the folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "tests/reportscheduler/delivery_fixture.h"

namespace {

using qorv::testing::DeliveryTest;

// Read and Write go straight to the folder on disk, past the delivery code, so a test can prepare
// files and check results independently of what the thread reports.
class DiskDelivery : public DeliveryTest {
protected:
    QByteArray Read(const QString& name) {
        QFile file(reports.filePath(name));
        // The marker keeps a file that is not there apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, not
    // the test that called it.
    void Write(const QString& name, const QByteArray& content) {
        QFile file(reports.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir reports;
};

TEST_P(DiskDelivery, NewAppendedAndReplacedFiles) {
    SetHost(htFolder, reports.path() + "\\");  // the trailing backslash is dropped
    SetBody("new");
    ASSERT_TRUE(Deliver(htFolder, "a.txt").Delivered());
    EXPECT_EQ(Read("a.txt"), "new");

    SetBody("more");
    ASSERT_TRUE(Deliver(htFolder, "a.txt", kFileNameAppend).Delivered());
    EXPECT_EQ(Read("a.txt"), "newmore");

    // The old text is longer than the new one, so overwriting without truncating would show: it
    // would leave "shorth longer old report".
    Write("b.txt", "a much longer old report");
    SetBody("short");
    ASSERT_TRUE(Deliver(htFolder, "b.txt").Delivered());
    EXPECT_EQ(Read("b.txt"), "short");
    EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files), QStringList({"a.txt", "b.txt"}));
}

TEST_P(DiskDelivery, AFileNameLeavingTheFolderFailsAndWritesNothing) {
    // The host folder is one level below reports, so a name that climbs out by one step would land
    // in reports, where the test can see it.
    SetHost(htFolder, reports.filePath("inner"));
    QDir().mkpath(reports.filePath("inner"));
    // The last name goes down into sub and then up twice, which ends one level above the host
    // folder although it does not begin with two dots.
    for (const char* name : {"../x", "..", "sub/../../y"}) {
        const auto outcome = Deliver(htFolder, name);
        EXPECT_EQ(outcome.State, kTaskFailed) << name;
        EXPECT_TRUE(outcome.ErrorText.contains("leaves the report folder")) << qPrintable(outcome.ErrorText);
    }
    EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    // Folders count here too, so not even sub may have been created.
    EXPECT_TRUE(QDir(reports.filePath("inner")).isEmpty());
}

TEST_P(DiskDelivery, AMissingFolderFailsWithTheFileAndTheSystemsReason) {
    SetHost(htFolder, reports.filePath("missing"));
    // The folder is not created in either mode. The message is the full path, a colon and the
    // system's text for ENOENT.
    for (int mode : {0, kFileNameAppend}) {
        const auto outcome = Deliver(htFolder, "a.txt", mode);
        EXPECT_EQ(outcome.State, kTaskFailed);
        EXPECT_TRUE(outcome.ErrorText.startsWith(reports.filePath("missing/a.txt") + ": ")) << qPrintable(outcome.ErrorText);
        EXPECT_TRUE(outcome.ErrorText.contains(QString::fromLocal8Bit(strerror(ENOENT)))) << qPrintable(outcome.ErrorText);
    }
}

// A limit on the size of every file this process writes, as a full disk would set one:
// writes past it fail with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is set: the default action of SIGXFSZ ends the process.
        previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges. The limit holds for the whole process and therefore
        // also for the delivery thread.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the opposite order, so that the signal is still ignored for as long as the low
    // limit applies.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit saved_{};
    sighandler_t previousSignal_{};
};

TEST_P(DiskDelivery, AReportThatDoesNotFitLeavesTheFileAsItWasAndTheRetryAppendsItOnce) {
    SetHost(htFolder, reports.path());
    // The limit lies in the middle of the report; the test database stays far below it.
    const rlim_t limit = 8 * 1024 * 1024;
    // The file is limit - 10 + 1 bytes long, which leaves room for 9 more. Of the 40 bytes of the
    // report 9 fit and 31 do not, so the write fails partway and not at its first byte.
    const QByteArray old = QByteArray(qsizetype(limit) - 10, 'o') + "\n";
    Write("a.txt", old);
    SetBody(QString(40, 'r'));
    {
        // The inner block ends the limit before the retry below.
        FileSizeLimit full(limit);
        const auto appended = Deliver(htFolder, "a.txt", kFileNameAppend);
        EXPECT_EQ(appended.State, kTaskFailed);
        EXPECT_EQ(appended.ErrorText, reports.filePath("a.txt") + ": " + QString::fromLocal8Bit(strerror(EFBIG)));
        // The bytes that did fit must be gone again, otherwise the retry would append the whole
        // report behind a fragment of it.
        EXPECT_EQ(QFileInfo(reports.filePath("a.txt")).size(), old.size());
    }
    ASSERT_TRUE(Deliver(htFolder, "a.txt", kFileNameAppend).Delivered());
    EXPECT_EQ(Read("a.txt"), old + QByteArray(40, 'r'));
}

QORV_INSTANTIATE_DATABASE_TEST(DiskDelivery);

}  // namespace
