#include "collector/transports/serial/sms_pdu.h"

#include <array>
#include <stdexcept>

namespace {

// The default alphabet in Latin-1; 0 marks the characters that become a full stop.
constexpr std::array<quint8, 128> kGsmToLatin1 = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xE7, 0,    0xD8, 0xF8, 0x0D, 0xC5, 0xE5,
    0,    0x5F, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0xC6, 0xE6, 0xDF, 0xC9,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0,    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};

enum class TAlphabet { Gsm7, EightBit, Ucs2 };

// The alphabet of a data coding scheme (3GPP TS 23.038, chapter 4); reserved values are
// read as the default alphabet, as the standard asks. Sets `compressed` for a text the
// sender compressed.
TAlphabet AlphabetOf(quint8 scheme, bool& compressed) {
    compressed = false;
    const int group = scheme >> 4;
    if (group <= 0x7) {  // general coding, with or without automatic deletion
        compressed = (scheme & 0x20) != 0;
        switch ((scheme >> 2) & 0x3) {
        case 1:
            return TAlphabet::EightBit;
        case 2:
            return TAlphabet::Ucs2;
        default:
            return TAlphabet::Gsm7;
        }
    }
    if (group == 0xE) {  // message waiting indication, UCS2 text
        return TAlphabet::Ucs2;
    }
    if (group == 0xF) {  // data coding / message class
        return (scheme & 0x04) != 0 ? TAlphabet::EightBit : TAlphabet::Gsm7;
    }
    return TAlphabet::Gsm7;
}

// Takes octets from the front of the hexadecimal text.
class THexReader {
public:
    explicit THexReader(const QString& hex) : hex_(hex) {}

    quint8 Octet() {
        if (position_ + 2 > hex_.size()) {
            throw std::runtime_error("the PDU is cut short");
        }
        bool ok = false;
        const uint value = QStringView(hex_).mid(position_, 2).toUInt(&ok, 16);
        if (!ok) {
            throw std::runtime_error("the PDU is not hexadecimal");
        }
        position_ += 2;
        return static_cast<quint8>(value);
    }
    void Skip(int octets) {
        for (int i = 0; i < octets; ++i) {
            Octet();
        }
    }
    QByteArray Octets(int count) {
        QByteArray octets;
        for (int i = 0; i < count; ++i) {
            octets.append(static_cast<char>(Octet()));
        }
        return octets;
    }

private:
    const QString& hex_;
    qsizetype position_ = 0;
};

}  // namespace

char GsmToAnsi(quint8 septet) {
    const quint8 latin1 = kGsmToLatin1[septet & 0x7F];
    return static_cast<char>(latin1 == 0 ? '.' : latin1);
}

QByteArray DecodeUserData(const QByteArray& octets, int septetCount) {
    QByteArray septets;
    quint8 previous = 0;
    for (int i = 0; i < octets.size() && septets.size() < septetCount; ++i) {
        const quint8 octet = static_cast<quint8>(octets[i]);
        const int shift = i % 7;
        quint8 septet = static_cast<quint8>((octet << shift) & 0x7F);
        if (shift > 0) {
            septet |= static_cast<quint8>(previous >> (8 - shift));
        }
        septets.append(static_cast<char>(septet));
        // Seven octets hold eight septets: the eighth is the top of the seventh octet.
        if (shift == 6 && septets.size() < septetCount) {
            septets.append(static_cast<char>(octet >> 1));
        }
        previous = octet;
    }
    return septets;
}

bool DecodeSmsPdu(const QString& pdu, int tpduLength, QString& text, QString& error) {
    const QString hex = pdu.trimmed();
    try {
        THexReader reader(hex);
        if (tpduLength < hex.size() / 2) {
            reader.Skip(reader.Octet());  // service centre: its length, type and number
        }
        reader.Skip(1);                       // message type and flags
        const int digits = reader.Octet();    // originating address
        reader.Skip(1 + (digits + 1) / 2);    // its type and the digits, two per octet
        reader.Skip(1);                       // protocol identifier
        bool compressed = false;
        const TAlphabet alphabet = AlphabetOf(reader.Octet(), compressed);
        reader.Skip(7);  // service centre time stamp
        const int length = reader.Octet();
        if (compressed) {
            throw std::runtime_error("the text is compressed");
        }
        switch (alphabet) {
        case TAlphabet::Gsm7: {
            const QByteArray septets = DecodeUserData(reader.Octets((length * 7 + 7) / 8), length);
            QByteArray latin1;
            for (char septet : septets) {
                latin1.append(GsmToAnsi(static_cast<quint8>(septet)));
            }
            text = QString::fromLatin1(latin1);
            break;
        }
        case TAlphabet::EightBit:
            text = QString::fromLatin1(reader.Octets(length));
            break;
        case TAlphabet::Ucs2: {
            const QByteArray octets = reader.Octets(length);
            QString decoded;
            for (int i = 0; i + 1 < octets.size(); i += 2) {
                decoded.append(QChar(static_cast<char16_t>((static_cast<quint8>(octets[i]) << 8) |
                                                           static_cast<quint8>(octets[i + 1]))));
            }
            text = decoded;
            break;
        }
        }
    } catch (const std::exception& e) {
        error = QString::fromLatin1(e.what());
        return false;
    }
    return true;
}
