/*
 * Cuts a byte stream into frames with a small state machine. Add feeds it byte by byte, Begin
 * clears the buffers, EndLine sorts a finished line into header or data, and Complete judges the
 * checksum and hands the frame to the callback. The state outlives a call, so a frame may arrive
 * split over several calls.
 */
#include "collector/transports/serial/radio_frames.h"

#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr char kCarriageReturn = 0x0D;

}  // namespace

quint16 Crc16Modbus(const QByteArray& text, qsizetype length) {
    quint16 crc = 0xFFFF;
    const qsizetype count = std::min(length, text.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // would upset the upper half of the CRC.
        crc ^= static_cast<quint8>(text[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
        }
    }
    return crc;
}

TRadioFrameReader::TRadioFrameReader(QStringList modules) : modules_(std::move(modules)) {}

void TRadioFrameReader::Begin(TState state) {
    state_ = state;
    frame_ = TRadioFrame();
    line_.clear();
    checksumText_.clear();
}

void TRadioFrameReader::EndLine() {
    if (line_.startsWith("Zelvo-") || line_.startsWith("QORV")) {
        TStringList parts;
        const int count =
            SplitDelimitedText(QString::fromLatin1(line_), QStringLiteral("_"), QStringLiteral("\""), parts);
        frame_.Module = parts[0];
        // With QORV among the modules, QORV_North_0042 gives the serial number 0042, without it
        // North. Fewer than three parts set neither station nor serial number.
        if (count > 2) {
            frame_.StationName = parts[1];
            frame_.SerialNumber = modules_.contains(frame_.Module, Qt::CaseInsensitive) ? parts[2] : parts[1];
        }
    } else {
        frame_.DataLines.append(line_);
    }
    line_.clear();
}

void TRadioFrameReader::Complete(const std::function<void(const TRadioFrame&)>& done) {
    if (state_ == TState::Stx) {
        frame_.ChecksumReceived = checksumText_.right(4);
        frame_.ChecksumExpected = Crc16Modbus(checksumText_, checksumText_.size() - 4);
        bool isNumber = false;
        const uint received = QString::fromLatin1(frame_.ChecksumReceived).toUInt(&isNumber, 16);
        // A frame of just FFFF would pass without the size check, since the CRC of no bytes is
        // 0xFFFF.
        const bool good = checksumText_.size() >= 5 && isNumber && received == frame_.ChecksumExpected;
        frame_.Outcome = good ? TRadioFrame::Good : TRadioFrame::ChecksumError;
    }
    done(frame_);
    Begin(TState::Idle);
}

void TRadioFrameReader::Add(const QByteArray& bytes, const std::function<void(const TRadioFrame&)>& done) {
    for (const char byte : bytes) {
        // An STX starts afresh in any state and drops an unfinished frame without a callback. An
        // SOH does the same except within an STX frame, where it is skipped and stays out of the
        // checksum.
        if (byte == kStx) {
            Begin(TState::Stx);
            continue;
        }
        if (byte == kSoh) {
            if (state_ != TState::Stx) {
                Begin(TState::Soh);
            }
            continue;
        }
        if (state_ == TState::Idle || byte == 0) {
            continue;
        }
        if ((state_ == TState::Soh && byte == kEot) || (state_ == TState::Stx && byte == kEtx)) {
            Complete(done);
            continue;
        }
        checksumText_.append(byte);
        if (byte == kCarriageReturn) {
            EndLine();
        } else if (static_cast<quint8>(byte) > 13) {
            line_.append(byte);
        }
        // 65536 bytes still pass; one more drops the frame, and its rest is ignored in the idle
        // state until the next STX or SOH.
        if (checksumText_.size() > kMaxFrameBytes) {
            TRadioFrame dropped;
            dropped.Outcome = TRadioFrame::TooLong;
            done(dropped);
            Begin(TState::Idle);
        }
    }
}
