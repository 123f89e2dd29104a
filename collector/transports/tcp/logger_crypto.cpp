/*
 * Hashes text with MD5 and converts between plain data and single AES blocks on the wire. Both
 * directions rebuild the key from its text with AesKeyFromText and end in TransformBlock, told
 * apart by a flag. FrameAesData keeps nothing between calls, while AcceptAesBlock carries the
 * sequence in the connection's QORV_AES, so received blocks must be passed in wire order.
 */
#include "collector/transports/tcp/logger_crypto.h"

#include <openssl/evp.h>

#include <memory>

#include "datastore/common/utilities.h"

QString Md5Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex().toUpper());
}

QString Md5Hex(const QString& text) {
    return Md5Hex(text.toUtf8());
}

AesKey AesKeyFromText(const QString& keyText) {
    AesKey key{};
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<std::uint8_t>(HexToInt(keyText.mid(2 * i, 2)) & 0xFF);
    }
    return key;
}

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// One block through AES-128 in ECB mode without padding: the plain block cipher.
void TransformBlock(AesBlock& block, const AesKey& key, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // Must come before the update: with padding on, decryption holds the last full block back
    // until a final call, which is not made here.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    AesBlock out{};
    int length = 0;
    EVP_CipherUpdate(context.get(), out.data(), &length, block.data(), static_cast<int>(block.size()));
    block = out;
}

}  // namespace

void AesEncryptBlock(AesBlock& block, const AesKey& key) {
    TransformBlock(block, key, true);
}

void AesDecryptBlock(AesBlock& block, const AesKey& key) {
    TransformBlock(block, key, false);
}

QByteArray FrameAesData(const QByteArray& data, const QString& keyText) {
    const AesKey key = AesKeyFromText(keyText);
    QByteArray wire;
    // An upper bound: 30 bytes reserve 48, though two blocks (32) are enough.
    wire.reserve((data.size() / 15 + 1) * 16);
    qsizetype offset = 0;
    int sequence = 0;
    do {
        const int count = static_cast<int>(std::min<qsizetype>(15, data.size() - offset));
        AesBlock block{};
        std::copy_n(data.constData() + offset, count, block.begin());
        // The count is at most 15, so it fits the upper four bits. 20 bytes give a block ending in
        // 0xF0 (15 bytes, sequence 0) and one ending in 0x51 (5 bytes, sequence 1).
        block[15] = static_cast<std::uint8_t>((count << 4) | (sequence & 15));
        AesEncryptBlock(block, key);
        wire.append(reinterpret_cast<const char*>(block.data()), 16);
        offset += count;
        ++sequence;
    } while (offset < data.size());
    return wire;
}

bool AcceptAesBlock(QORV_AES& state, const QByteArray& wire, int& received, int& expected) {
    AesBlock block{};
    std::copy_n(wire.constData(), std::min<qsizetype>(16, wire.size()), block.begin());
    AesDecryptBlock(block, AesKeyFromText(state.KeyText));
    received = block[15] & 15;
    expected = (state.Sequence + 1) & 15;
    // A 0 is taken at any point because each FrameAesData call starts there; after 15 the expected
    // number wraps to 0 too. A refused block leaves the state as it was.
    if (received != 0 && received != expected) {
        return false;
    }
    state.Block = block;
    state.Sequence = received;
    state.Position = 0;
    return true;
}
