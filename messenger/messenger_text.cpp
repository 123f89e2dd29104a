/*
 * Splits messenger text into name and value entries in a single pass and looks values up by name.
 * Entries keep their order and repeated names are all stored, but a lookup returns the first
 * match.
 */
#include "messenger/messenger_text.h"

#include <strings.h>

namespace qorv::messenger {

namespace {

// Control characters and blanks at both ends go, as the messenger pads its replies.
std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return text.substr(first, last - first);
}

}  // namespace

TMessengerEntries ParseMessengerText(const std::string& source) {
    std::string text = Trimmed(source);
    // The added '&' ends the last pair like the others; without it the scan would reach the end of
    // the text and drop that pair.
    if (text.empty() || text.back() != '&') {
        text.push_back('&');
    }
    TMessengerEntries entries;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t equals = text.find('=', position);
        if (equals == std::string::npos) {
            break;
        }
        std::string name = text.substr(position, equals - position);
        bool quoted = false;
        bool sawQuote = false;
        std::size_t end = equals + 1;
        // Each quote flips the state, and only an '&' outside quotes ends the value: a="x&y"&b=2
        // gives x&y for a and 2 for b.
        for (; end < text.size(); ++end) {
            if (text[end] == '"') {
                quoted = !quoted;
                sawQuote = true;
            } else if (text[end] == '&' && !quoted) {
                break;
            }
        }
        if (end >= text.size()) {
            break;  // the quotes never closed: the value runs off the end and is lost
        }
        std::string value = text.substr(equals + 1, end - equals - 1);
        if (!name.empty()) {
            if (sawQuote && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            entries.emplace_back(std::move(name), std::move(value));
        }
        position = end + 1;
    }
    return entries;
}

std::string MessengerValue(const TMessengerEntries& entries, const std::string& name) {
    for (const auto& [entryName, value] : entries) {
        // Equal lengths are required first, so "type" does not match an entry that merely begins
        // with it.
        if (entryName.size() == name.size() &&
            strncasecmp(entryName.c_str(), name.c_str(), name.size()) == 0) {
            return value;
        }
    }
    // A missing name and an entry with an empty value look the same to the caller.
    return {};
}

}  // namespace qorv::messenger
