#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qorv::messenger {

// The name=value entries of a messenger text, in their order.
using TMessengerEntries = std::vector<std::pair<std::string, std::string>>;

// Splits a text of name=value pairs joined by '&'. A value may hold '&' between double
// quotes; a value that starts and ends with a quote loses those two quotes. Entries
// with an empty name, and a value whose quotes never close, are dropped.
TMessengerEntries ParseMessengerText(const std::string& text);

// The value of the first entry of that name, compared without case; empty when missing.
std::string MessengerValue(const TMessengerEntries& entries, const std::string& name);

}  // namespace qorv::messenger
