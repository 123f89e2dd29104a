/*
 * Covers how a text of name=value pairs joined by "&" is split into entries and how a value is
 * then looked up by name. ParseMessengerText keeps the order of the text and also keeps
 * duplicates, which leaves the choice between them to MessengerValue.
 */
#include "messenger/messenger_text.h"

#include <gtest/gtest.h>

using namespace qorv::messenger;

namespace {

TMessengerEntries Entries(std::initializer_list<std::pair<const char*, const char*>> list) {
    TMessengerEntries entries;
    for (const auto& [name, value] : list) {
        entries.emplace_back(name, value);
    }
    return entries;
}

}  // namespace

// A name runs up to the first "=", so "a&b=1" has the name "a&b". A quote shields any "&" up to
// its closing quote, but the quotes are stripped just when they enclose the whole value. An entry
// without a name, without "=" or with an unclosed quote is dropped, and the unclosed one takes the
// rest of the text with it.
TEST(ParseMessengerText, SplitsTextsAsTheMessengerWritesThem) {
    const struct {
        const char* text;
        TMessengerEntries expected;
    } cases[] = {
        {"a=1&b=2", Entries({{"a", "1"}, {"b", "2"}})},
        {"  \r\na=1&b=2&\t ", Entries({{"a", "1"}, {"b", "2"}})},
        {"eventtext=\"x & y\"&n=1", Entries({{"eventtext", "x & y"}, {"n", "1"}})},
        {"s=\"\"", Entries({{"s", ""}})},
        {"s=\"a\"\"b\"", Entries({{"s", "a\"\"b"}})},
        {"s=a\"b&c\"", Entries({{"s", "a\"b&c\""}})},
        {"s=x=y", Entries({{"s", "x=y"}})},
        {"=1&a=2", Entries({{"a", "2"}})},
        {"a&b=1", Entries({{"a&b", "1"}})},
        {"a=1&s=\"never closed&b=2", Entries({{"a", "1"}})},
        {"a=1&tail", Entries({{"a", "1"}})},
        {"", Entries({})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseMessengerText(c.text), c.expected) << c.text;
    }
}

TEST(ParseMessengerText, LooksUpNamesWithoutCaseAndTheFirstEntryWins) {
    const TMessengerEntries entries = ParseMessengerText("SEQUENCENUMBER=5&SequenceNumber=6&x=");
    EXPECT_EQ(MessengerValue(entries, "sequencenumber"), "5");
    EXPECT_EQ(MessengerValue(entries, "x"), "");
    // A missing name and an empty value both read as "", so callers cannot tell them apart.
    EXPECT_EQ(MessengerValue(entries, "missing"), "");
}
