#include <gtest/gtest.h>

#include <cstring>

#include "collector/core/json_import.h"
#include "collector/core/json_scanner.h"

namespace {

// The value of `key` in `json` as text; "<none>" when the scanner finds none.
std::string ValueOf(const char* json, const char* key) {
    int length = -1;
    const char* value = JsonValueOf(json, static_cast<int>(std::strlen(json)), key, length);
    return value ? std::string(value, static_cast<size_t>(length)) : std::string("<none>");
}

const TDateTime kJsonImportTime = EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0, 0);

TImportOutcome Parse(const QString& document) {
    return ParseJsonDocument(document.split('\n'), QStringLiteral("SN9"), QStringLiteral("Pier"), 4, kJsonImportTime);
}

}  // namespace

TEST(JsonScanner, FindsTopLevelKeysOnly) {
    const struct {
        const char* json;
        const char* key;
        const char* value;
    } cases[] = {
        {R"({"device":{"name":"inner"},"name":"outer"})", "name", "outer"},  // nested key not taken
        {R"({"device":{"name":"inner"}})", "name", "<none>"},
        {R"({"a":"data","data":[1,2]})", "data", "[1,2]"},  // a value equal to the key is no key
        {R"({"dat":1})", "data", "<none>"},                 // a prefix is no match
        {R"({"datas":1,"data":2})", "data", "2"},
        {R"({"list":["data",{"data":1}],"data":3})", "data", "3"},
        {"{\r\n  \"v\" :\t 12.5e1 ,\r\n}", "v", "12.5e1"},  // blanks, line breaks, a trailing comma
        {R"({"t":true,"f":FALSE,"n":null})", "f", "FALSE"},
        {R"({"n":null})", "n", "null"},
        {R"({"s":""})", "s", ""},                   // an empty value is no missing value
        {R"({"x":abc})", "x", ""},                  // neither number nor word
        {R"({"q":"say \"hi\"","k":1})", "k", "1"},  // an escaped quote does not end a string
        {R"({"p":"C:\\","k":2})", "k", "2"},        // nor does an escaped backslash hide the end
        {R"({"o":{"a":[1,{"b":2}],},"k":3,})", "o", R"({"a":[1,{"b":2}],})"},
        {R"({"o":{"a":[1,2})", "o", "<none>"},  // unbalanced: the value is missing
        {R"({"s":"open)", "s", "<none>"},
        {"{\"k\":  ", "k", "<none>"},         // nothing but blanks after the colon
        {R"({"Data":1})", "data", "<none>"},  // keys compare with case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueOf(c.json, c.key), c.value) << c.json << " / " << c.key;
    }
}

TEST(JsonScanner, ElementsAndEnds) {
    const char* array = R"([ {"a":1}, {"a":[2,3]} ,{"a":"x,y"},])";
    const int length = static_cast<int>(std::strlen(array));
    int size = 0;
    ASSERT_EQ(JsonFindEnd(array, length, size), array);
    EXPECT_EQ(size, length);

    const char* expected[] = {R"( {"a":1},)", R"( {"a":[2,3]} ,)", R"({"a":"x,y"},)"};
    for (int i = 0; i < 3; ++i) {
        const char* element = JsonElement(array, length, i, size);
        ASSERT_NE(element, nullptr) << i;
        EXPECT_EQ(std::string(element, static_cast<size_t>(size)), expected[i]) << i;
    }
    EXPECT_EQ(JsonElement(array, length, 3, size), nullptr);  // the trailing comma adds none
    EXPECT_EQ(JsonElement("[]", 2, 0, size), nullptr);
    const char* single = "[ 5 ]";
    ASSERT_EQ(JsonElement(single, 5, 0, size), single + 1);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(JsonFindEnd("{\"a\":[1,2}", 10, size), nullptr);
    EXPECT_EQ(JsonFindEnd("x{}", 3, size), nullptr);
}

