// The AT dialogue with a scripted GSM modem on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QSerialPort>

#include "collector/transports/serial/serial_ports.h"
#include "collector/transports/serial/sms_data_link.h"
#include "tests/support/scripted_modem.h"

namespace {

using qorv::testing::ScriptedModem;

// Short waits: a modem that keeps silent costs three of them per command.
constexpr TSmsTimeouts kShort{300, 300};

// The stored length of 26 used with it counts the octets after the service centre part, which
// takes the first eight.
const QByteArray kPdu = "07913396050066F0040B913346617089F60000425031210000400741E19058341E01";  // ABCDEFG

class SmsDataLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(OpenCollectorPort(port_, modem_.DevicePath(), 19200, 2048, error)) << error.toStdString();
    }

    // The order of these members matters: the port opens the modem's device, and the link keeps a
    // pointer to the port, so each must outlive the one declared after it. The link exists before
    // SetUp opens the port and sends nothing until a test asks it to.
    ScriptedModem modem_;
    QSerialPort port_;
    SmsDataLink link_{&port_, kShort};
};

TEST_F(SmsDataLinkTest, PreparesTheModemAndListsWithoutDeleting) {
    modem_.Store(1, 0, kPdu, 26);
    // Status 3 marks a sent message. AT+CMGL=4 lists messages of every status, so the link itself
    // has to leave this one out.
    modem_.Store(2, 3, kPdu, 26);
    ASSERT_TRUE(link_.InitModem()) << link_.LastError.toStdString();
    QList<TSmsMessage> messages;
    ASSERT_TRUE(link_.ReadMessages(messages)) << link_.LastError.toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].Index, 1);
    EXPECT_EQ(messages[0].Text, QStringLiteral("ABCDEFG"));
    // The exact list also proves that reading sends no delete command; deleting is a separate step
    // for the caller.
    EXPECT_EQ(modem_.Commands(), (QList<QByteArray>{"ATZ", "AT+CPIN?", "AT+CMGF=0", "AT+CMGL=4"}));

    ASSERT_TRUE(link_.DeleteMessage(1));
    EXPECT_EQ(modem_.StoredIndexes(), QList<int>{2});
    EXPECT_FALSE(link_.DeleteMessage(7));
    EXPECT_TRUE(link_.LastError.startsWith(QStringLiteral("Error: Deleting SMS message 7 failed. Response: ")))
        << link_.LastError.toStdString();
}

TEST_F(SmsDataLinkTest, EmptyListingGivesNoMessages) {
    // Without echo the reply does not begin with the command, and reading has to work either way.
    modem_.SetEcho(false);
    QList<TSmsMessage> messages;
    ASSERT_TRUE(link_.ReadMessages(messages));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SmsDataLinkTest, InitFailuresSayWhatTheModemAnswered) {
    const QString pin =
        QStringLiteral("Error: GSM card not installed OR requires a PIN, please remove the PIN!.  Response: ");
    const struct {
        const char* command;
        QByteArray reply;
        QString error;
        int tries;
    } cases[] = {
        {"ATZ", QByteArray(), QStringLiteral("Error: GSM Modem not connected."), 3},
        {"AT+CPIN?", "\r\n+CME ERROR: 10\r\n", pin + QStringLiteral("at+CPIN? +CME ERROR: 10"), 3},
        // Never "READY": the answer ends at its final result code.
        {"AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", pin + QStringLiteral("at+CPIN? +CPIN: SIM PIN OK"), 3},
        {"AT+CMGF=0", "\r\nERROR\r\n",
         QStringLiteral("Error: Setting GSM to PDU mode failed. Response: at+cmgf=0 ERROR"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A new modem for each case, so that the count of tries starts at zero and no scripted
        // answer carries over.
        ScriptedModem modem;
        modem.Answer(c.command, c.reply);
        QSerialPort port;
        QString error;
        ASSERT_TRUE(OpenCollectorPort(port, modem.DevicePath(), 19200, 2048, error));
        SmsDataLink link(&port, kShort);
        EXPECT_FALSE(link.InitModem());
        // Line breaks in the answer are folded into single blanks, and the echoed command comes
        // first in the link's own spelling, partly in lower case.
        EXPECT_EQ(link.LastError, c.error);
        EXPECT_EQ(modem.CountOf(c.command), c.tries);
    }
}

TEST_F(SmsDataLinkTest, ResultCodesWithinAListingEntryDoNotEndTheAnswer) {
    // Sender names from the phone book stand in the entries' headers.
    modem_.Answer("AT+CMGL=4", "\r\n+CMGL: 1,1,\"BOOK\",26\r\n" + kPdu + "\r\n+CMGL: 2,1,\"ERROR\",26\r\n" +
                                   kPdu + "\r\n+CMGL: 3,0,\"OK\",26\r\n" + kPdu + "\r\n\r\nOK\r\n");
    QList<TSmsMessage> messages;
    ASSERT_TRUE(link_.ReadMessages(messages)) << link_.LastError.toStdString();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2].Index, 3);
    EXPECT_EQ(messages[2].Text, QStringLiteral("ABCDEFG"));
}

TEST_F(SmsDataLinkTest, EndlessAnswerEndsAtTheSizeLimit) {
    // Nothing but sevens, so no result code ever comes and the size limit has to stop the reading.
    modem_.Answer("AT+CMGL=4", QByteArray(SmsDataLink::kMaxReplyBytes + 16, '7'));
    QList<TSmsMessage> messages;
    EXPECT_FALSE(link_.ReadMessages(messages));
    EXPECT_TRUE(link_.LastError.startsWith(QStringLiteral("Error: Reading SMS messages failed. Response:")));
}

TEST_F(SmsDataLinkTest, AbortEndsTheWaitForASilentModem) {
    modem_.Answer("ATZ", QByteArray());
    bool abort = false;
    SmsDataLink link(&port_, TSmsTimeouts{60000, 60000}, [&abort] { return abort; });
    QByteArray reply;
    ASSERT_TRUE(link.WriteText("atz\r"));
    // The callback sees this variable by reference. Set before the read, it ends a wait that would
    // otherwise last a minute.
    abort = true;
    EXPECT_FALSE(link.ReadReply(reply, "OK", 60000));
}

}  // namespace
