/*
 * Pins down the text form of a messenger message in both directions and the defaults a new message
 * starts with. FormatMessengerMessage turns a message into name=value pairs joined by "&", and
 * ReadMessengerReply overlays such a text on the message that was sent, so what the request held
 * before matters to the result. Times are day counts with the time of day as fraction. The tests
 * start from fixed times where the output or the outcome must not depend on the clock.
 */
#include "messenger/messenger_message.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <clocale>

using namespace qorv::messenger;

namespace {

// The fractions are sums of powers of two, so the doubles hold them exactly and can be compared
// with ==. They stand for 12:00, 06:00 and 03:00 of the same day.
TMessengerMessage FixedMessage() {
    TMessengerMessage message;
    message.msgtime = 45292.5;  // 2024-01-01 12:00
    message.eventtime = 45292.25;
    message.revisetime = 45292.125;
    return message;
}

// Puts a valid msgtime from the past in front, which the reader takes as it stands instead of
// replacing it with the current time.
std::string ReplyWith(const std::string& pairs) {
    return "msgtime=45000.5&" + pairs;
}

}  // namespace

TEST(TMessengerMessage, StartsWithTheDefaultsOfANewMessage) {
    const double before = MessengerNow();
    const TMessengerMessage message;
    EXPECT_EQ(message.pipepid, 0);
    EXPECT_EQ(message.pipeaction, 0);
    EXPECT_EQ(message.sequencenumber, -1);
    EXPECT_EQ(message.type, 1);
    EXPECT_EQ(message.category, 2);
    EXPECT_EQ(message.timeout, 900);
    EXPECT_EQ(message.origincode, "LM");
    EXPECT_EQ(message.originname, "Local Monitor");
    EXPECT_EQ(message.alternateSequenceNumber, -1);
    EXPECT_GE(message.msgtime, before);
    // Exact equality needs one clock reading shared by all three times; separate readings could
    // differ by a fraction.
    EXPECT_EQ(message.eventtime, message.msgtime);
    EXPECT_EQ(message.revisetime, message.msgtime);
}

TEST(MessengerNow, CountsLocalDaysFrom1899_12_30) {
    const QDateTime now = QDateTime::currentDateTime();
    const double days = MessengerNow();
    // A day has 86400000 ms, so a fraction of 0.5 adds 12 hours. The two seconds allowed below
    // cover the gap between the two clock readings and the rounding.
    const QDateTime back = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(days * 86400000.0));
    EXPECT_LE(std::abs(now.msecsTo(back)), 2000);
}

TEST(FormatMessengerMessage, WritesTheGoldenRequestForANewError) {
    TMessengerMessage message = FixedMessage();
    message.pipepid = 1234;
    message.pipeaction = 16;
    message.timeout = 0;
    message.origincode = "LM/app/sub";
    // Quotes inside a text go out unescaped. The parser can still find the end, because it takes a
    // quote as the closing one when "&" or the end of the text follows.
    message.eventtext = "Disk \"D\" full";
    EXPECT_EQ(FormatMessengerMessage(message),
              "sequencenumber=-1&msgtime=45292.500000&type=1&category=2&status=0&timeout=0&pipepid=1234"
              "&pipeaction=16&origincode=\"LM/app/sub\"&originname=\"Local Monitor\"&revisetime=45292.125000"
              "&reviser=\"\"&recipient=\"\"&eventtime=45292.250000&eventtext=\"Disk \"D\" full\"");
}

TEST(FormatMessengerMessage, ReplyWithoutProcessCarriesTheAlternateNumber) {
    TMessengerMessage message = FixedMessage();
    message.sequencenumber = 7;
    message.alternateSequenceNumber = 9;
    message.status = 33;
    // With start position 0, rfind can match at the very beginning or not at all, so 0u means the
    // text starts with this pair. The alternate number replaces the own one if pipepid is 0 and
    // the status is 32 or more; the next two checks break one condition each.
    EXPECT_EQ(FormatMessengerMessage(message).rfind("sequencenumber=9&", 0), 0u);
    message.pipepid = 1;
    EXPECT_EQ(FormatMessengerMessage(message).rfind("sequencenumber=7&", 0), 0u);
    message.pipepid = 0;
    message.status = 31;
    EXPECT_EQ(FormatMessengerMessage(message).rfind("sequencenumber=7&", 0), 0u);
}

TEST(FormatMessengerMessage, WritesNumbersWithAPointInAnyLocale) {
    // Copied into a string, since a later setlocale call may overwrite the buffer it returned.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Any locale with a decimal comma that is installed; the C locale when none is.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            break;
        }
    }
    const std::string text = FormatMessengerMessage(FixedMessage());
    // The locale belongs to the whole process, so it is restored before the check and later tests
    // run under the old one.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_NE(text.find("&msgtime=45292.500000&"), std::string::npos) << text;
}

