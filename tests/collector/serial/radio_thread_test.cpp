// The radio collector on a pseudo-terminal: frames become import files.
#include <gtest/gtest.h>

#include <QDir>

#include "collector/core/auto_reset_event.h"
#include "unattended/status_display.h"
#include "collector/transports/serial/radio_frames.h"
#include "collector/transports/serial/radio_thread.h"
#include "tests/collector/collector_fixture.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using qorv::testing::PseudoTerminal;

// Builds a frame whose checksum covers the body alone, without the start byte. The zero padding
// matters: a checksum of 0x0ab would otherwise be sent as two digits instead of "00ab".
QByteArray StxFrame(const QByteArray& body) {
    return "\x02" + body + QByteArray::number(Crc16Modbus(body, body.size()), 16).rightJustified(4, '0') + "\x03";
}

// Runs the collector thread against a pseudo-terminal. The thread gets pointers to the two
// displays here, so a test must end its thread before the fixture goes.
class RadioThreadTest : public qorv::testing::CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        // The setup passes no event to the thread; both sides meet through this name, and a pulse
        // here cuts the thread's wait short.
        collectEvent_ = CreateNamedEvent(QLatin1String(kCollectEventName));
        QDir().mkpath(ImportFolder());
    }

    std::unique_ptr<TRadioThread> StartThread(const QString& portName, int retryWaitMs) {
        TRadioThreadSetup setup;
        setup.ImportDirectory = ImportFolder();
        setup.StatusDisplay = &status_;
        setup.ErrorDisplay = &errors_;
        setup.PortName = portName;
        setup.RetryWaitMs = retryWaitMs;
        // Every frame at the same second and millisecond.
        setup.Clock = [] { return EncodeDate(2024, 3, 15) + EncodeTime(12, 0, 0); };
        return std::make_unique<TRadioThread>(std::move(setup));
    }

    void Stop(TRadioThread& thread) {
        thread.Terminate();
        EXPECT_TRUE(ServeUntil([&] {
            // Terminate alone does not cut short a wait of up to a minute. Pulsing on each pass
            // also reaches a thread that enters its wait after an earlier pulse.
            collectEvent_->Pulse();
            return !thread.Running();
        }));
    }

    QString ImportFolder() const { return InProgramFolder(QStringLiteral("import")); }
    QStringList ImportFiles() const { return QDir(ImportFolder()).entryList(QDir::Files, QDir::Name); }

    std::shared_ptr<TAutoResetEvent> collectEvent_;
    TStatusDisplay status_;
    TStatusDisplay errors_;
};

TEST_F(RadioThreadTest, FramesOfOneSecondBecomeSeparateImportFiles) {
    PseudoTerminal radio;
    ASSERT_TRUE(radio.IsOpen());
    auto thread = StartThread(radio.DevicePath(), 60000);
    ASSERT_TRUE(ServeUntil([&] { return thread->OpenAttempts() == 1; }));
    // Two good frames and one with a wrong checksum. The bad one goes last, so its status line
    // shows that the two before it have been handled.
    radio.Write(StxFrame("QORV_Site_1234\r12.5\r") + StxFrame("QORV_Site_1234\r12.6\r") +
                "\x02QORV_Site_1234\r9\rdead\x03");
    ASSERT_TRUE(ServeUntil([&] { return status_.Lines().join('\n').contains("Checksum Error"); }));
    Stop(*thread);

    const QStringList files = ImportFiles();
    // The second file moves on by one millisecond, from .000 to .001, instead of overwriting the
    // first.
    ASSERT_EQ(files, (QStringList{"QORV_Site_1234_240315_120000.000.txt", "QORV_Site_1234_240315_120000.001.txt"}));
    EXPECT_EQ(ReadFile(ImportFolder() + "/" + files[0]), QByteArray("12.5\r\n"));
    EXPECT_EQ(ReadFile(ImportFolder() + "/" + files[1]), QByteArray("12.6\r\n"));
    // The newest status line is at index 0, so the last good frame's line is at 1.
    EXPECT_TRUE(status_.Lines().value(1).endsWith(" Processing Radio date received from: 1234"));
    EXPECT_TRUE(status_.Lines().value(0).startsWith("Checksum Error, got: dead, expected: "));
    EXPECT_EQ(errors_.Count(), 0);
}

TEST_F(RadioThreadTest, PortThatWillNotOpenIsTriedAgainAfterThePollInterval) {
    const QString missing = InProgramFolder(QStringLiteral("no-such-tty"));
    auto thread = StartThread(missing, 60000);
    ASSERT_TRUE(ServeUntil([&] { return errors_.Count() == 1; }));
    // Waiting out the interval, not trying again and again.
    QThread::msleep(200);
    EXPECT_EQ(thread->OpenAttempts(), 1);
    collectEvent_->Pulse();
    ASSERT_TRUE(ServeUntil([&] { return thread->OpenAttempts() == 2; }));
    Stop(*thread);
    // The second attempt failed as well, yet the same failure is listed only once.
    EXPECT_EQ(errors_.Count(), 1);
    EXPECT_TRUE(errors_.Lines().value(0).endsWith(" Failed to open communication port: " + missing));
}

TEST_F(RadioThreadTest, LineThatHangsUpIsReportedAndClosed) {
    auto radio = std::make_unique<PseudoTerminal>();
    auto thread = StartThread(radio->DevicePath(), 60000);
    ASSERT_TRUE(ServeUntil([&] { return thread->OpenAttempts() == 1; }));
    // The attempt count does not say that the port is open and being read; the pause gives the
    // thread time to get there before the line drops.
    QThread::msleep(100);
    radio->Close();
    ASSERT_TRUE(ServeUntil([&] { return errors_.Count() == 1; }));
    EXPECT_TRUE(errors_.Lines().value(0).contains("Radio Collector exception: ")) << errors_.Lines().value(0).toStdString();
    Stop(*thread);
}

}  // namespace
