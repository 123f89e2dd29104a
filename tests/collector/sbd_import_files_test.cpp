/*
 * Checks how message payloads become import files with an L line declaring channels and D lines
 * carrying values. A payload beginning with '*' is read as text, while a binary one must begin
 * with a time item; whatever fits neither gives no file. The mail variant also yields a size
 * record and writes a different table layout. File names are built from identifiers found in the
 * message or passed in, which is why the cleaning of name parts is tested here too.
 */
#include "collector/core/sbd_import_files.h"

#include <gtest/gtest.h>

#include "collector/core/safe_file_names.h"

namespace {

// 2024-03-05 06:07:08.009, which the expected names show as 240305_060708.009.
const TDateTime kSbdImportTime = EncodeDate(2024, 3, 5) + EncodeTime(6, 7, 8, 9);

}  // namespace

TEST(SbdValuesFile, BinaryItemsCarryRunningDifferences) {
    // Day +31; channel 1 with 2 decimals 1234 (two number bytes); minute +1 without
    // number bytes; channel 1, minus, 2 decimals, 34.
    const QByteArray payload = QByteArray::fromHex(
        "001f"
        "12d209"
        "06"
        "1a22");
    // Number bytes carry seven bits each, lowest first: d2 09 is 82 + 9 * 128 = 1234, so 12.34.
    // The last item, -0.34, is added to it and gives 12.00. Day +31 counts from 2017-01-01, hence
    // 170201, and the size of 8 is the payload's byte count.
    const auto file =
        BuildSbdMessageFile(0, 0, payload, QStringLiteral("300234010"), QStringLiteral("SBD"), kSbdImportTime);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, QStringLiteral("SBD_SBD-300234010_300234010_240305_060708.009.txt"));
    EXPECT_EQ(file->content, QByteArrayLiteral("L;SBD-SIZE;SBD message size;byte"
                                               "\rD;170201000000;SBD-P01;12.340000"
                                               "\rD;170201000100;SBD-P01;12.000000;SBD-SIZE;8\r\n"));
}

TEST(SbdValuesFile, LocationAndRejectedPayloads) {
    const QByteArray payload = QByteArray::fromHex("0401");  // one day (bit 2: no number bytes), then 0x01
    const auto file =
        BuildSbdValuesFile(46.5, -7.25, payload, QStringLiteral("1"), QStringLiteral("SBD"), kSbdImportTime);
    ASSERT_TRUE(file);
    // The location columns appear because a position was passed; with 0, 0, as in the test above,
    // they are left out. \xB0 is the degree sign in Latin-1, a single byte.
    EXPECT_TRUE(
        file->content.startsWith("L;SBD-SIZE;SBD message size;byte;SBD-LATITUDE;Latitude (SBD);\xB0;"
                                 "SBD-LONGITUDE;Longitude (SBD);\xB0\rD;170102000000"));
    EXPECT_TRUE(file->content.endsWith(";SBD-LATITUDE;46.500000;SBD-LONGITUDE;-7.250000;SBD-SIZE;2\r\n"));

    // Not starting with a time item, or empty: no file (the message is still confirmed).
    EXPECT_FALSE(BuildSbdMessageFile(0, 0, QByteArray::fromHex("1201"), "1", "SBD", kSbdImportTime));
    EXPECT_FALSE(BuildSbdMessageFile(0, 0, QByteArray(), "1", "SBD", kSbdImportTime));
}

TEST(SbdValuesFile, NumberStopsAfterEightBytes) {
    // A time item in seconds whose number bytes all have bit 7 set: eight are read, the
    // ninth byte (0x12) is the next item's header.
    QByteArray payload = QByteArray::fromHex("03") + QByteArray(8, '\x80') + QByteArray::fromHex("1105");
    // The eight 0x80 bytes add up to 0 seconds, so the time stays at 2017-01-01 00:00:00. Then
    // 0x11 is channel 1 with one decimal, and 05 gives 0.5. A reader that went on past eight bytes
    // would swallow that header.
    const auto file = BuildSbdValuesFile(0, 0, payload, "1", "SBD", kSbdImportTime);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->content.contains("\rD;170101000000;SBD-P01;0.500000;SBD-SIZE;11"));
}

TEST(SbdMessageFile, TextPayloadPairsAndIdentifier) {
    const QByteArray payload = "*;170301120000.000;TEMP;12.5;HUM;80*T;ORPHAN";
    // Nothing stands between '*' and the first semicolon, so the identifier passed in names the
    // file. ORPHAN has no value and is dropped, while "80*T" is kept whole.
    const auto file =
        BuildSbdMessageFile(0, 0, payload, QStringLiteral("IMEI42"), QStringLiteral("SBD"), kSbdImportTime);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, QStringLiteral("SBD_IMEI42_IMEI42_240305_060708.009.txt"));
    EXPECT_EQ(file->content, QByteArrayLiteral("L;SBD-SIZE;SBD message size;byte\r\n"
                                               "D;170301120000.000;SBD-SIZE;44;TEMP;12.5;HUM;80*T\r\n"));
    EXPECT_FALSE(BuildSbdMessageFile(0, 0, "*A;1;B", "1", "SBD", kSbdImportTime));
}

TEST(SbdMessageFile, IdentifiersCannotLeaveTheImportFolder) {
    // The identifier after '*' comes from the message and goes into the file name, so its slashes
    // must not survive as path separators.
    const auto file = BuildSbdMessageFile(0, 0, "*../../etc/x;170301120000.000;A;1", "1", "SBD", kSbdImportTime);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->fileName.contains(QLatin1Char('/')));
    // Each unsuitable character becomes one dash, so the length stays the same. A leading dot
    // counts as unsuitable.
    EXPECT_EQ(SafeFileNamePart(QStringLiteral("..")), QStringLiteral("--"));
    EXPECT_EQ(SafeFileNamePart(QStringLiteral("a\\b:c\n")), QStringLiteral("a-b-c-"));
    EXPECT_EQ(SafeFileNamePart(QStringLiteral(".hidden")), QStringLiteral("-hidden"));
}

TEST(SbdMailImport, SizeRecordAndTextLog) {
    // 120 is the message size handed in and lands in the size record; it is not the length of this
    // text. The file name takes its time from the message, not from the time of import.
    const auto import =
        BuildSbdMailImport(QStringLiteral("*UNIT7;170301120000.000;TEMP;12.5*A;LEVEL;3"), 120);
    ASSERT_TRUE(import);
    EXPECT_EQ(import->sizeRecordText,
              QStringLiteral("UNIT7;MsgSize;Byte;17/03/01 12:00:00;120;Message size;MsgSize;0;0;253;253"));
    EXPECT_EQ(import->file.fileName, QStringLiteral("ZELVO-045_UNIT7_UNIT7_170301_120000.txt"));
    // Each value is followed by a flag: "12.5*A" splits into 12.5 and A, and a value without a
    // star gets 0.
    EXPECT_EQ(import->file.content, QByteArrayLiteral("T;1;2;\r\n"
                                                      "Timestamp;TEMP;LEVEL;\r\n"
                                                      "yy/mm/dd hh:nn:ss;;;\r\n"
                                                      "Time;TEMP;LEVEL;\r\n"
                                                      "D;17/03/01 12:00:00;1;12.5;A;2;3;0;\r\n"));
    EXPECT_FALSE(BuildSbdMailImport(QStringLiteral("no star"), 1));
    EXPECT_FALSE(BuildSbdMailImport(QStringLiteral("*U;notatime;A;1"), 1));
}