TEST(ReadMessengerReply, ReadsTheReplyTable) {
    const struct {
        const char* name;
        std::string reply;
        std::int32_t pipeaction;
        std::int32_t sequencenumber;
        std::int32_t alternate;
    } cases[] = {
        {"accepted for this process", ReplyWith("sequencenumber=12&pipepid=77&pipeaction=17"), 17, 12, -1},
        {"refused", ReplyWith("sequencenumber=12&pipepid=77&pipeaction=16"), 16, 12, -1},
        {"no pipeaction", ReplyWith("sequencenumber=12&pipepid=77"), 0, 12, -1},
        {"pipepid 0 below status 32 moves the number", ReplyWith("sequencenumber=12&pipeaction=17&status=0"),
         17, -1, 12},
        {"pipepid 0 with a reply status keeps it", ReplyWith("sequencenumber=12&pipeaction=17&status=32"), 17,
         12, -1},
        {"names in other case", ReplyWith("SEQUENCENUMBER=5&PipePid=3&PIPEACTION=17"), 17, 5, -1},
        {"number that is no integer", ReplyWith("sequencenumber=x5&pipepid=3&pipeaction=17"), 17, -1, -1},
        {"pipeaction that is no integer", ReplyWith("sequencenumber=5&pipepid=3&pipeaction=17a"), 0, 5, -1},
    };
    for (const auto& c : cases) {
        TMessengerMessage message = FixedMessage();
        message.pipepid = 1234;
        message.pipeaction = 16;
        // These starting values differ from the expected ones, so the table shows that the reader
        // resets fields: a missing or malformed pipeaction becomes 0 instead of staying 16, and
        // the alternate number becomes -1 instead of staying 99. A missing pipepid counts as 0,
        // not as the 1234 of the request, and that is what moves 12 to the alternate number while
        // the status is below 32.
        message.alternateSequenceNumber = 99;
        ReadMessengerReply(c.reply, message);
        EXPECT_EQ(message.pipeaction, c.pipeaction) << c.name;
        EXPECT_EQ(message.sequencenumber, c.sequencenumber) << c.name;
        EXPECT_EQ(message.alternateSequenceNumber, c.alternate) << c.name;
    }
}

// Numbers and texts differ when the reply lacks them: status and timeout keep 17 and 60, and the
// malformed category keeps 4, but origincode loses "LM/app" and becomes empty.
TEST(ReadMessengerReply, KeepsTheRequestsValuesForMissingNumbersAndReadsTexts) {
    TMessengerMessage message = FixedMessage();
    message.type = 3;
    message.category = 4;
    message.status = 17;
    message.timeout = 60;
    message.origincode = "LM/app";
    ReadMessengerReply(ReplyWith("type=2&category=oops&reviser=\"ann\"&eventtext=\"a & \"b\"\"&pipepid=1"),
                       message);
    EXPECT_EQ(message.type, 2);
    EXPECT_EQ(message.category, 4);
    EXPECT_EQ(message.status, 17);
    EXPECT_EQ(message.timeout, 60);
    EXPECT_EQ(message.origincode, "");
    EXPECT_EQ(message.originname, "");
    EXPECT_EQ(message.reviser, "ann");
    EXPECT_EQ(message.eventtext, "a & \"b\"");
    EXPECT_EQ(message.msgtime, 45000.5);
    EXPECT_EQ(message.eventtime, 0.0);  // an empty date-time reads as 0
}

TEST(ReadMessengerReply, TakesFutureTimesAsNow) {
    TMessengerMessage message = FixedMessage();
    const double tomorrow = MessengerNow() + 1;
    const std::string day = std::to_string(tomorrow);
    ReadMessengerReply("msgtime=" + day + "&eventtime=" + day + "&revisetime=45000.25", message);
    const double now = MessengerNow();
    EXPECT_LE(message.msgtime, now);
    // 1.0 / 24 is one hour, far less than the day by which the reply was ahead. The equality after
    // it shows that both future times get the same current time.
    EXPECT_GT(message.msgtime, now - 1.0 / 24);
    EXPECT_EQ(message.eventtime, message.msgtime);
    EXPECT_EQ(message.revisetime, 45000.25);
}

TEST(ReadMessengerReply, StopsAtADateTimeThatIsNoNumber) {
    TMessengerMessage message = FixedMessage();
    message.pipeaction = 16;
    // msgtime is read before the numbers, so its failure leaves pipeaction and sequencenumber as
    // the request had them.
    ReadMessengerReply("msgtime=yesterday&sequencenumber=5&pipeaction=17&pipepid=1", message);
    EXPECT_EQ(message.pipeaction, 16);
    EXPECT_EQ(message.sequencenumber, -1);

    message = FixedMessage();
    message.eventtext = "request";
    // The reader follows its own field order, not that of the text: eventtext stands before
    // revisetime here, yet it is not taken over once "1,5" fails. The numbers were stored earlier
    // and stay changed, so a failed read can leave a message half updated.
    ReadMessengerReply(
        "msgtime=45000.5&sequencenumber=5&pipeaction=17&pipepid=1&eventtext=\"t\"&revisetime=1,5", message);
    EXPECT_EQ(message.pipeaction, 17);
    EXPECT_EQ(message.sequencenumber, 5);
    EXPECT_EQ(message.eventtext, "request");  // comes after the bad value
}
