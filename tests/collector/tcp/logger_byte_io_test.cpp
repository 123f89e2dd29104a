/*
 * Exercises the byte and line layer of a logger connection over a local socket pair, with the test
 * acting as the remote logger. Bytes written to the raw end come out of the io object as lines, as
 * plain bytes or as deframed AES payload, and what the io object sends is read back from that same
 * raw end. Setting an Aes state switches receiving to 16-byte blocks, while sending is framed only
 * when that state also has a key text. Read failures show up as return values, and a broken block
 * sequence also adds a line to the shared status display.
 */
#include "collector/transports/tcp/logger_byte_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "unattended/status_display.h"
#include "tests/support/scripted_logger.h"

using qorv::testing::ScriptedLogger;

namespace {

// The collector's end of a connection and the peer's raw end.
class ByteIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        io = std::make_unique<TLoggerByteIo>(std::make_shared<TSocketHandle>(pair[0]), &status);
        io->AesBlockRestMs = 200;
        peer = pair[1];
    }
    // Closes the peer end alone, because the TSocketHandle given to io owns pair[0] and closes
    // that one.
    void TearDown() override { ::close(peer); }

    void PeerSends(const QByteArray& bytes) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error result; without it SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(::send(peer, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL),
                  bytes.size());
    }
    QByteArray PeerReceives() {
        QByteArray all;
        char buffer[4096];
        ssize_t n;
        // MSG_DONTWAIT ends the loop as soon as the socket is empty, so this must run after the io
        // call that sends. It also drains the buffer, so the next comparison starts from nothing.
        while ((n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            all.append(buffer, n);
        }
        return all;
    }

    TStatusDisplay status;
    std::unique_ptr<TLoggerByteIo> io;
    int peer = -1;
};

}  // namespace

// ReadLine takes the prompt, the star flag, the wait in milliseconds, the echo flag and the
// terminator. The limit is inclusive: 2048 characters are returned, 2049 give an empty result.
TEST_F(ByteIoTest, ReadLineLengthLimitBackspaceAndTimeOut) {
    PeerSends(QByteArray(2048, 'a') + '\r');
    EXPECT_EQ(io->ReadLine(QString(), false, 200, false, '\r').size(), 2048);
    PeerSends(QByteArray(2049, 'b') + '\r');
    EXPECT_TRUE(io->ReadLine(QString(), false, 200, false, '\r').isEmpty());
    // The result is ignored on purpose. Unread bytes of the long line would otherwise run into
    // "abX" below.
    io->ReadLine(QString(), false, 50, false, '\r');  // the rest of the over-long line

    // The backspace takes back the X, so "abX", backspace, "c" is returned as "abc".
    PeerSends("abX\bc\r");
    EXPECT_EQ(io->ReadLine(QString(), false, 200, false, '\r'), QByteArray("abc"));
    PeerSends("no terminator");
    EXPECT_TRUE(io->ReadLine(QString(), false, 100, false, '\r').isEmpty());
}

TEST_F(ByteIoTest, PromptAndStarEcho) {
    // Three typed characters come back as three stars, after a prompt that ReadLine wraps in a
    // line break and a colon with a space.
    PeerSends("pw1\r");
    EXPECT_EQ(io->ReadLine(QStringLiteral("Password"), true, 200, true, '\r'), QByteArray("pw1"));
    // The terminator is a control byte: it goes back as itself.
    EXPECT_EQ(PeerReceives(), QByteArray("\r\nPassword: ***\r"));
    PeerSends("ab\r");
    EXPECT_EQ(io->ReadLine(QStringLiteral("User"), false, 200, true, '\r'), QByteArray("ab"));
    EXPECT_EQ(PeerReceives(), QByteArray("\r\nUser: ab\r"));
}

TEST_F(ByteIoTest, SendDataFramesWithALongEnoughKey) {
    const QString key = ScriptedLogger::AesKeyText(QStringLiteral("secret"), 0x1A2B);
    io->Aes = std::make_unique<QORV_AES>();
    io->Aes->KeyText = key;
    // A block carries at most 15 payload bytes, so 30 bytes fill two blocks and 32 bytes go over
    // the wire. The return value counts payload, not wire bytes.
    EXPECT_EQ(io->SendData(QByteArray(30, 'x')), 30);
    const QByteArray wire = PeerReceives();
    ASSERT_EQ(wire.size(), 32);
    QByteArray data;
    ASSERT_TRUE(ScriptedLogger::Deframe(wire, key, data));
    EXPECT_EQ(data, QByteArray(30, 'x'));

    // A state without a key text receives framed but sends plain.
    io->Aes->KeyText.clear();
    EXPECT_EQ(io->SendData("ACK\r\n"), 5);
    EXPECT_EQ(PeerReceives(), QByteArray("ACK\r\n"));
}

TEST_F(ByteIoTest, ReceiveByteDeframesAcrossBlocks) {
    const QString key = ScriptedLogger::AesKeyText(QStringLiteral("pw"), 0xBEEF);
    io->Aes = std::make_unique<QORV_AES>();
    io->Aes->KeyText = key;
    const QByteArray payload = "0123456789abcdefghijklmnopqrstuvwxyz";  // three blocks
    // The frames start their numbering afresh, so the block sequences run 0, 1, 2, 0, 0. This
    // works because sequence 0 is accepted after any block.
    PeerSends(ScriptedLogger::Frame(payload, key) + ScriptedLogger::Frame(QByteArray(), key) +
              ScriptedLogger::Frame("!", key));
    QByteArray got;
    io->ReadBytes(got, static_cast<int>(payload.size()) + 1, 200, true);
    EXPECT_EQ(got, payload + "!");  // an empty block (count 0) carries nothing
}

TEST_F(ByteIoTest, SequenceMismatchFailsTheRead) {
    const QString key = ScriptedLogger::AesKeyText(QStringLiteral("pw"), 1);
    io->Aes = std::make_unique<QORV_AES>();
    io->Aes->KeyText = key;
    const QByteArray wire = ScriptedLogger::Frame(QByteArray(60, 'z'), key);  // sequences 0..3
    PeerSends(wire.mid(0, 16) + wire.mid(16, 16) + wire.mid(48, 16));         // 0, 1, 3
    QByteArray got;
    // 45 bytes need three blocks. The first two deliver 30, then sequence 3 arrives where 2 is due
    // and the read fails instead of returning data with a gap.
    EXPECT_FALSE(io->ReadBytes(got, 45, 200, true));
    ASSERT_EQ(status.Count(), 1);
    EXPECT_TRUE(
        status.Lines()[0].endsWith(QStringLiteral("SeqNr mismatch in AES block, got: 03, but expected: 02")));
}

TEST_F(ByteIoTest, TimeOutClosedPeerAndMissingBlockBytes) {
    char byte = 0;
    // 0 means that no byte came in time, -1 that the connection or the block failed. Callers must
    // keep the two apart.
    EXPECT_EQ(io->RawReceiveByte(0, byte), 0);
    EXPECT_EQ(io->RawReceiveByte(30, byte), 0);

    io->Aes = std::make_unique<QORV_AES>();
    PeerSends(QByteArray(5, 'q'));  // a block that never completes
    EXPECT_EQ(io->ReceiveByte(100, byte), -1);

    ::shutdown(peer, SHUT_WR);
    // The five stray bytes were already consumed by the failed block read; otherwise one of them
    // would be returned here. Shutting down just the write side keeps the descriptor open for
    // TearDown.
    EXPECT_EQ(io->RawReceiveByte(100, byte), -1);
}
