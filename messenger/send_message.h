#pragma once

#include <cstdint>
#include <string>

namespace qorv::messenger {

// Result codes shared by the sender and the exports.
inline constexpr std::int32_t kMessengerOk = 0;
inline constexpr std::int32_t kMessengerFailed = 5;

// Sends one message and waits for the messenger's answer. `sequenceNumber` is the
// number the request carries and, only when the messenger accepted, receives the
// number it assigned. 0 when accepted, 5 otherwise (never throws).
std::int32_t SendMessengerMessage(std::int32_t& sequenceNumber, std::int32_t status, std::int32_t type,
                                  std::int32_t category, const std::string& applicationName,
                                  const std::string& subName, const std::string& text, std::int32_t timeout);

// The request text as it goes on the wire: cut to the exchange's limit, never inside
// a UTF-8 character.
std::string CutToMessengerLimit(std::string request);

// The name of the effective user, empty when it cannot be read or does not fit the
// messenger's 31 characters.
std::string MessengerReviserName();

}  // namespace qorv::messenger
