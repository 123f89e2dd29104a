/*
 * Runs the real program as a child process and judges it from outside: by the hints the test
 * messenger receives, the files in the program folder, standard output and the exit status. SetUp
 * puts the messenger and the INI in place before a test starts anything. A test then lays out the
 * data files, starts the program, stops it and compares what it saved. One process object serves
 * successive runs, so a run must have ended before the next begins.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "tests/collector/collector_fixture.h"
#include "tests/collector/messenger_log.h"

using qorv::testing::TestMessenger;

namespace {

// The real program, started headless in the test's program folder.
class CollectorProgram : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        TestMessenger::Install();
        messenger_ = std::make_unique<TestMessenger>();
        WriteFile(
            InProgramFolder("QORVDataCollector.ini"),
            QStringLiteral("[SETTINGS]\nimportdir=%1/import\ntcp=0\narchive=0\ntcpuser=logger\ntcppsw=pw\n")
                .arg(ProgramFolder())
                .toUtf8());
    }
    // A failed ASSERT can leave a test while the program still runs; killing it here keeps it from
    // outliving the test.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString Points() const { return InProgramFolder("QORVDataCollector.dat"); }
    QString Stations() const { return InProgramFolder("QORVDataCollector.lst"); }

    // Counts over everything the messenger holds, so the number grows from run to run within one
    // test.
    int HintCount(const QString& text) const {
        int count = 0;
        for (const auto& hint : qorv::testing::Hints(*messenger_)) {
            count += hint.Value("eventtext") == text ? 1 : 0;
        }
        return count;
    }

    // Starts the program and waits until it has announced itself.
    void Start(const QStringList& arguments = {}) {
        // Taken before the launch so that an earlier run's hint cannot pass for this one's: the
        // second Start of a test begins at 1 and waits for 2.
        const int started = HintCount("Application started");
        process_.setProgram(QStringLiteral(QORV_COLLECTOR_PROGRAM));
        process_.setArguments(arguments);
        process_.start();
        ASSERT_TRUE(process_.waitForStarted(10000));
        ASSERT_TRUE(ServeUntil([&] { return HintCount("Application started") > started; }, 20000));
    }

    void StopWithSigterm() {
        // On Unix this sends SIGTERM. Dying from the signal would show as a crash exit; NormalExit
        // with code 0 needs the program to handle it and leave by itself.
        process_.terminate();
        ASSERT_TRUE(process_.waitForFinished(20000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    }

    std::unique_ptr<TestMessenger> messenger_;
    QProcess process_;
};

// Two records of 14 fields, compared byte for byte after a run, so they must keep the program's
// own output format: six decimals, quoted station name, a bare line feed at the end.
const QByteArray kPoints =
    "12345678;TEMP;C;24/01/15 10:30:00.000;21.500000;Temperature;Temperature;0.000000;0.000000;100.000000;"
    "100.000000;0;\"Station one\";0\n"
    "12345678;RH;%;24/01/15 10:30:00.000;55.000000;RH;RH;0.000000;0.000000;100.000000;100.000000;0;\"Station "
    "one\";0\n";

}  // namespace

TEST_F(CollectorProgram, StartsAndStopsCleanlyOnSigterm) {
    WriteFile(Points(), kPoints);
    WriteFile(Stations(), "12345678\n");
    Start();
    StopWithSigterm();
    EXPECT_EQ(HintCount("Application stopped"), 1);
    EXPECT_TRUE(QDir(InProgramFolder("import")).exists());
    // Nothing stored them meanwhile: the queued points are saved again, unchanged.
    EXPECT_EQ(ReadFile(Points()), kPoints);
    const QByteArray stations = ReadFile(Stations());
    EXPECT_TRUE(stations.startsWith("\"12345678\";")) << stations.toStdString();
    EXPECT_TRUE(stations.contains("\"logger\""));  // the INI's user for a bare line
}

TEST_F(CollectorProgram, RunsAsAServiceAndStopsOnSigterm) {
    Start({"/RUNASSERVICE"});
    // The threads' status lines go to standard output, as every unattended program's do.
    WriteFile(InProgramFolder("import/.part"), "L;A;Air temperature;C\r\nD;240115103000.000;A;5\r\n");
    // Renaming within the folder makes the finished file appear at once under its import name, so
    // it cannot be picked up half written.
    ASSERT_TRUE(QFile::rename(InProgramFolder("import/.part"),
                              InProgramFolder("import/QORV_S1_SN1_240115_103000.000.txt")));
    QByteArray output;
    EXPECT_TRUE(ServeUntil(
        [&] {
            // Each read empties the buffer, and a status line may arrive in pieces, so the output
            // is collected before it is searched.
            output += process_.readAllStandardOutput();
            return output.contains("Importing file: QORV_S1_SN1_240115_103000.000.txt");
        },
        20000))
        << output.toStdString();
    StopWithSigterm();
    EXPECT_EQ(HintCount("Application stopped"), 1);
}

TEST_F(CollectorProgram, KillDashNineLosesNothingThatWasSaved) {
    WriteFile(Points(), kPoints);
    WriteFile(Stations(), "12345678\n");
    Start();
    StopWithSigterm();
    // Read after a clean run because the program rewrites the bare station line in its full form.
    const QByteArray savedStations = ReadFile(Stations());

    Start();
    // SIGKILL gives the program no chance to save, so the third run can only load what the first
    // left on disk.
    process_.kill();
    ASSERT_TRUE(process_.waitForFinished(10000));

    Start();
    StopWithSigterm();
    EXPECT_EQ(ReadFile(Points()), kPoints);  // neither lost nor doubled
    EXPECT_EQ(ReadFile(Stations()).left(12), savedStations.left(12));
    EXPECT_EQ(ReadFile(Stations()).count('\n'), 1);
}

TEST_F(CollectorProgram, ConfigureShowsOnlyTheSettingsDialog) {
    const QByteArray settings = ReadFile(InProgramFolder("QORVDataCollector.ini"));
    // Start is not used here: it waits for the "Application started" hint, which this mode must
    // not send.
    process_.start(QStringLiteral(QORV_COLLECTOR_PROGRAM), {"x", "/configure"});
    ASSERT_TRUE(process_.waitForStarted(10000));
    // The dialog has read the settings when it has made the folders it offers.
    ASSERT_TRUE(ServeUntil([&] { return QDir(InProgramFolder("import")).exists(); }, 20000));
    StopWithSigterm();
    EXPECT_EQ(HintCount("Application started"), 0);
    EXPECT_EQ(ReadFile(InProgramFolder("QORVDataCollector.ini")), settings);
}
