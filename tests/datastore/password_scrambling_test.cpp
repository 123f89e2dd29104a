// Reversible scrambling of stored passwords.
#include <gtest/gtest.h>

#include "datastore/common/password_scrambling.h"

namespace {

TEST(PasswordScramblingTest, RoundTripsAndKeepsTheStoredForm) {
    const QString passwords[] = {
        "", "secret", "P@ss w0rd!~", QString::fromUtf8("\xC3\xBF\xC3\xA9t\xC3\xA9"),
        QString::fromUtf8("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEC\x96\xB4\xEC\x96\xB4")};
    for (const QString& plain : passwords) {
        for (int round = 0; round < 50; ++round) {  // k is chosen at random
            const QString stored = ScramblePassword(plain);
            // One marker, one character for each UTF-8 byte and one trailer make the length:
            // "secret" gives 8, the empty text 2. A shorter result ends the test here, before the
            // reads by index below.
            ASSERT_EQ(stored.size(), plain.toUtf8().size() + 2) << plain.toStdString();
            EXPECT_EQ(stored[0].unicode(), 0x9B);
            // The trailer carries k + 32, so the allowed k of 5 to 19 shows up as codes 37 to 51.
            const int k = stored.back().unicode() - 32;
            EXPECT_TRUE(k >= 5 && k <= 19) << k;
            for (const QChar c : stored) {
                EXPECT_TRUE(c.unicode() > 0 && c.unicode() < 256);
            }
            EXPECT_EQ(UnscramblePassword(stored), plain);
        }
    }
}

TEST(PasswordScramblingTest, ReadsTheFormatOfEveryProgram) {
    // "ab" scrambled with k = 5: (97 + 5 - 0 + 1), (98 + 5 - 1 + 1), trailer 37.
    const QString stored = QString(QChar(0x9B)) + QChar(103) + QChar(103) + QChar(37);
    EXPECT_EQ(UnscramblePassword(stored), "ab");
}

TEST(PasswordScramblingTest, NoCharacterBecomesZero) {
    // Bytes from 236 up turn into 0 for some k; such a k is never taken.
    QByteArray bytes;
    // By byte + k - position + 1, the first lead byte, 237, reaches 256 when k is 18, which is 0
    // in eight bits.
    for (int i = 0; i < 12; ++i) {
        bytes.append("\xED\x9F\xBF");  // U+D7FF: lead byte 0xED
    }
    const QString plain = QString::fromUtf8(bytes);
    for (int round = 0; round < 50; ++round) {
        const QString stored = ScramblePassword(plain);
        EXPECT_FALSE(stored.contains(QChar(0)));
        EXPECT_EQ(UnscramblePassword(stored), plain);
    }
}

TEST(PasswordScramblingTest, UnmarkedTextsComeBackUnchanged) {
    // The last text starts with the marker, but its trailer 20 would mean k = -12, outside 5 to
    // 19, so it counts as unmarked.
    for (const QString& text : {QString(), QString("plain"), QString(QChar(0x9B)),
                                QString("x") + QChar(0x9B) + "y", QString(QChar(0x9B)) + "ab" + QChar(20)}) {
        EXPECT_EQ(UnscramblePassword(text), text);
    }
}

}  // namespace
