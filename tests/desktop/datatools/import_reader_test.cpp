/*
 * Follows imported data from raw bytes to preview rows. TImportLines splits a file into lines, the
 * settings text picks the row window, phrases, separators and positions, and TImportReader turns
 * records into times and numbers, with BuildImportPreview stopping at the first record that fails.
 * Most reader tests go through ImportReaderCase, which ties settings, lines and reader together.
 * The settings' written form is compared letter by letter, and the file tests work on real files
 * in temporary folders. The last test runs a script over the raw lines before they would be read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>

#include "desktop/datatools/import/file_properties.h"
#include "desktop/datatools/import/import_lines.h"
#include "desktop/datatools/import/import_preview.h"
#include "desktop/datatools/import/import_reader.h"
#include "desktop/datatools/import/import_text_file.h"
#include "desktop/datatools/import/preprocess_script.h"
#include "desktop/datatools/import/stored_import_properties.h"
#include "tests/support/summer_time_zone.h"

// The import settings' text form, and the reading of data files without a database.
namespace {

// Expected output for untouched settings, where order, quoting and number form all count. It also
// serves as the prefix of the texts with tags and of the stored value. FLDSEP=59 is the character
// code of ";", at which records split by default.
const char kImportDefaultPairs[] =
    "FLDSEP=59&DECSEP=46&TXTMRK=34&DTF=\"yyyy/dd/mm hh:nn:ss\"&TZ=0&TNR=0&TCR=0&TUR=0&FRR=1&LRR=1"
    "&RIF=\"\"&REF=\"\"&DATEP=1&TIMEP=1&PPS=0";

// Sets a German number locale for the life of the object.
class ImportGermanLocale {
public:
    // Both settings are needed: Qt's conversions follow the default QLocale, while C functions
    // such as printf and strtod follow LC_NUMERIC. Either one could turn 2.5 into "2,5".
    ImportGermanLocale() : previous_(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Qt gets back the locale saved at construction. LC_NUMERIC is set to "C", the locale a C
    // program starts in, not to a saved value.
    ~ImportGermanLocale() {
        QLocale::setDefault(previous_);
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    QLocale previous_;
};

// Called once under the normal locale and once under the German one, so nothing in it may depend
// on the locale in force.
void ExpectImportPropertiesGoldens() {
    {
        // Braces are needed: with round brackets around QString() this line would declare a
        // function instead of an object.
        FileProperties empty{QString()};
        EXPECT_EQ(empty.ToText(), QString::fromLatin1(kImportDefaultPairs));
        EXPECT_EQ(empty.TagCount(), 0);
    }
    {
        FileProperties withTag{QString()};
        withTag.AddTag(0, "Create new database Tag", 2, 8, "Tag 01", "TAG 01", "", 1.0, 0.0, 0, 0);
        EXPECT_EQ(withTag.ToText(), QString::fromLatin1(kImportDefaultPairs) +
                                        "&TAGS=0,\"Create new database Tag\",2,8,\"Tag 01\",\"TAG 01\",\"\","
                                        "1.000000,0.000000,0,0");
    }
    {
        FileProperties factor{QString()};
        // 2.5 and -0.25 are exact in binary and fit in six decimals, so they can be compared for
        // equality after the trip through text.
        factor.AddTag(7, "Level", 3, 5, "Level", "LVL", "m", 2.5, -0.25, 1, 4);
        const QString text = factor.ToText();
        EXPECT_TRUE(text.endsWith("&TAGS=7,\"Level\",3,5,\"Level\",\"LVL\",\"m\",2.500000,-0.250000,1,4")) << qPrintable(text);
        FileProperties back{text};
        ASSERT_EQ(back.TagCount(), 1);
        EXPECT_EQ(back.GetTag(0)->ValueFactor, 2.5);
        EXPECT_EQ(back.GetTag(0)->ValueOffset, -0.25);
        EXPECT_EQ(back.GetTag(0)->ToText(), factor.GetTag(0)->ToText());
    }
}

// A decimal comma would do more than change the look: the comma also separates the fields of a tag
// entry, so "2,500000" would read back as two fields.
TEST(ImportPropertiesText, WritesTheGoldenTextsInAnyLocale) {
    ExpectImportPropertiesGoldens();
    ImportGermanLocale german;
    ExpectImportPropertiesGoldens();
}

TEST(ImportPropertiesText, ReadingTakesDefaultsForWhatIsMissingOrDamaged) {
    // TZ is in seconds and becomes whole hours, cut towards zero: 1800 gives 0 and -5400 gives -1,
    // not -2. -90000 would be -25 hours and is held at -23, and text that is no number gives 0.
    struct {
        const char* text;
        int timeZone;
    } zones[] = {{"TZ=36000", 10}, {"TZ=-90000", -23}, {"TZ=1800", 0}, {"TZ=-5400", -1}, {"TZ=abc", 0}};
    for (const auto& z : zones)
        EXPECT_EQ(FileProperties(z.text).TimeZoneHours, z.timeZone) << z.text;

    // Keys are read in any case, an "&" inside quotes does not end the value, quotes may be left
    // out, an empty format takes the default and an unknown key is passed over.
    FileProperties read("dtf=\"\"&pps=2&fldsep=44&TNR=x&RIF=\"ABC & 'X Y'\"&REF=skip&FRR=3&FRR=9&unknown=1");
    EXPECT_EQ(read.DateTimeFormat, "yyyy/dd/mm hh:nn:ss");
    EXPECT_TRUE(read.UsePreprocess);
    EXPECT_EQ(read.FieldSeparator, 44);
    EXPECT_EQ(read.NamesRow, 0);
    EXPECT_EQ(read.IncludeFilter, "ABC & 'X Y'");
    EXPECT_EQ(read.ExcludeFilter, "skip");
    EXPECT_EQ(read.FirstRecordRow, 3);  // the first of a key given twice
    // The flag was read from 2, but as a bool it is written back as 1.
    EXPECT_TRUE(read.ToText().contains("&PPS=1")) << qPrintable(read.ToText());

    // The two blank entries between the semicolons are dropped, leaving two tags. The first gives
    // only id and text and takes defaults for the rest; the second has a twelfth field, which is
    // ignored.
    FileProperties tags("TAGS=5,\"Level\";;  ;6,\"Flow\",2,4,\"F\",\"FC\",\"m3\",abc,1.5,1,3,extra");
    // Fatal because GetTag gives a null pointer for an index out of range, and the results are
    // dereferenced below.
    ASSERT_EQ(tags.TagCount(), 2);
    const TagProperties& shortEntry = *tags.GetTag(0);
    EXPECT_EQ(shortEntry.TagId, 5);
    EXPECT_EQ(shortEntry.TagText, "Level");
    EXPECT_EQ(shortEntry.FieldPosition, 1);
    EXPECT_EQ(shortEntry.FieldLength, 8);
    EXPECT_EQ(shortEntry.ValueFactor, 1.0);
    EXPECT_EQ(shortEntry.ValueOffset, 0.0);
    EXPECT_EQ(shortEntry.FactorMode, 0);
    EXPECT_EQ(shortEntry.ConversionTableId, 0);
    const TagProperties& full = *tags.GetTag(1);
    EXPECT_EQ(full.TagUnit, "m3");
    EXPECT_EQ(full.ValueFactor, 0.0);  // not a number
    EXPECT_EQ(full.ValueOffset, 1.5);
    EXPECT_EQ(full.ConversionTableId, 3);
    EXPECT_EQ(tags.GetTag(2), nullptr);
    EXPECT_EQ(tags.GetTag(-1), nullptr);
}

TEST(ImportPropertiesText, TheStoredValueHoldsTextScriptAndOneZeroByte) {
    FileProperties properties{QString()};
    const QByteArray value = StoredImportPropertiesValue(properties, "\n\t return sRawData; \r\n");
    // The value is the settings line, CR LF, the script without its outer white space, and a zero
    // byte. That byte is added with an explicit length, as a "\0" literal would append nothing.
    EXPECT_EQ(value, QByteArray(kImportDefaultPairs) + "\r\nreturn sRawData;" + QByteArray(1, '\0'));
    QString line, script;
    // Whatever follows the zero byte is ignored, so the appended text must not reach the script.
    SplitStoredImportProperties(StoredImportPropertiesText(value + "garbage"), line, script);
    EXPECT_EQ(line, QString::fromLatin1(kImportDefaultPairs));
    EXPECT_EQ(script, "return sRawData;");
}

// A reader over lines with settings from their text form.
struct ImportReaderCase {
    explicit ImportReaderCase(const QString& settings, const QStringList& rows) : properties(settings), lines(rows) {
        // The reader keeps pointers to the two members, so a test can change the settings or
        // assign new lines and scan again. A copied case would have a reader that still points
        // into the first object.
        reader.SetSource(&properties, &lines);
        reader.SetPhrases(properties.IncludeFilter, properties.ExcludeFilter);
        EXPECT_TRUE(reader.DateParser.SetFormat(properties.DateTimeFormat));
    }
    // Each record's row.
    QList<int> Rows() {
        QList<int> rows;
        // An empty string means there are no more records, which works because blank lines are
        // never handed out as records.
        for (QString record = reader.FirstRecord(); !record.isEmpty(); record = reader.NextRecord())
            rows << reader.CurrentRow;
        return rows;
    }
    FileProperties properties;
    TImportLines lines;
    TImportReader reader;
};

TEST(ImportReader, ScansTheRowWindowSkippingBlankLinesAndReportsTheBadRow) {
    QStringList lines;
    for (int row = 1; row <= 10; ++row)
        lines << QStringLiteral("2026-03-%1 10:00:00;%2").arg(row, 2, 10, QLatin1Char('0')).arg(row);
    // Row numbers count from 1 and list indexes from 0, so index 4 is row 5, the one named in the
    // errors below.
    lines[4] = "2026-03-05 10:00:00;five";
    lines[6] = "   ";
    lines[7] = "";
    ImportReaderCase c("DTF=\"yyyy-mm-dd hh:nn:ss\"&FRR=3&LRR=2&TAGS=0,\"\",2", lines);
    // LRR counts from the end, 1 being the last line: with ten lines, LRR=2 ends the window at 10
    // - 2 + 1 = 9. Rows 3 to 9 remain, and the blank rows 7 and 8 drop out.
    EXPECT_EQ(c.Rows(), (QList<int>{3, 4, 5, 6, 9}));
    // Stored rows outside the file end at its lines.
    ImportReaderCase outside("FRR=-5&LRR=-3", {"a", "b"});
    EXPECT_EQ(outside.Rows(), (QList<int>{1, 2}));

    TImportPreview preview;
    QString error;
    EXPECT_FALSE(BuildImportPreview(nullptr, c.properties, c.reader, preview, error));
    // The name is set before the next call because the error text quotes it.
    c.properties.GetTag(0)->TagName = "Level";
    EXPECT_FALSE(BuildImportPreview(nullptr, c.properties, c.reader, preview, error));
    EXPECT_EQ(error, "Invalid value for Level at raw data record# 0005");
    // Rows 3 and 4 were read before row 5 failed, and they stay in the preview.
    EXPECT_EQ(preview.Rows.size(), 2u);

    // The value is now a good number while hour 25 does not exist, so the error changes from the
    // value to the time.
    lines[4] = "2026-03-05 25:00:00;5";
    c.lines = lines;
    EXPECT_FALSE(BuildImportPreview(nullptr, c.properties, c.reader, preview, error));
    EXPECT_EQ(error, "Invalid date/time at raw data record# 0005");
}

TEST(ImportReader, PhrasesChooseTheRecordsInAnyCase) {
    ImportReaderCase c("RIF=\"abc 'x y'\"&REF=\"skip\"",
                 {"has ABC", "has x y here", "has x  y", "abc but skip", "nothing", "Abc"});
    // One include phrase is enough, and an exclude phrase overrules it: row 4 has "abc" but also
    // "skip". The quoted 'x y' is a single phrase, so the two spaces in row 3 do not match.
    EXPECT_EQ(c.Rows(), (QList<int>{1, 2, 6}));
    // An apostrophe inside a phrase is part of it.
    ImportReaderCase apostrophes("RIF=\"it's\"", {"its", "IT'S"});
    EXPECT_EQ(apostrophes.Rows(), QList<int>{2});
}

TEST(ImportReader, FieldsAtFixedPositionsAndBetweenSeparators) {
    ImportReaderCase fixed("FLDSEP=-1", {});
    // Positions count from 1. In eight characters, position 7 with length 2 ends at 7 + 2 - 1 = 8
    // and fits; length 3 would need a ninth character and gives nothing, not a shortened "H".
    struct {
        const char* record;
        int position, length;
        const char* field;
    } fixedCases[] = {
        {"ABCDEFGH", 7, 2, "GH"},  // ends on the last character
        {"ABCDEFGH", 7, 3, ""},    // reaches beyond it
        {"AB    GH", 3, 4, "    "},
        {"ABCDEFGH", 0, 2, ""},
    };
    for (const auto& f : fixedCases)
        EXPECT_EQ(fixed.reader.Field(f.record, f.position, f.length), QString::fromLatin1(f.field)) << f.record;

    TagProperties blanks(0, "", 3, 4, "B", "B", "", 1, 0, 0, 0);
    bool present = false;
    double value = 0;
    // At fixed positions a blank field counts as present but is no number, so the record fails.
    // Between separators, further down, a blank field is merely absent and the call succeeds.
    EXPECT_FALSE(fixed.reader.RecordValue(blanks, "AB    GH", present, value));
    EXPECT_TRUE(present);

    ImportReaderCase separated("", {});
    // The quoted second field keeps its ";" and loses its quotes, the fourth is trimmed to
    // nothing, and a field number past the end also gives an empty text. The length of 0 does not
    // limit a separated field.
    const QString record = "2026-01-01 00:00:00;\"1;5\";7;  ;\"x\"\"y\"";
    EXPECT_EQ(separated.reader.Field(record, 2, 0), "1;5");
    EXPECT_EQ(separated.reader.Field(record, 3, 0), "7");
    EXPECT_EQ(separated.reader.Field(record, 4, 0), "");
    EXPECT_EQ(separated.reader.Field(record, 9, 0), "");
    TagProperties spaces(0, "", 4, 8, "S", "S", "", 1, 0, 0, 0);
    EXPECT_TRUE(separated.reader.RecordValue(spaces, record, present, value));
    EXPECT_FALSE(present);
}

TEST(ImportReader, ParsesNumbersWithTheirDecimalSeparator) {
    // With "," as decimal separator the "." only groups digits, so "1.234,5" is 1234.5. One
    // leading "<" or ">" is skipped, two are not. Text after the number is ignored, and so is an
    // exponent without digits: "1e" is 1.
    struct {
        const char* text;
        int separator;
        bool ok;
        double value;
    } cases[] = {
        {"1.234,5", ',', true, 1234.5}, {"<0.5", '.', true, 0.5},  {">10", '.', true, 10},
        {"12abc", '.', true, 12},       {"abc", '.', false, 0},     {" -3.5e2x", '.', true, -350},
        {"1e", '.', true, 1},           {"-", '.', false, 0},       {"<<1", '.', false, 0},
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(TImportReader::ParseNumber(c.text, c.separator, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ImportReader, TimeStampsTakeTheZoneAndTheirPositions) {
    // TZ=7200 is two hours, added to the time in the record: 10:00 becomes 12:00.
    ImportReaderCase zone("DTF=\"yyyy-mm-dd hh:nn:ss\"&TZ=7200", {});
    TDateTime time = 0;
    ASSERT_TRUE(zone.reader.RecordTimestamp("2026-03-29 10:00:00;1", time));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), "2026-03-29 12:00:00");

    // Date and time sit in different fields, the third and the first, and are put together before
    // the format is applied.
    ImportReaderCase split("DTF=\"dd/mm/yyyy hh:nn\"&DATEP=3&TIMEP=1", {});
    ASSERT_TRUE(split.reader.RecordTimestamp("07:30;x;31/12/2026", time));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), "2026-12-31 07:30:00");

    // Both positions are 3, so one field holds the whole stamp. The format is 14 characters long,
    // which leaves out the "ab" before it and the " 7" after it.
    ImportReaderCase fixed("FLDSEP=-1&DTF=\"yyyymmddhhnnss\"&DATEP=3&TIMEP=3", {});
    ASSERT_TRUE(fixed.reader.RecordTimestamp("ab20260102030405 7", time));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), "2026-01-02 03:04:05");
    QString dateText, timeText;
    fixed.reader.TimestampFields("ab20260102030405 7", 3, 3, dateText, timeText);
    EXPECT_EQ(dateText, "20260102030405");
}

// A zone shift that moves a time outside the years 1 to 9999 makes it unreadable: the
// preview stops at its record instead of showing a year no store takes. Times are wall
// times, also in a zone with summer time.
TEST(ImportReader, AShiftBeyondTheStorableYearsIsAnInvalidTime) {
    qorv::testing::TSummerTimeZone summer;
    const struct {
        const char* zone;
        const char* record;
        const char* shifted;  // empty: refused
    } cases[] = {
        {"TZ=7200", "9999-12-31 21:59:59;1", "9999-12-31 23:59:59"},
        {"TZ=7200", "9999-12-31 23:00:00;1", ""},
        {"TZ=-7200", "0001-01-01 01:00:00;1", ""},
        {"TZ=-7200", "0001-01-01 02:00:00;1", "0001-01-01 00:00:00"},
        {"TZ=0", "2026-03-29 02:30:00;1", "2026-03-29 02:30:00"},  // no such local time: kept
    };
    for (const auto& c : cases) {
        ImportReaderCase reader(QStringLiteral("DTF=\"yyyy-mm-dd hh:nn:ss\"&") + c.zone, {});
        TDateTime time = 0;
        EXPECT_EQ(reader.reader.RecordTimestamp(c.record, time), *c.shifted != 0) << c.zone << " " << c.record;
        if (*c.shifted) {
            EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), c.shifted) << c.record;
        }
    }
    ImportReaderCase preview("DTF=\"yyyy-mm-dd hh:nn:ss\"&TZ=7200&TAGS=0,\"\",2,8,\"Level\",\"L\",\"\",1,0,0,0",
                             {"9999-12-30 10:00:00;1", "9999-12-31 23:00:00;2", "9999-12-31 23:30:00;3"});
    TImportPreview rows;
    QString error;
    EXPECT_FALSE(BuildImportPreview(nullptr, preview.properties, preview.reader, rows, error));
    EXPECT_EQ(error, "Invalid date/time at raw data record# 0002");
    // The first record becomes 12:00 on 30 December and is kept. The second fails, so the third is
    // never reached.
    EXPECT_EQ(rows.Rows.size(), 1u);
}

// The lines of a file written with `bytes`.
QStringList ImportFileLines(const QString& path, const QByteArray& bytes, QString* error = nullptr) {
    // A file that cannot be read gives a list of one line holding the reason, so a failed
    // comparison prints why.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes before the same path is opened for reading.
    file.close();
    TImportLines lines;
    QString reason;
    if (!lines.Open(path, reason)) {
        if (error)
            *error = reason;
        return {"not read: " + reason};
    }
    QStringList list;
    for (int index = 0; index < lines.size(); ++index)
        list << lines.at(index);
    return list;
}

QByteArray Utf16Bytes(const QString& text, bool bigEndian) {
    // The byte order mark comes first, then each unit is split by shifts, so the result does not
    // depend on the machine's own byte order. The degree sign is B0 00 in little endian and 00 B0
    // in big endian.
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

TEST(ImportTextFile, ReadsEveryEncodingByItsMarkAndKeepsEmptyLines) {
    // CR LF, CR and LF each end one line, and an ending at the very end starts no further one:
    // "a\n\n" is "a" and one empty line.
    EXPECT_EQ(SplitImportLines("a\r\nb\rc\n\nd\r\n"), (QStringList{"a", "b", "c", "", "d"}));
    EXPECT_EQ(SplitImportLines("a\n\n"), (QStringList{"a", ""}));
    QTemporaryDir folder;
    const QString path = folder.filePath("data.txt");
    const QStringList expected{QStringLiteral("T;°"), "1;2"};
    const QString text = QStringLiteral("T;°\r\n1;2\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Without a mark the bytes decide: C2 B0 is valid UTF-8 for the degree sign, while B0 alone is
    // not and is read as Windows-1252.
    const Case cases[] = {
        {"Windows-1252", QByteArray("T;\xB0\r\n1;2\r\n")},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBFT;\xC2\xB0\n1;2\n")},
        {"UTF-8 without mark", QByteArray("T;\xC2\xB0\r1;2")},
        {"UTF-16 LE", Utf16Bytes(text, false)},
        {"UTF-16 BE", Utf16Bytes(text, true)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImportFileLines(path, c.bytes), expected) << c.name;
        EXPECT_EQ(DecodeImportText(c.bytes).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts), expected)
            << c.name;
    }
    // A wizard file of UTF-16 reads its time stamps: no more "Invalid date/time".
    ImportReaderCase utf16("DTF=\"yyyy/mm/dd hh:nn:ss\"&TAGS=0,\"x\",2,8,\"x\",\"X\",\"\",1,0,0,0", {});
    // Called only to write the file, which the case's own lines open next.
    ImportFileLines(path, Utf16Bytes("2026/03/01 10:00:00;1,5\r\n0001/01/01 00:00:00;2\r\n", false));
    QString error;
    ASSERT_TRUE(utf16.lines.Open(path, error)) << qPrintable(error);
    TDateTime time = 0;
    ASSERT_TRUE(utf16.reader.RecordTimestamp(utf16.reader.FirstRecord(), time));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), "2026-03-01 10:00:00");
    // A four-digit year is read as written.
    ASSERT_TRUE(utf16.reader.RecordTimestamp(utf16.reader.NextRecord(), time));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", time), "0001-01-01 00:00:00");

    // UTF-16 without its mark is no text read as UTF-8: its encoding is not recognised.
    for (const bool bigEndian : {false, true}) {
        QString reason;
        EXPECT_EQ(ImportFileLines(path, Utf16Bytes("2026/03/01 10:00:00;1\r\n", bigEndian).mid(2), &reason),
                  QStringList{"not read: " + UnrecognisedEncodingText()});
    }

    TImportLines lines;
    EXPECT_FALSE(lines.Open(path, error, 4));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(lines.Open(folder.filePath("missing.txt"), error));
}

// Memory held by the lines is one block and an index entry per block, by construction:
// a file of 64 MB of carriage returns and a file of one line of 50 MB are read without
// ever holding the file.
TEST(ImportTextFile, HoldsOneBlockOfLinesHoweverLargeTheFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("large.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray returns(1024 * 1024, '\r');
        for (int megabyte = 0; megabyte < 64; ++megabyte)
            file.write(returns);
        file.write("2026/03/01 10:00:00;7");
    }
    TImportLines lines;
    QString error;
    // The third argument raises the size limit for this file of just over 64 MB.
    ASSERT_TRUE(lines.Open(path, error, 2 * kMaxImportFileBytes)) << qPrintable(error);
    // Every carriage return ends an empty line, and the last line, which has no ending, adds one.
    // The index count below rounds up so that a partly filled last block gets its entry.
    const int count = 64 * 1024 * 1024 + 1;
    EXPECT_EQ(lines.size(), count);
    EXPECT_EQ(lines.IndexEntries(), (count + TImportLines::kBlockLines - 1) / TImportLines::kBlockLines);
    EXPECT_EQ(lines.at(count - 1), "2026/03/01 10:00:00;7");
    EXPECT_EQ(lines.at(count - 2), "");
    // The last line has 21 characters and every other line is empty, so no block can hold more.
    EXPECT_LE(lines.HeldChars(), 21);

    // The record scan walks every line with one block in hand.
    ImportReaderCase scan("DTF=\"yyyy/mm/dd hh:nn:ss\"", {});
    scan.lines = lines;
    EXPECT_EQ(scan.Rows(), QList<int>{count});
    EXPECT_LE(scan.lines.HeldChars(), 21);

    // One line beyond the longest a record may be: refused with its row, not read.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A short first line makes the oversized one row 2, which shows that the error gives the
        // right row.
        file.write("first\n");
        const QByteArray piece(1024 * 1024, 'x');
        for (int megabyte = 0; megabyte < 50; ++megabyte)
            file.write(piece);
    }
    EXPECT_FALSE(lines.Open(path, error));
    EXPECT_EQ(error, QStringLiteral("Row 0002 is longer than %1 characters.").arg(kMaxImportLineChars));

    // Lines up to the limit, past block boundaries, come back whole.
    {
        // Rows divisible by 7 are 70000 characters long and the others 0 to 4, with letters and
        // line endings changing from row to row. Row 8 is "iii", so a line returned for the wrong
        // row stands out. The unfinished line of the greatest length makes 1001.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int row = 0; row < 1000; ++row)
            file.write(QByteArray(row % 7 == 0 ? 70000 : row % 5, 'a' + row % 26) + (row % 2 ? "\r\n" : "\n"));
        file.write(QByteArray(kMaxImportLineChars, 'z'));
    }
    ASSERT_TRUE(lines.Open(path, error)) << qPrintable(error);
    ASSERT_EQ(lines.size(), 1001);
    // The list ends by going back from 999 to 7 and 0, so blocks that were already let go have to
    // be fetched again.
    for (int row : {0, 1, 255, 256, 257, 511, 700, 999, 7, 0}) {
        EXPECT_EQ(lines.at(row), QString(row % 7 == 0 ? 70000 : row % 5, QChar('a' + row % 26))) << row;
        // A block ends after the line that reaches its size: at most one longest line more.
        EXPECT_LE(lines.HeldChars(), TImportLines::kBlockBytes + kMaxImportLineChars) << row;
    }
    EXPECT_EQ(lines.at(1000).size(), kMaxImportLineChars);
}

TEST(ImportPreprocess, TheRawDataArrivesAsAValue) {
    // Quotes, backslashes and a text that would close a string and throw: pasted into the script's
    // source these would break or change it, so they must come back untouched.
    const QStringList raw{"it's", "back\\slash \\r", "", "'); throw 1; ('"};
    TImportLines interim;
    QString error;
    ASSERT_TRUE(RunPreprocessBody(raw, "var sInterimData = sRawData;\r\nreturn sInterimData;", interim, error))
        << qPrintable(error);
    EXPECT_EQ(interim, raw);

    ASSERT_TRUE(RunPreprocessBody(raw, "return sRawData.split('\\r').length;", interim, error));
    // Each of the four lines is followed by a carriage return, so the split yields five pieces,
    // the last one empty. The backslash and "r" in the second line are two plain characters and do
    // not split. The number comes back as text.
    EXPECT_EQ(interim, QStringList{"5"});

    EXPECT_FALSE(RunPreprocessBody(raw, "var x = ;\nreturn x;", interim, error));
    EXPECT_TRUE(error.contains("SyntaxError")) << qPrintable(error);
    // A failed run also clears the result, which still held "5" from the run before.
    EXPECT_TRUE(interim.isEmpty());

    // The last argument limits the run; without it this loop would never return.
    EXPECT_FALSE(RunPreprocessBody(raw, "while (true) {}", interim, error, 200));
    EXPECT_TRUE(error.contains("interrupted")) << qPrintable(error);
    EXPECT_TRUE(interim.isEmpty());
}

}  // namespace
