// Reports written into a folder: a new file, appended, replaced, and a name that would
// leave the folder.
#include <gtest/gtest.h>

#include <QFile>

#include "tests/reportscheduler/delivery_fixture.h"

namespace {

using qorv::testing::DeliveryTest;

class DiskDelivery : public DeliveryTest {
protected:
    QByteArray Read(const QString& name) {
        QFile file(reports.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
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

    Write("b.txt", "a much longer old report");
    SetBody("short");
    ASSERT_TRUE(Deliver(htFolder, "b.txt").Delivered());
    EXPECT_EQ(Read("b.txt"), "short");
    EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files), QStringList({"a.txt", "b.txt"}));
}

TEST_P(DiskDelivery, AFileNameLeavingTheFolderFailsAndWritesNothing) {
    SetHost(htFolder, reports.filePath("inner"));
    QDir().mkpath(reports.filePath("inner"));
    for (const char* name : {"../x", "..", "sub/../../y"}) {
        const auto outcome = Deliver(htFolder, name);
        EXPECT_EQ(outcome.State, kTaskFailed) << name;
        EXPECT_TRUE(outcome.ErrorText.contains("leaves the report folder")) << qPrintable(outcome.ErrorText);
    }
    EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(QDir(reports.filePath("inner")).isEmpty());
}

TEST_P(DiskDelivery, AMissingFolderFailsWithTheSystemsMessage) {
    SetHost(htFolder, reports.filePath("missing"));
    const auto outcome = Deliver(htFolder, "a.txt");
    EXPECT_EQ(outcome.State, kTaskFailed);
    EXPECT_FALSE(outcome.ErrorText.isEmpty());
}

QORV_INSTANTIATE_DATABASE_TEST(DiskDelivery);

}  // namespace
