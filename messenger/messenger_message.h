#pragma once

#include <cstdint>
#include <string>

namespace qorv::messenger {

// Pipe actions of the exchange.
inline constexpr std::int32_t kPipeActionRequest = 16;
inline constexpr std::int32_t kPipeActionAccepted = 17;

// Status values with this bit are replies to a message.
inline constexpr std::int32_t kReplyStatusBit = 32;

// A date-time as the messenger reads it: days since 1899-12-30 in local time.
using TMessengerTime = double;

// The current local time in that form.
TMessengerTime MessengerNow();

// One message as it goes to the messenger and comes back, with the defaults of a new one.
struct TMessengerMessage {
    TMessengerMessage();

    std::int32_t pipepid = 0;
    std::int32_t pipeaction = 0;
    TMessengerTime msgtime = 0;
    std::int32_t sequencenumber = -1;
    std::int32_t status = 0;
    std::int32_t type = 1;
    std::int32_t category = 2;
    std::int32_t timeout = 900;
    std::string origincode = "LM";
    std::string originname = "Local Monitor";
    // Holds the number of a reply that the messenger did not address to this process.
    std::int32_t alternateSequenceNumber = -1;
    TMessengerTime eventtime = 0;
    std::string eventtext;
    TMessengerTime revisetime = 0;
    std::string reviser;
    std::string recipient;
};

// The request text: one line of key=value pairs joined by '&'. Strings stand between
// double quotes and go in unchanged, as the messenger expects them.
std::string FormatMessengerMessage(const TMessengerMessage& message);

// Reads a reply text into the record that was sent. A value that cannot be read as a
// number where one is needed stops the reading; what was read so far stays.
void ReadMessengerReply(const std::string& reply, TMessengerMessage& message);

}  // namespace qorv::messenger
