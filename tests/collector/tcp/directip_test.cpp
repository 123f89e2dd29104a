/*
 * Checks how Iridium DirectIP messages are taken apart and how the server answers them. Element(),
 * Location() and Message() build the bytes, which go straight to the parser or over a loopback
 * connection to the server. The server takes a peer for the gateway by comparing its address with
 * settings.DirectIpGateway, which has to be set before StartServer(). A confirmation tells the
 * gateway that its message was dealt with, so the server tests compare confirmations with the
 * files in the import folder.
 */
#include "collector/transports/tcp/iridium_directip.h"

#include <gtest/gtest.h>

#include <QSet>
#include <future>
#include <vector>

#include "tests/support/logger_server.h"

using qorv::testing::LoggerServerTest;
using qorv::testing::ScriptedLogger;

namespace {

// An element is one byte of id, two bytes of length with the high byte first, then the value. The
// 8 characters of "*P;1;A;2" under id 2 start with 02 00 08.
QByteArray Element(int id, const QByteArray& value) {
    QByteArray element(3, '\0');
    element[0] = static_cast<char>(id);
    element[1] = static_cast<char>(value.size() >> 8);
    element[2] = static_cast<char>(value.size() & 0xFF);
    return element + value;
}

// A mobile-originated message: header (IMEI, status), then the given elements.
QByteArray Message(const QByteArray& elements, int status = 0, const QByteArray& imei = "300234010123450") {
    // The header value has 4 + 15 + 1 + 4 + 4 = 28 bytes with a 15-digit IMEI. Its element prefix
    // makes 31 and the message prefix 34, the length checked below.
    QByteArray header = QByteArray::fromHex("0000a1b2") + imei + QByteArray(1, static_cast<char>(status)) +
                        QByteArray::fromHex("00070000") + QByteArray::fromHex("65a1b2c3");
    const QByteArray body = Element(1, header) + elements;
    QByteArray message(3, '\0');
    message[0] = 1;
    // The length covers what follows these three bytes, so a whole message is this number plus 3.
    message[1] = static_cast<char>(body.size() >> 8);
    message[2] = static_cast<char>(body.size() & 0xFF);
    return message + body;
}

// Flags (bit 1 south, bit 0 west), degrees and thousandths of a minute.
QByteArray Location(int flags, int latDegrees, int latThousandths, int lonDegrees, int lonThousandths) {
    QByteArray value;
    value.append(static_cast<char>(flags));
    value.append(static_cast<char>(latDegrees));
    value.append(static_cast<char>(latThousandths >> 8)).append(static_cast<char>(latThousandths & 0xFF));
    value.append(static_cast<char>(lonDegrees));
    value.append(static_cast<char>(lonThousandths >> 8)).append(static_cast<char>(lonThousandths & 0xFF));
    value.append(QByteArray::fromHex("00000003e8"));  // CEP radius, not read
    return value;
}

}  // namespace

TEST(DirectIpParser, ElementsOfTheMessage) {
    const QByteArray headerOnly = Message({});
    EXPECT_EQ(headerOnly.size(), 34);
    EXPECT_EQ(DirectIpMessageLength(headerOnly), 34);  // overall length 31
    TDirectIpMessage parsed = ParseDirectIpMessage(headerOnly);
    EXPECT_EQ(parsed.Imei, "300234010123450");
    EXPECT_FALSE(parsed.HasPayload);
    EXPECT_EQ(parsed.Latitude, 0);

    // 30000 thousandths are 30 minutes, or 0.5 degrees, and 15000 are 0.25. Flags 3 sets south and
    // west, so both values turn negative. The location stands before the payload here, so the
    // parser cannot count on a fixed order.
    parsed =
        ParseDirectIpMessage(Message(Element(3, Location(3, 46, 30000, 7, 15000)) + Element(2, "*P;1;A;2")));
    EXPECT_TRUE(parsed.HasPayload);
    EXPECT_EQ(parsed.Payload, QByteArray("*P;1;A;2"));
    EXPECT_DOUBLE_EQ(parsed.Latitude, -46.5);
    EXPECT_DOUBLE_EQ(parsed.Longitude, -7.25);
    parsed = ParseDirectIpMessage(Message(Element(3, Location(0, 46, 30000, 7, 15000))));
    EXPECT_DOUBLE_EQ(parsed.Latitude, 46.5);
    EXPECT_DOUBLE_EQ(parsed.Longitude, 7.25);

    // An element running past the end ends the walk; unknown elements are skipped.
    QByteArray cut = Message(Element(9, "zz") + Element(2, "abc"));
    // The last element still claims 3 bytes but has 2. It is dropped whole, since a shortened
    // payload could pass for a real one.
    cut.chop(1);
    EXPECT_FALSE(ParseDirectIpMessage(cut).HasPayload);
    EXPECT_EQ(ParseDirectIpMessage(Message(Element(9, "zz") + Element(2, "abc"))).Payload, QByteArray("abc"));

    // A status other than 0, or a message shorter than its header, carries nothing.
    parsed = ParseDirectIpMessage(Message(Element(2, "abc"), 1));
    EXPECT_FALSE(parsed.HasPayload);
    EXPECT_TRUE(parsed.Imei.isEmpty());
    EXPECT_FALSE(ParseDirectIpMessage(Message({}).left(20)).HasPayload);

    // The confirmation is built like a message: prefix 01 00 04, then an element with id 5, length
    // 1 and value 1. That makes the 7 bytes the server tests read.
    EXPECT_EQ(DirectIpConfirmation(), QByteArray::fromHex("01000405000101"));
}

