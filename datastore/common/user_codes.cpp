/*
 * Turns three texts into a decimal code of a wanted length. ComputeKeyedCode packs a CRC of the
 * joined texts and two byte sums into 31 bits, then folds that number into the range of the wanted
 * digits. Stored codes are compared with fresh ones, so a change to any step makes the existing
 * codes invalid.
 */
#include "datastore/common/user_codes.h"

#include <array>
#include <cstdint>

namespace {

std::array<std::uint16_t, 256> BuildCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

int ByteSum(const QByteArray& bytes) {
    int sum = 0;
    // The cast makes bytes of 128 and more count as positive where char is signed.
    for (const char c : bytes) {
        sum += static_cast<unsigned char>(c);
    }
    return sum;
}

}  // namespace

int Crc16(const QByteArray& bytes) {
    static const std::array<std::uint16_t, 256> table = BuildCrcTable();
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(c)) & 0xFF]);
    }
    // For the text "123456789" the CRC is 0x4B37 and the result 0x374B.
    return ((crc & 0xFF) << 8) | (crc >> 8);
}

int ComputeKeyedCode(const QString& text1, const QString& text2, const QString& text3, int digits) {
    const QByteArray first = text1.toUpper().toUtf8();
    const QByteArray second = text2.toUpper().toUtf8();
    const QByteArray joined = (text1 + text2 + text3).toUpper().toUtf8();

    // CRC in bits 16..30, the byte sum of text1 in bits 8..15, that of text2 in 0..7.
    const std::int64_t packed = (static_cast<std::int64_t>(Crc16(joined) & 0x7FFF) << 16) |
                                ((ByteSum(first) & 0xFF) << 8) | (ByteSum(second) & 0xFF);

    // The smallest number with the wanted digits: 10000000 for 8.
    std::int64_t lowest = 1;
    for (int i = 1; i < digits; ++i) {
        lowest *= 10;
    }
    // Folding keeps the result below 10^digits: lowest + (bound - 1) = 10^digits - 2.
    const std::int64_t bound = 9 * lowest - 1;
    std::int64_t code = packed;
    if (code < lowest) {
        code += lowest;
    }
    // With 8 digits the bound is 89999999, so a packed 2147483647 leaves the remainder 77483670
    // and becomes 87483670.
    if (code > bound) {
        code = lowest + code % bound;
    }
    return static_cast<int>(code);
}
