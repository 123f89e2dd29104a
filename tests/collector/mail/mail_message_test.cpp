// Decoding received mails: encoded words, transfer encodings, character sets, nested
// multiparts, attachments and the Date header in the collector's local time.
#include <gtest/gtest.h>

#include "collector/transports/mail/mail_message.h"
#include "datastore/common/date_time.h"
#include "tests/collector/mail/mail_fixture.h"

namespace {

// Feeds raw mail bytes to ParseMailMessage and compares the decoded fields. Text of a simple mail
// is expected in BodyLines, while the pieces of a multipart and a lone attachment are expected in
// Parts. The fixture holds the Berlin zone because the expected dates are local times and would
// differ on a machine set to another zone. Line splitting is tested without the fixture, as it
// involves no dates.
class MailMessageTest : public ::testing::Test {
protected:
    qorv::testing::BerlinTimeZone zone_;
};

// The blank between the two encoded words of the subject is dropped in decoding; the space before
// the degree sign comes from the underscore. In the quoted-printable part =B0 is one ISO-8859-1
// byte, and the = at the end of a line joins it to the next, so "3" and ".25" become 3.25.
const QByteArray kMultipart =
    "From: \"Logger Pier\" <pier@example.org>\r\n"
    "To: data@example.org\r\n"
    "Subject: =?UTF-8?B?U3RhdGlvbiDDnGJlcg==?= =?ISO-8859-1?Q?_=B0C?=\r\n"
    "Date: Mon, 15 Jul 2024 08:30:05 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=ISO-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Temp;Level\r\n"
    "=B0C;m\r\n"
    "24/07/15 08:00:00;21.5;3=\r\n"
    ".25\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n"
    "\r\n"
    "<p>table</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"QORV_Pier_SN1_240715_083000.csv\"\r\n"
    "Content-Disposition: attachment; filename=\"QORV_Pier_SN1_240715_083000.csv\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "TDtBO0FpcjtDDQpEOzI0MDcxNTA4MzAwMC4wMDA7QTs1DQo=\r\n"
    "--outer--\r\n";

TEST_F(MailMessageTest, MultipartIsDecodedAndFlattenedInOrder) {
    const TMailMessage message = ParseMailMessage(kMultipart);
    EXPECT_EQ(message.Subject, QStringLiteral("Station Über °C"));
    EXPECT_EQ(message.SenderAddress, "pier@example.org");
    // 08:30:05 UTC is 10:30:05 in Berlin's summer time.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", message.Date), "2024-07-15 10:30:05");
    EXPECT_TRUE(message.BodyLines.isEmpty());
    // The two multipart containers yield no entries of their own: the list holds the inner text
    // and HTML parts, then the outer attachment. A wrong size must end the test here, since the
    // checks below index into the list.
    ASSERT_EQ(message.Parts.size(), 3u);
    EXPECT_FALSE(message.Parts[0].IsAttachment);
    EXPECT_EQ(message.Parts[0].Lines,
              (QStringList{"Temp;Level", QStringLiteral("°C;m"), "24/07/15 08:00:00;21.5;3.25"}));
    EXPECT_FALSE(message.Parts[1].IsAttachment);
    EXPECT_TRUE(message.Parts[2].IsAttachment);
    EXPECT_EQ(message.Parts[2].FileName, "QORV_Pier_SN1_240715_083000.csv");
    EXPECT_EQ(message.Parts[2].Content, QByteArray("L;A;Air;C\r\nD;240715083000.000;A;5\r\n"));
}

TEST_F(MailMessageTest, SinglePartBodyHeadersOnlyAndWinterDate) {
    const TMailMessage plain = ParseMailMessage(
        "Subject: Zelvo-045 (Quay)\r\nDate: Tue, 16 Jan 2024 12:00:00 +0100\r\n\r\nline 1\nline "
        "2\r\n\r\nline 4");
    EXPECT_EQ(plain.Subject, "Zelvo-045 (Quay)");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", plain.Date), "2024-01-16 12:00:00");
    EXPECT_TRUE(plain.Parts.empty());
    // Bare LF and CRLF both end a line, the blank line is kept, and the last line counts without a
    // break after it.
    EXPECT_EQ(plain.BodyLines, (QStringList{"line 1", "line 2", "", "line 4"}));

    // What a header-only retrieval gives: no Date header, no body.
    const TMailMessage header = ParseMailMessage("Subject: SBD Msg From Unit: 300234\r\n\r\n");
    EXPECT_EQ(header.Subject, "SBD Msg From Unit: 300234");
    EXPECT_EQ(header.Date, 0);
    EXPECT_TRUE(header.BodyLines.isEmpty());
    EXPECT_TRUE(header.Parts.empty());
}

TEST_F(MailMessageTest, SinglePartAttachmentIsAPartAndGarbageIsNoCrash) {
    const TMailMessage attached = ParseMailMessage(
        "Subject: x\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"300234_000012.sbd\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nKlNOMQ==\r\n");
    ASSERT_EQ(attached.Parts.size(), 1u);
    EXPECT_TRUE(attached.Parts[0].IsAttachment);
    EXPECT_EQ(attached.Parts[0].FileName, "300234_000012.sbd");
    EXPECT_EQ(attached.Parts[0].Content, "*SN1");

    // The second case gives its length because the literal would otherwise end at its first zero
    // byte. The third announces a multipart but names no boundary.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("\0\0\xff\xfe", 4), QByteArray("Content-Type: multipart/mixed\r\n\r\n--"),
          QByteArray(5000, '=')}) {
        const TMailMessage message = ParseMailMessage(garbage);
        EXPECT_TRUE(message.Subject.isEmpty());
    }
}

TEST(MailLines, SplitAtEveryKindOfLineBreak) {
    // CRLF counts as one break, and a break at the very end adds no empty line.
    EXPECT_EQ(SplitMailLines(QString("a\r\nb\nc\rd\r\n")), (QStringList{"a", "b", "c", "d"}));
    // The byte overload leaves the non-ASCII byte undecoded.
    EXPECT_EQ(SplitMailLines(QByteArray("x\xb0\r\n\r\ny")), (QList<QByteArray>{"x\xb0", "", "y"}));
    EXPECT_TRUE(SplitMailLines(QString()).isEmpty());
}

}  // namespace
