// Decoding a modem's "+CMGL:" listing and its SMS-DELIVER PDUs.
#include <gtest/gtest.h>

#include "collector/transports/serial/sms_listing.h"
#include "collector/transports/serial/sms_pdu.h"
#include "tests/collector/serial/fixture_folders.h"

namespace {

using qorv::testing::ReadFixture;
using qorv::testing::SerialFixtureCases;

QString Escaped(QString text) {
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Each folder: the modem's answer to "at+cmgl=4" and the messages it must give, one per
// line "index|text" (CR and LF written \r and \n) or "index|!error".
TEST(SmsListing, GoldenListingsGiveTheirMessages) {
    const QStringList cases = SerialFixtureCases(QStringLiteral("sms_listings"));
    ASSERT_GE(cases.size(), 4);
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray listing = ReadFixture(QStringLiteral("sms_listings"), name, QStringLiteral("listing.txt"));
        QString actual;
        for (const TSmsMessage& message : ParseMessageListing(listing)) {
            actual += QString::number(message.Index) + QLatin1Char('|') +
                      (message.Error.isEmpty() ? Escaped(message.Text) : QLatin1Char('!') + message.Error) +
                      QLatin1Char('\n');
        }
        EXPECT_EQ(actual, QString::fromUtf8(ReadFixture(QStringLiteral("sms_listings"), name,
                                                         QStringLiteral("expected.txt"))));
    }
}

TEST(SmsPdu, GsmAlphabetKeepsTheCollectorsDeviations) {
    const struct {
        quint8 septet;
        char latin1;
    } cases[] = {
        {0x00, '@'},  {0x01, '\xA3'}, {0x09, '\xE7'}, {0x0A, '.'}, {0x0D, '\r'}, {0x10, '.'},
        {0x11, '_'},  {0x12, '.'},    {0x1A, '.'},    {0x1B, '.'}, {0x1C, '\xC6'}, {0x24, '\xA4'},
        {0x40, '.'},  {0x41, 'A'},    {0x5B, '\xC4'}, {0x60, '\xBF'}, {0x7A, 'z'}, {0x7F, '\xE0'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GsmToAnsi(c.septet), c.latin1) << int(c.septet);
    }
}

TEST(SmsPdu, SevenOctetsHoldEightSeptets) {
    const QByteArray octets = QByteArray::fromHex("41E19058341E91");
    EXPECT_EQ(DecodeUserData(octets, 8), QByteArray("ABCDEFGH"));
    EXPECT_EQ(DecodeUserData(octets, 7), QByteArray("ABCDEFG"));
    // Missing octets give a shorter text, never bytes from beyond the data.
    EXPECT_EQ(DecodeUserData(octets.left(2), 8), QByteArray("AB"));
}

TEST(SmsPdu, UserDataCutShortIsAnError) {
    // Ten septets announced, four octets present.
    QString text;
    QString error;
    EXPECT_FALSE(DecodeSmsPdu(QStringLiteral("040B913346617089F60000425031210000400A41E19058"), 23, text, error));
    EXPECT_EQ(error, QStringLiteral("the PDU is cut short"));
}

}  // namespace
