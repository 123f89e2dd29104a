#pragma once

#include <QString>

#include "datastore/common/string_list.h"

class QSerialPort;

// The serial ports of this computer, as the settings dialog offers them for the radio
// modem: every present serial device (ttyS, ttyUSB, ttyACM, ...) by its device name, in
// the order the system lists them, each once. Data modems are serial devices here, so
// they are among them. Reports no errors: what cannot be listed is missing.
void EnumComPorts(TStringList& list);

// The device file a port name is opened under: a path (holding "/") stays as it is; a
// name carried over from a Windows installation, COM1, COM2, ..., is the n-th serial
// port /dev/ttyS(n-1); any other name (ttyUSB0) is a device in /dev. Empty stays empty.
QString ComPortFileName(const QString& portName);

// Opens the port under ComPortFileName(portName) for reading and writing, exclusively,
// and sets the line: the baud rate, 8 data bits, no parity, one stop bit, no flow
// control of any kind, RTS off. On failure the port is closed and `error` is
// "Failed to open communication port: " followed by the port name.
bool OpenCollectorPort(QSerialPort& port, const QString& portName, int baudRate, qint64 readBufferSize,
                       QString& error);
