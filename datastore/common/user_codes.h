#pragma once

#include <QByteArray>
#include <QString>

// CRC-16/MODBUS of the bytes (reflected polynomial 0xA001, start 0xFFFF), its two
// bytes swapped as they travel on the wire.
int Crc16(const QByteArray& bytes);

// A code of exactly `digits` decimal digits computed from three texts, independent of
// their case. USERS.USERCODE = ComputeKeyedCode(user name, "USER", UserCodeConstant, 8):
// a user row counts only when a program of this installation made its code.
int ComputeKeyedCode(const QString& text1, const QString& text2, const QString& text3, int digits);
