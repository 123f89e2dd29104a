// A scripted GSM modem's SMS and a scripted radio's frames, on pseudo-terminals, end as
// measurements: the collector core runs headless with its SMS, radio, disk and store threads.
#include <gtest/gtest.h>

#include "collector/core/collector_core.h"
#include "collector/core/collector_files.h"
#include "tests/collector/serial/sms_examples.h"
#include "unattended/status_display.h"
#include "collector/transports/serial/radio_frames.h"
#include "tests/collector/collector_database_fixture.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scripted_modem.h"

namespace {


// Adds nothing to the database fixture; it gives the parameterized test its own suite, which the
// macro at the end instantiates.
class SerialEndToEndTest : public qorv::testing::CollectorDatabaseTest {};

TEST_P(SerialEndToEndTest, SmsAndRadioFramesEndAsMeasurements) {
    qorv::testing::ScriptedModem modem;
    modem.Store(3, 0, kSmsPartExample, 50);
    qorv::testing::PseudoTerminal radio;
    // The ports must be in the INI before the core is created, since the pseudo-terminals' device
    // paths differ from run to run.
    QFile ini(ProgramFolder() + "/" + CollectorProgramName() + ".ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[SETTINGS]\nimportdir=%1/import\narchive=0\ncom=%2\nbaud=19200\nradioport=%3\n"
                             "radiorate=9600\n")
                  .arg(ProgramFolder(), modem.DevicePath(), radio.DevicePath())
                  .toUtf8());
    ini.close();

    TCollectorCore::Options options;
    options.Factories = DefaultCollectorWorkers();
    // Quitting and restarting do nothing here, so the core cannot end the test program.
    options.Quit = [](int) {};
    options.Restart = [](const QString&) {};
    TCollectorCore core(std::move(options));
    core.FormCreate();

    // The station is the last part of the first line, R100. The L line declares channel A and the
    // D line carries one value for it, hence one measurement below.
    const QByteArray body = "QORV_Pier_R100\rL;A;Air temperature;C\rD;240315120000.000;A;5\r";
    radio.Write("\x02" + body + QByteArray::number(Crc16Modbus(body, body.size()), 16) + "\x03");

    // The SMS must give three measurements for S1, one of them 12.7.
    const auto done = [&] { return StationMeasurements("S1") == 3 && StationMeasurements("R100") == 1; };
    EXPECT_TRUE(ServeUntil(done, 60000)) << StationMeasurements("S1") << " " << StationMeasurements("R100") << "\n"
                                         << qPrintable(core.ErrorDisplay().Lines().join('\n'));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MEASUREMENTS WHERE MEASUREDVALUE=12.7"), 1);
    // The message is deleted from the modem once it has been taken over.
    EXPECT_TRUE(modem.StoredIndexes().isEmpty());
    EXPECT_TRUE(core.FormDestroy());
}

QORV_INSTANTIATE_DATABASE_TEST(SerialEndToEndTest);

}  // namespace
