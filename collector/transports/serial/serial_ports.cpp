/*
 * Lists the serial ports, maps a configured port name to a device file, and opens that device with
 * fixed line settings. Opening goes through the mapping, so callers pass the name as configured,
 * and error texts show it in that form.
 */
#include "collector/transports/serial/serial_ports.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>

void EnumComPorts(TStringList& list) {
    list.Clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = info.portName();
        if (!name.isEmpty() && !list.Items().contains(name, Qt::CaseInsensitive)) {
            list.Add(name);
        }
    }
}

QString ComPortFileName(const QString& portName) {
    if (portName.isEmpty() || portName.contains(QLatin1Char('/'))) {
        return portName;
    }
    static const QRegularExpression windowsName(QStringLiteral("^COM([0-9]{1,3})$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = windowsName.match(portName);
    // COM3 becomes /dev/ttyS2, in either case of letters. COM0 has no port before it and falls
    // through to /dev/COM0, as does any name the pattern does not match.
    if (match.hasMatch() && match.captured(1).toInt() >= 1) {
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    }
    return QStringLiteral("/dev/") + portName;
}

bool OpenCollectorPort(QSerialPort& port, const QString& portName, int baudRate, qint64 readBufferSize,
                       QString& error) {
    port.setPortName(ComPortFileName(portName));
    // Bytes the thread has not read yet stay in the driver, not in an ever-growing buffer.
    port.setReadBufferSize(readBufferSize);
    // The chain stops at the first step that fails, and an empty name never reaches open.
    const bool opened = !portName.isEmpty() && port.open(QIODevice::ReadWrite) &&
                        port.setBaudRate(baudRate) && port.setDataBits(QSerialPort::Data8) &&
                        port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop) &&
                        port.setFlowControl(QSerialPort::NoFlowControl);
    if (!opened) {
        // The device may have opened and then refused a setting. It must not stay open, since the
        // radio thread takes an open port as ready to read.
        port.close();
        error = QStringLiteral("Failed to open communication port: ") + portName;
        return false;
    }
    // Not every device has an RTS line (a pseudo-terminal has none): that is no failure.
    port.setRequestToSend(false);
    // A refused RTS change would otherwise leave its error behind on a port that opened well.
    port.clearError();
    return true;
}