TEST(JsonImport, DeviceChannelsAndSamples) {
    const TImportOutcome outcome = Parse(R"({
  "device": {"v": 2.1, "name": "Buoy", "sn": "A17", "imei": 300234010000000, "sim": ""},
  "channels": [
    {"code": "WT", "name": "Water temperature", "unit": "C"},
    {"code": "SAL", "name": "Salinity", "unit": "psu"},
  ],
  "data": [
    {"$ts": 240115103000.250, "WT": 12.5, "SAL": "35.1*T"},
    {"$ts": "240115104000.000", "WT": null},
    {"WT": 1},
    {"$ts": "garbage", "WT": 2},
  ]
})");
    EXPECT_FALSE(outcome.Failed()) << outcome.Failure.toStdString();
    ASSERT_EQ(outcome.Batch.size(), 4u);
    const TPointRecord& info = *outcome.Batch[0];
    EXPECT_EQ(info.Tag, "RTUINFO");
    EXPECT_EQ(info.Name, "V2.1, Buoy A17, IMEI 300234010000000, ");  // the empty "sim" leaves nothing
    EXPECT_DOUBLE_EQ(info.Time, kJsonImportTime);
    EXPECT_EQ(info.RootLocation, 4);

    const TPointRecord& wt = *outcome.Batch[1];
    EXPECT_EQ(wt.Tag, "WT");
    EXPECT_EQ(wt.Name, "Water temperature");
    EXPECT_EQ(wt.Unit, "C");
    EXPECT_EQ(wt.Parameter, "C");
    EXPECT_DOUBLE_EQ(wt.Value, 12.5);
    EXPECT_EQ(wt.Status, 0);
    EXPECT_DOUBLE_EQ(wt.Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 250));
    EXPECT_EQ(wt.SerialNumber, "SN9");
    EXPECT_EQ(wt.StationName, "Pier");
    EXPECT_EQ(wt.RootLocation, 4);

    EXPECT_EQ(outcome.Batch[2]->Tag, "SAL");
    EXPECT_DOUBLE_EQ(outcome.Batch[2]->Value, 35.1);
    EXPECT_EQ(outcome.Batch[2]->Status, 16);

    // The second sample lacks SAL, and its WT is null; a "$ts" given as a text reads too.
    EXPECT_EQ(outcome.Batch[3]->Tag, "WT");
    EXPECT_DOUBLE_EQ(outcome.Batch[3]->Value, 0);
    EXPECT_DOUBLE_EQ(outcome.Batch[3]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 40, 0));
}

TEST(JsonImport, DeviceAloneOrNothing) {
    TImportOutcome outcome = Parse(R"({"device":{"name":"X"},"channels":[{"code":"A"}]})");
    ASSERT_EQ(outcome.Batch.size(), 1u);
    EXPECT_EQ(outcome.Batch[0]->Name, "X ");
    outcome = Parse(R"({"other": 1})");
    EXPECT_TRUE(outcome.HasBatch);
    EXPECT_TRUE(outcome.Batch.empty());
    EXPECT_FALSE(outcome.Failed());
    EXPECT_FALSE(ParseJsonDocument({}, "SN", "S", 0, kJsonImportTime).HasBatch);
}

TEST(JsonImport, TruncatedOrForeignDocumentsAreReported) {
    // A truncated upload: what the scanner still finds is read, and the file is reported.
    TImportOutcome outcome =
        Parse(R"({"device":{"name":"X"},"channels":[{"code":"A"}],"data":[{"$ts":240115103000.0,"A":1})");
    EXPECT_TRUE(outcome.Failed());
    ASSERT_EQ(outcome.Batch.size(), 1u);
    EXPECT_EQ(outcome.Batch[0]->Tag, "RTUINFO");

    outcome = Parse("level=4");
    EXPECT_TRUE(outcome.Failed());
    EXPECT_TRUE(outcome.Batch.empty());
}

TEST(JsonImport, ForwardedFileDocumentRecordsOneFwdmsgValue) {
    const QStringList document = ForwardedFileDocument("240115", "103000.500");
    ASSERT_EQ(document.size(), 2);
    EXPECT_EQ(document[0], R"({"channels":[{"code":"FWDMSG","name":"Forwarded message"}],)");
    const TImportOutcome outcome = ParseJsonDocument(document, "SN9", "Pier", 0, kJsonImportTime);
    EXPECT_FALSE(outcome.Failed());
    ASSERT_EQ(outcome.Batch.size(), 1u);
    EXPECT_EQ(outcome.Batch[0]->Tag, "FWDMSG");
    EXPECT_EQ(outcome.Batch[0]->Name, "Forwarded message");
    EXPECT_DOUBLE_EQ(outcome.Batch[0]->Value, 1);
    EXPECT_DOUBLE_EQ(outcome.Batch[0]->Time, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 500));
}
