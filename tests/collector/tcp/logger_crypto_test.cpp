/*
 * Checks the cryptographic helpers under the logger protocol: the MD5 text digest, single-block
 * AES-128 and the framing built on both. Framing cuts data into pieces of up to 15 bytes and
 * encrypts each as a 16-byte block with its own count and sequence number. The receiving side
 * passes the blocks one by one to a QORV_AES state, which keeps the last accepted sequence and the
 * decrypted block. Blocks must therefore be handed over in wire order, and the payload taken out
 * before the next one is accepted.
 */
#include "collector/transports/tcp/logger_crypto.h"

#include <gtest/gtest.h>

namespace {

// The hex text must hold 32 digits, since 16 bytes are copied whatever its length.
AesBlock BlockFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    AesBlock block{};
    std::copy_n(bytes.constData(), 16, block.begin());
    return block;
}

}  // namespace

// The digest is expected in upper case, so a caller that compares it with text from outside has to
// allow for lower case itself. The 80-character text is longer than MD5's 64-byte block and so
// covers a digest over several blocks.
TEST(Md5Hex, RfcTestSuiteInUpperCase) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(QString::fromLatin1(c.text)), QString::fromLatin1(c.digest)) << c.text;
    }
}

TEST(Aes128, FipsExampleVectorAndRoundTrip) {
    AesKey key{};
    const QByteArray keyBytes = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    std::copy_n(keyBytes.constData(), 16, key.begin());
    AesBlock block = BlockFromHex("00112233445566778899aabbccddeeff");
    // Both functions work in place: the block is overwritten with the cipher text, and the
    // decryption below starts from that result.
    AesEncryptBlock(block, key);
    EXPECT_EQ(block, BlockFromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    AesDecryptBlock(block, key);
    EXPECT_EQ(block, BlockFromHex("00112233445566778899aabbccddeeff"));
}

TEST(Aes128, KeyTextReadInHexPairs) {
    // Two characters make one key byte: "01" gives key[1] = 1 and "0E" gives key[14] = 14. A pair
    // that can't be read becomes 0 and doesn't spoil the bytes before it.
    const AesKey key = AesKeyFromText(QStringLiteral("008563608779595560191C5N5O9A7TQS"));
    EXPECT_EQ(key[1], 1);
    EXPECT_EQ(key[14], 14);
    EXPECT_EQ(key[15], 0);  // "ZZ" is no number
    EXPECT_EQ(AesKeyFromText(QString()), AesKey{});
}

TEST(AesFraming, BlocksCountsAndSequences) {
    const QString keyText = Md5Hex(QStringLiteral("1A2Bsecret"));
    const struct {
        int length;
        std::vector<int> counts;
    } cases[] = {{30, {15, 15}}, {0, {0}}, {15, {15}}, {16, {15, 1}}, {47, {15, 15, 15, 2}}};
    for (const auto& c : cases) {
        QByteArray data(c.length, '\0');
        for (int i = 0; i < c.length; ++i) {
            // The running alphabet makes lost or swapped bytes visible in the final comparison,
            // which equal bytes would hide.
            data[i] = static_cast<char>('A' + i % 26);
        }
        const QByteArray wire = FrameAesData(data, keyText);
        ASSERT_EQ(wire.size(), static_cast<qsizetype>(c.counts.size() * 16)) << c.length;
        QORV_AES state;
        state.KeyText = keyText;
        state.Sequence = 15;  // a fresh call starts at 0, which follows any block
        QByteArray payload;
        for (size_t b = 0; b < c.counts.size(); ++b) {
            int received = -1, expected = -1;
            ASSERT_TRUE(
                AcceptAesBlock(state, wire.mid(static_cast<qsizetype>(b) * 16, 16), received, expected));
            EXPECT_EQ(state.Sequence, static_cast<int>(b));
            EXPECT_EQ(AesBlockCount(state), c.counts[b]);
            // Just the first AesBlockCount bytes of the block are payload; the rest must not reach
            // the data.
            payload.append(reinterpret_cast<const char*>(state.Block.data()), AesBlockCount(state));
        }
        EXPECT_EQ(payload, data);
    }
}

TEST(AesFraming, SequenceMismatchIsRefused) {
    const QString keyText = Md5Hex(QStringLiteral("key"));
    const QByteArray wire = FrameAesData(QByteArray(60, 'x'), keyText);  // sequences 0..3
    QORV_AES state;
    state.KeyText = keyText;
    int received = 0, expected = 0;
    ASSERT_TRUE(AcceptAesBlock(state, wire.mid(0, 16), received, expected));
    ASSERT_TRUE(AcceptAesBlock(state, wire.mid(16, 16), received, expected));
    // The third block is left out. The refusal reports both numbers and leaves state.Sequence at
    // 1, the last block that was accepted.
    EXPECT_FALSE(AcceptAesBlock(state, wire.mid(48, 16), received, expected));
    EXPECT_EQ(received, 3);
    EXPECT_EQ(expected, 2);
    EXPECT_EQ(state.Sequence, 1);
    // A block with sequence 0 is taken after any block.
    EXPECT_TRUE(AcceptAesBlock(state, wire.mid(0, 16), received, expected));
}

TEST(AesFraming, EmptyKeyTextMeansZeroKey) {
    const QByteArray wire = FrameAesData(QByteArrayLiteral("hello"), QString());
    QORV_AES state;
    int received = 0, expected = 0;
    // Five bytes fit into one block, so the whole wire text can be passed in a single call.
    ASSERT_TRUE(AcceptAesBlock(state, wire, received, expected));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(state.Block.data()), AesBlockCount(state)),
              QByteArrayLiteral("hello"));
}
