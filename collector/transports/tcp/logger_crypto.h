#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// Password digests and the AES-128 framing of the logger protocol. Loggers in the
// field speak exactly this: single blocks under one key, no chaining, no IV.

using AesBlock = std::array<std::uint8_t, 16>;
using AesKey = std::array<std::uint8_t, 16>;

// The AES state of one TCP connection.
struct QORV_AES {
    int Position = 0;  // data bytes of Block already delivered
    int Sequence = 0;  // sequence number of the last block received (0..15)
    AesBlock Block{};  // the last block received, decrypted; byte 15 = (count << 4) | sequence
    QString KeyText;   // 32 upper-case hex digits; empty until a password check sets it
};

// MD5 of the text's bytes (UTF-8) as 32 upper-case hexadecimal digits.
QString Md5Hex(const QString& text);
QString Md5Hex(const QByteArray& bytes);

// The 16 key bytes of a key text: its first 32 digits read in pairs as hexadecimal
// numbers; a pair that is no number, or missing, gives 0.
AesKey AesKeyFromText(const QString& keyText);

void AesEncryptBlock(AesBlock& block, const AesKey& key);
void AesDecryptBlock(AesBlock& block, const AesKey& key);

// Data cut into AES blocks of up to 15 data bytes each, byte 15 holding
// (count << 4) | (sequence & 15), the sequence starting at 0; empty data give one block
// with count 0. The result is what goes on the wire.
QByteArray FrameAesData(const QByteArray& data, const QString& keyText);

// Deframing of one received block into the connection's state: decrypts `wire`
// (16 bytes) with the state's key into state.Block. Returns false, with the expected and
// received sequence numbers, when the block's sequence is neither 0 nor the previous
// sequence plus one.
bool AcceptAesBlock(QORV_AES& state, const QByteArray& wire, int& received, int& expected);
// Number of data bytes the current block carries.
inline int AesBlockCount(const QORV_AES& state) {
    return state.Block[15] >> 4;
}
