// The configuration-transfer folder scan: group files copied per station, files
// recorded as the stations' pending transfers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "collector/core/config_transfer_scan.h"
#include "collector/core/station_table.h"

namespace {

// Each test has its own temporary folder and station table. Files and stations are set up first,
// then Scan makes one pass over the folder, and the test compares the files left with each
// station's PendingFile.
class ConfigTransferScanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    TStationLink* AddStation(const QString& serialNumber, const QString& name) {
        TStationLink* added = nullptr;
        stations_.WithLinks([&](TStationLinks& links) {
            links.push_back(std::make_unique<TStationLink>(serialNumber));
            links.back()->StationName = name;
            // The table holds its links by unique_ptr, so this pointer stays valid when later
            // stations are added.
            added = links.back().get();
        });
        return added;
    }
    void Write(const QString& name, const QByteArray& content) {
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Read(const QString& name) {
        QFile file(folder_.filePath(name));
        // The marker keeps a missing file apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    QStringList Files() { return QDir(folder_.path()).entryList(QDir::Files, QDir::Name); }
    void Scan() { ScanConfigTransferDir(folder_.path(), stations_); }

    QTemporaryDir folder_;
    TStationTable stations_;
};

TEST_F(ConfigTransferScanTest, AGroupFileBecomesOneCopyPerStationRecordedInTheSameScan) {
    TStationLink* north1 = AddStation("111", "North-1");
    TStationLink* north2 = AddStation("222", "north-2");
    TStationLink* south = AddStation("333", "South");
    Write("net_north.cfg", "group");
    Write("FW_333.BIN", "firmware");
    Write("a.cfg", "no key");
    Write("x_south.cfg.txt", "a cfg inside the name");
    Scan();
    EXPECT_EQ(Files(),
              QStringList({"FW_333.BIN", "a.cfg", "logger_111.cfg", "logger_222.cfg", "x_south.cfg.txt"}));
    EXPECT_EQ(Read("logger_111.cfg"), "group");
    EXPECT_EQ(Read("logger_222.cfg"), "group");
    EXPECT_EQ(north1->PendingFile, "logger_111.cfg");
    EXPECT_EQ(north2->PendingFile, "logger_222.cfg");
    EXPECT_EQ(south->PendingFile, "FW_333.BIN");
}

TEST_F(ConfigTransferScanTest, AFileForNoStationWaitsForTheNextScan) {
    Write("net_west.cfg", "group");
    Scan();
    // With no match the group file must keep its name, or the key "west" would be lost before
    // West-1 is added.
    EXPECT_EQ(Files(), QStringList({"net_west.cfg"}));
    TStationLink* west = AddStation("444", "West-1");
    Scan();
    EXPECT_EQ(Files(), QStringList({"logger_444.cfg"}));
    EXPECT_EQ(west->PendingFile, "logger_444.cfg");
}

TEST_F(ConfigTransferScanTest, AStationsOwnCopyNeverReplacesAnotherStationsFile) {
    // Station 111's copy would go on to every station whose name begins with "111".
    AddStation("111", "111-Quay");
    TStationLink* other = AddStation("222", "111-Pier");
    // Read as a group file, its key "111" would also match 111-Pier, and the copy for that station
    // would overwrite logger_222.cfg. A key that is a station's serial number therefore belongs to
    // that station alone.
    Write("logger_111.cfg", "for 111");
    Write("logger_222.cfg", "for 222");
    // A serial number that is no file name gets no copy.
    TStationLink* odd = AddStation("../x", "Net-odd");
    // The key "net" matches Net-odd, but the copy would be called logger_../x.cfg, which is a
    // path. With no copy made, the group file stays where it is.
    Write("net_net.cfg", "group");
    Scan();
    EXPECT_EQ(Read("logger_222.cfg"), "for 222");
    EXPECT_EQ(other->PendingFile, "logger_222.cfg");
    EXPECT_TRUE(odd->PendingFile.isEmpty());
    EXPECT_EQ(Files(), QStringList({"logger_111.cfg", "logger_222.cfg", "net_net.cfg"}));
}

}  // namespace
