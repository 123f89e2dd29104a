// Cutting the radio's byte stream into frames, checking them and naming their files.
#include <gtest/gtest.h>

#include "collector/transports/serial/radio_frames.h"
#include "collector/transports/serial/radio_import_file.h"
#include "tests/collector/serial/fixture_folders.h"

namespace {

using qorv::testing::ReadFixture;
using qorv::testing::SerialFixtureCases;

const QStringList kModules{"QORV", "Zelvo-040", "Travik", "SBD", "HIBER"};

TEST(RadioFrames, CrcOfTheStandardCheckText) {
    EXPECT_EQ(Crc16Modbus("123456789", 9), 0x4B37);
    EXPECT_EQ(Crc16Modbus("123456789xyz", 9), 0x4B37);
    EXPECT_EQ(Crc16Modbus("", 4), 0xFFFF);
}

// Each folder: the bytes the radio sent and, per completed frame, "FILE <name>" with
// its lines indented by two blanks, "CHECKSUM got <received> expected <computed>" or
// "DROPPED" (a good frame without serial number or data). Files are named at
// 2024-03-15 12:00:00.000.
TEST(RadioFrames, GoldenStreamsGiveTheirFrames) {
    const TDateTime time = EncodeDate(2024, 3, 15) + EncodeTime(12, 0, 0);
    const QStringList cases = SerialFixtureCases(QStringLiteral("radio_streams"));
    ASSERT_GE(cases.size(), 4);
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        QByteArray actual;
        TRadioFrameReader reader(kModules);
        const QByteArray stream = ReadFixture(QStringLiteral("radio_streams"), name, QStringLiteral("stream.bin"));
        // Fed in small pieces: frames may be cut anywhere by the reads.
        for (qsizetype at = 0; at < stream.size(); at += 3) {
            reader.Add(stream.mid(at, 3), [&](const TRadioFrame& frame) {
                if (frame.Outcome == TRadioFrame::ChecksumError) {
                    actual += "CHECKSUM got " + frame.ChecksumReceived + " expected " +
                              QByteArray::number(frame.ChecksumExpected, 16).toUpper().rightJustified(4, '0') +
                              "\n";
                } else if (frame.SerialNumber.isEmpty() || frame.DataLines.isEmpty()) {
                    actual += "DROPPED\n";
                } else {
                    actual += "FILE " + RadioImportFileName(frame, time).toUtf8() + "\n";
                    for (const QByteArray& line : frame.DataLines) {
                        actual += "  " + line + "\n";
                    }
                }
            });
        }
        EXPECT_EQ(actual, ReadFixture(QStringLiteral("radio_streams"), name, QStringLiteral("expected.txt")));
    }
}

TEST(RadioFrames, FrameThatNeverEndsIsDroppedAtTheLimit) {
    TRadioFrameReader reader(kModules);
    QList<TRadioFrame::TOutcome> outcomes;
    const auto done = [&](const TRadioFrame& frame) { outcomes.append(frame.Outcome); };
    reader.Add("\x02QORV_Site_1\r", done);
    reader.Add(QByteArray(TRadioFrameReader::kMaxFrameBytes, 'x'), done);
    ASSERT_EQ(outcomes, QList<TRadioFrame::TOutcome>{TRadioFrame::TooLong});
    // What follows the dropped part is outside any frame until the next start byte.
    reader.Add("yy\x03\x01QORV_Site_1\rv\r\x04", done);
    EXPECT_EQ(outcomes, (QList<TRadioFrame::TOutcome>{TRadioFrame::TooLong, TRadioFrame::Good}));
}

}  // namespace
