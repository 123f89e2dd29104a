// Port names, their device files, and opening a port for the collector.
#include <gtest/gtest.h>

#include <QSerialPort>

#include "collector/transports/serial/serial_ports.h"
#include "tests/support/pseudo_terminal.h"

namespace {

// COM numbers count from 1 and ttyS from 0, so COM1 is ttyS0 and com12 is ttyS11, in either case.
// COM0 has no counterpart and is treated like any other name: /dev/ is put in front. A full path
// and an empty name stay as they are.
TEST(SerialPorts, PortNamesMapToDeviceFiles) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},        {"com12", "/dev/ttyS11"},       {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyACM1", "/dev/ttyACM1"}, {"LPT1", "/dev/LPT1"},       {"COM0", "/dev/COM0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComPortFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.file)) << c.name;
    }
}

TEST(SerialPorts, ListNamesEachPortOnce) {
    TStringList ports;
    // The leftover entry shows that the list is replaced, not added to. A machine without ports
    // passes too.
    ports.Add(QStringLiteral("stale"));
    EnumComPorts(ports);
    EXPECT_FALSE(ports.Items().contains(QStringLiteral("stale")));
    EXPECT_EQ(ports.Items().size(), QSet<QString>(ports.Items().begin(), ports.Items().end()).size());
}

TEST(SerialPorts, OpensExclusivelyWithTheLineSettings) {
    qorv::testing::PseudoTerminal line;
    QSerialPort port;
    QString error;
    ASSERT_TRUE(OpenCollectorPort(port, line.DevicePath(), 19200, 2048, error)) << error.toStdString();
    EXPECT_EQ(port.baudRate(), 19200);
    EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
    EXPECT_EQ(port.parity(), QSerialPort::NoParity);
    EXPECT_EQ(port.flowControl(), QSerialPort::NoFlowControl);

    // The first port is still open, so this attempt must fail, name the device and leave the
    // second port closed.
    QSerialPort second;
    EXPECT_FALSE(OpenCollectorPort(second, line.DevicePath(), 19200, 2048, error));
    EXPECT_EQ(error, QStringLiteral("Failed to open communication port: ") + line.DevicePath());
    EXPECT_FALSE(second.isOpen());
}

}  // namespace
