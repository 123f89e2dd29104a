#include "datastore/common/password_scrambling.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

int ScrambledCode(int code, int index, int k) {
    return (code + k - (index % k) + 1) % 256;
}

// True when no byte would become 0, which would end the stored text early.
bool FitsModulus(const QByteArray& bytes, int k) {
    for (int i = 0; i < bytes.size(); ++i) {
        if (ScrambledCode(static_cast<unsigned char>(bytes[i]), i, k) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString ScramblePassword(const QString& plain) {
    const QByteArray bytes = plain.toUtf8();
    // k is chosen at random from 5 to 19; one that would turn a byte into 0 is passed
    // over. Unscrambling reads k from the trailer, so any k from 1 to 223 reads back.
    const int first = static_cast<int>(QRandomGenerator::global()->bounded(5, 20));
    int k = 0;
    for (int step = 0; step < 15 && k == 0; ++step) {
        const int candidate = 5 + (first - 5 + step) % 15;
        if (FitsModulus(bytes, candidate)) {
            k = candidate;
        }
    }
    for (int candidate = 20; candidate <= 223 && k == 0; ++candidate) {
        if (FitsModulus(bytes, candidate)) {
            k = candidate;
        }
    }
    if (k == 0) {
        // No modulus avoids a 0 (only for very long passwords of such bytes): the plain
        // form, which reads back unchanged since UTF-8 never begins with 0x9B.
        return plain;
    }
    QString result;
    result.reserve(bytes.size() + 2);
    result.append(QChar(kScrambleMarker));
    for (int i = 0; i < bytes.size(); ++i) {
        result.append(QChar(static_cast<ushort>(ScrambledCode(static_cast<unsigned char>(bytes[i]), i, k))));
    }
    result.append(QChar(static_cast<ushort>(k + 32)));
    return result;
}

QString UnscramblePassword(const QString& text) {
    if (text.size() < 2 || text[0].unicode() != kScrambleMarker) {
        return text;
    }
    const int k = static_cast<int>(text[text.size() - 1].unicode()) - 32;
    if (k < 1) {
        return text;  // no scrambled text: the trailer gives no modulus
    }
    QByteArray bytes;
    bytes.reserve(text.size() - 2);
    for (int i = 1; i < text.size() - 1; ++i) {
        const int code = (text[i].unicode() & 0xFF) + ((i - 1) % k) - k - 1;
        bytes.append(static_cast<char>(((code % 256) + 256) % 256));
    }
    // Older programs scrambled one byte per character of the system's code page: bytes
    // that are no UTF-8 are taken one character each.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString plain = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : plain;
}
