/*
 * Checks how an import file's name alone decides its handling. SplitImportFileName cuts it into
 * parts, the module then decides acceptance, and module, extension and forwarding together choose
 * the parser. Station filters and numbered names are tested on the same scheme. Each table holds
 * one name per row, and the name is printed when a check fails.
 */
#include <gtest/gtest.h>

#include "collector/core/import_file_names.h"
#include "collector/core/new_folder_file.h"

// The outer parts are fixed and the station takes what lies between, underscores included: in
// "zelvo-045_St_1_2_77_240115_103000.000.TXT" the module comes first, and date, time and serial 77
// are counted from the end, which leaves "St_1_2". Module becomes upper case and extension lower
// case. Station or serial may be empty, but fewer than five parts are refused.
TEST(ImportFileNames, NameSchemeParts) {
    const struct {
        const char* file;
        bool taken;
        const char* module;
        const char* station;
        const char* serial;
        const char* date;
        const char* extension;
    } cases[] = {
        {"QORV_Station_A_12345_240115_103000.000.txt", true, "QORV", "Station_A", "12345", "240115", ".txt"},
        {"zelvo-045_St_1_2_77_240115_103000.000.TXT", true, "ZELVO-045", "St_1_2", "77", "240115", ".txt"},
        {"SBD_Pier_300234_240115_103000.000.json", true, "SBD", "Pier", "300234", "240115", ".json"},
        {"QORV__12345_240115_103000.000.csv", true, "QORV", "", "12345", "240115", ".csv"},
        {"QORV_Pier__240115_103000.000.jpg", true, "QORV", "Pier", "", "240115", ".jpg"},
        {"QORV_Pier_12345_240115103000.000.txt", false, "", "", "", "", ""},  // four parts: left alone
    };
    for (const auto& c : cases) {
        TImportFileName name;
        ASSERT_EQ(SplitImportFileName(c.file, name), c.taken) << c.file;
        if (!c.taken) {
            // A refused name has no parts worth comparing.
            continue;
        }
        EXPECT_EQ(name.Module, c.module) << c.file;
        EXPECT_EQ(name.StationName, c.station) << c.file;
        EXPECT_EQ(name.SerialNumber, c.serial) << c.file;
        EXPECT_EQ(name.Date, c.date) << c.file;
        EXPECT_EQ(name.Extension, c.extension) << c.file;
    }
}

// Forwarding replaces the parser for the QORV file but not for the Zelvo-045 one. "ZELV" is
// refused although accepted modules begin with it, so the start of a module name is not enough.
TEST(ImportFileNames, DispatchByModuleAndExtension) {
    const struct {
        const char* file;
        bool forwarded;
        bool accepted;
        TImportParser parser;
    } cases[] = {
        {"QORV_S_1_240115_103000.000.txt", false, true, TImportParser::RecordLines},
        {"Zelvo-040_S_1_240115_103000.000.txt", false, true, TImportParser::RecordLines},
        {"Zelvo-045_S_1_240115_103000.000.txt", false, true, TImportParser::TextLog},
        {"ZELVO-410_S_1_240115_103000.000.csv", false, true, TImportParser::TextLog},
        {"Zelvo-045_S_1_240115_103000.000.txt", true, true, TImportParser::TextLog},  // parsed and forwarded
        {"Zelvo-045_S_1_240115_103000.000.jpg", false, true, TImportParser::Picture},
        {"travik_S_1_240115_103000.000.csv", false, true, TImportParser::ColumnCsv},
        {"HIBER_S_1_240115_103000.000.json", false, true, TImportParser::Json},
        {"SBD_S_1_240115_103000.000.jpg", false, true, TImportParser::Picture},
        {"QORV_S_1_240115_103000.000.csv", true, true, TImportParser::Forwarded},
        {"XYZ_S_1_240115_103000.000.txt", false, false, TImportParser::TextLog},
        {"ZELV_S_1_240115_103000.000.txt", false, false, TImportParser::TextLog},
    };
    for (const auto& c : cases) {
        TImportFileName name;
        ASSERT_TRUE(SplitImportFileName(c.file, name)) << c.file;
        EXPECT_EQ(IsAcceptedModule(name.Module), c.accepted) << c.file;
        // For modules that are not accepted, the parser column is only a filler and is not
        // compared.
        if (c.accepted) {
            EXPECT_EQ(ChooseImportParser(name, c.forwarded), c.parser) << c.file;
        }
    }
}

// The filter must be a prefix of the station name, in any case: "st1" matches "ST10", but "ST" is
// shorter than both filters and fails. An empty list lets every station through.
TEST(ImportFileNames, StationFiltersArePrefixes) {
    const TStringList filters = SplitStationFilters("st1;St2;");
    EXPECT_EQ(filters.Count(), 2);  // a stray ";" does not let every station through
    EXPECT_TRUE(IsFilteredStation(filters, "ST10"));
    EXPECT_TRUE(IsFilteredStation(filters, "st2_north"));
    EXPECT_FALSE(IsFilteredStation(filters, "AB1"));
    EXPECT_FALSE(IsFilteredStation(filters, "ST"));
    EXPECT_TRUE(IsFilteredStation(SplitStationFilters(""), "AB1"));
}

// The number is appended to the milliseconds, so ".123" with 7 becomes ".1237". A time without
// them first gets ".000", which turns "103000" with 1 into "103000.0001". Number 0 leaves the name
// as it is.
TEST(ImportFileNames, NumberedNamesKeepTheirTimeAndExtension) {
    const struct {
        const char* file;
        int number;
        const char* numbered;
    } cases[] = {
        {"SBD_U1_U1_240101_120000.123.txt", 0, "SBD_U1_U1_240101_120000.123.txt"},
        {"SBD_U1_U1_240101_120000.123.txt", 7, "SBD_U1_U1_240101_120000.1237.txt"},
        {"QORV_Well 3_12345_240115_103000.TXT", 1, "QORV_Well 3_12345_240115_103000.0001.TXT"},
    };
    for (const auto& c : cases) {
        const QString numbered = NumberedImportFileName(c.file, c.number);
        EXPECT_EQ(numbered, c.numbered) << c.file;
        TImportFileName before;
        TImportFileName after;
        // Both names must still split, or the renamed file would no longer be importable.
        ASSERT_TRUE(SplitImportFileName(c.file, before) && SplitImportFileName(numbered, after));
        EXPECT_EQ(after.Extension, before.Extension) << c.file;  // the same parser reads it
    }
}
