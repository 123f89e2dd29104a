/*
 * Pins the exact checksum and the properties a keyed user code must keep: letter case has no
 * effect, name and constant do, and the digit count is met.
 */
#include "datastore/common/user_codes.h"

#include <gtest/gtest.h>

#include "datastore/common/program_names.h"

TEST(Crc16, ModbusCheckValueWithSwappedBytes) {
    // CRC-16/MODBUS of "123456789" is 0x4B37; it is returned byte-swapped.
    EXPECT_EQ(Crc16(QByteArrayLiteral("123456789")), 0x374B);
    // With no bytes to work on, the starting value 0xFFFF comes back, which looks the same with
    // its bytes swapped.
    EXPECT_EQ(Crc16(QByteArray()), 0xFFFF);
}

TEST(ComputeKeyedCode, EightDigitsIndependentOfCase) {
    InitRegistryAndServiceNames();
    const int admin = ComputeKeyedCode(QStringLiteral("admin"), QStringLiteral("USER"), UserCodeConstant, 8);
    EXPECT_EQ(admin, ComputeKeyedCode(QStringLiteral("ADMIN"), QStringLiteral("user"), UserCodeConstant, 8));
    EXPECT_NE(admin,
              ComputeKeyedCode(QStringLiteral("operator"), QStringLiteral("USER"), UserCodeConstant, 8));
    EXPECT_NE(admin,
              ComputeKeyedCode(QStringLiteral("admin"), QStringLiteral("USER"), QStringLiteral("ABCD"), 8));
    for (const char* name : {"", "a", "ADMINISTRATOR", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "Ünïcødé"}) {
        const int code =
            ComputeKeyedCode(QString::fromUtf8(name), QStringLiteral("USER"), UserCodeConstant, 8);
        EXPECT_GE(code, 10000000) << name;
        EXPECT_LE(code, 99999999) << name;
    }
    // Nine digits is the longest code an int can hold throughout: 999999999 fits below 2147483647,
    // many ten-digit numbers do not.
    for (int digits = 1; digits <= 9; ++digits) {
        const int code =
            ComputeKeyedCode(QStringLiteral("x"), QStringLiteral("USER"), UserCodeConstant, digits);
        EXPECT_EQ(QString::number(code).size(), digits);
    }
}