namespace {

class DirectIpTest : public LoggerServerTest {
protected:
    void SetUp() override {
        LoggerServerTest::SetUp();
        // The test's own connections come from the loopback address, so they count as the gateway.
        settings.DirectIpGateway = "127.0.0.1";
    }
};

}  // namespace

TEST_F(DirectIpTest, GatewayMessageIsStoredAndConfirmed) {
    StartServer();
    ScriptedLogger gateway;
    ASSERT_TRUE(gateway.Connect(Port()));
    // The binary payload of the SBD example: two data lines.
    const QByteArray payload = QByteArray::fromHex("001f12d209061a22");
    gateway.Send(Message(Element(2, payload) + Element(3, Location(0, 46, 30000, 7, 15000))));
    // The first bytes read are already the confirmation; a challenge sent before it would fill
    // these 7 bytes and fail the comparison.
    EXPECT_EQ(gateway.ReadCount(7), DirectIpConfirmation());  // no challenge for the gateway
    const QStringList files = ImportFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("SBD_SBD-300234010123450_300234010123450_")) << files[0].toStdString();
    const QByteArray content = ImportFile(files[0]);
    // The position is added to the data line as further channels, and SBD-SIZE is the length of
    // the payload, here 8 bytes.
    EXPECT_TRUE(
        content.contains("\rD;170201000100;SBD-P01;12.000000;SBD-LATITUDE;46.500000;"
                         "SBD-LONGITUDE;7.250000;SBD-SIZE;8\r\n"))
        << content.toStdString();
}

TEST_F(DirectIpTest, PayloadWithoutFileIsStillConfirmed) {
    StartServer();
    ScriptedLogger gateway;
    ASSERT_TRUE(gateway.Connect(Port()));
    // The payload yields no data line and so no file. Sending it again would change nothing, so it
    // is confirmed all the same.
    gateway.Send(Message(Element(2, QByteArray::fromHex("1201"))));  // no time item first
    EXPECT_EQ(gateway.ReadCount(7), DirectIpConfirmation());
    EXPECT_TRUE(ImportFiles().isEmpty());
}

TEST_F(DirectIpTest, MessageThatCannotBeStoredIsNotConfirmed) {
    // Writing the file fails because the folder does not exist. The server then closes without a
    // byte, since a confirmation would tell the gateway that the data had arrived.
    settings.ImportDirectory = folder.filePath("missing");
    StartServer();
    ScriptedLogger gateway;
    ASSERT_TRUE(gateway.Connect(Port()));
    gateway.Send(Message(Element(2, "*U1;170301120000.000;A;1")));
    bool closed = false;
    EXPECT_EQ(gateway.ReadToEnd(3000, &closed), QByteArray());
    EXPECT_TRUE(closed);
}

TEST_F(DirectIpTest, OtherPeersGetTheChallenge) {
    // The peer still connects from the loopback address, which now differs from the gateway's, so
    // it is treated like a logger.
    settings.DirectIpGateway = "192.0.2.1";
    StartServer();
    ScriptedLogger peer;
    ASSERT_TRUE(peer.Connect(Port()));
    EXPECT_TRUE(peer.ReadChallenge().has_value());
}

TEST_F(DirectIpTest, BurstOfOneUnitKeepsEveryConfirmedMessage) {
    // The gateway delivers a unit's backlog at once, over parallel connections: messages
    // within one millisecond get the same file name.
    constexpr int kMessages = 60;
    // All 60 connections come from one address; with a lower limit some could be refused, and
    // their missing confirmations would fail the test.
    settings.MaxConnectionsPerAddress = kMessages;
    StartServer();
    std::vector<std::future<QByteArray>> replies;
    for (int i = 0; i < kMessages; ++i) {
        // i is captured by value because the loop changes it while the tasks run. A task that
        // cannot connect returns an empty reply, which counts as not confirmed.
        replies.push_back(std::async(std::launch::async, [this, i] {
            ScriptedLogger gateway;
            if (!gateway.Connect(Port())) {
                return QByteArray();
            }
            gateway.Send(Message(Element(2, "*U1;170301120000.000;A;" + QByteArray::number(i))));
            return gateway.ReadCount(7);
        }));
    }
    int confirmed = 0;
    for (auto& reply : replies) {
        confirmed += reply.get() == DirectIpConfirmation() ? 1 : 0;
    }
    QSet<QByteArray> values;
    for (const QString& file : ImportFiles()) {
        const QByteArray content = ImportFile(file);
        // The text from the last ";A;" on ends in the number of the message. 60 different values
        // show that no file replaced another, which the count of confirmations alone would not.
        values.insert(content.mid(content.lastIndexOf(";A;")));
    }
    EXPECT_EQ(confirmed, kMessages);
    EXPECT_EQ(ImportFiles().size(), kMessages);
    EXPECT_EQ(values.size(), kMessages);
}
