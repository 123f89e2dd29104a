#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The radio link's framing. An SOH frame runs from 0x01 to 0x04 (EOT) and carries no
// checksum; an STX frame runs from 0x02 to 0x03 (ETX) and ends with a CRC-16/MODBUS of
// everything after the STX, written as four hexadecimal digits. Inside a frame a
// carriage return ends a line; a line beginning with "Zelvo-" or "QORV" is the header
// MODULE_station_serial, every other line (empty ones too) is data.

// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001, no final XOR) over the
// first `length` bytes of the text (all of it when it is shorter).
quint16 Crc16Modbus(const QByteArray& text, qsizetype length);

// A completed frame.
struct TRadioFrame {
    enum TOutcome {
        Good,           // an SOH frame, or an STX frame whose checksum matches
        ChecksumError,  // an STX frame whose checksum does not match
        TooLong,        // more than kMaxFrameBytes before its end: dropped
    };
    TOutcome Outcome = Good;
    QString Module;
    QString StationName;
    QString SerialNumber;  // empty: the frame named no station
    QList<QByteArray> DataLines;
    QByteArray ChecksumReceived;  // an STX frame's last four characters
    quint16 ChecksumExpected = 0;
};

// Cuts the byte stream into frames.
class TRadioFrameReader {
public:
    // `modules`: the module kinds whose header carries the serial number as third part
    // (for any other module the station name is the serial number).
    explicit TRadioFrameReader(QStringList modules);

    // Reads the bytes; calls `done` for every frame that completes among them.
    void Add(const QByteArray& bytes, const std::function<void(const TRadioFrame&)>& done);

    // A frame that grows longer than this is dropped, so a line that never ends cannot
    // fill the memory.
    static constexpr qsizetype kMaxFrameBytes = 64 * 1024;

private:
    enum class TState { Idle, Soh, Stx };

    void Begin(TState state);
    void EndLine();
    void Complete(const std::function<void(const TRadioFrame&)>& done);

    QStringList modules_;
    TState state_ = TState::Idle;
    TRadioFrame frame_;
    QByteArray line_;
    QByteArray checksumText_;  // every byte after the STX but NUL, line ends included
};
