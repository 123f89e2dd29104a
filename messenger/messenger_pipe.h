#pragma once

#include <QString>
#include <chrono>
#include <string>

namespace qorv::messenger {

// The largest request or reply of one exchange, in bytes.
inline constexpr std::size_t kMessengerTextLimit = 4095;

// How long one exchange may take. The messenger is an outside program: a missing or
// hung one must cost a caller seconds, not its thread.
struct TMessengerBounds {
    std::chrono::milliseconds connect;  // reaching a free instance of the socket
    std::chrono::milliseconds reply;    // writing the request and reading the answer
};

// The defaults, or the milliseconds in QORV_MESSENGER_CONNECT_TIMEOUT_MS and
// QORV_MESSENGER_REPLY_TIMEOUT_MS.
TMessengerBounds MessengerBounds();

// The messenger's socket: "tsmrmsgr" in the runtime folder.
QString MessengerSocketPath();

// Sends one request message and reads one reply message. False when the messenger
// cannot be reached, the request does not go out whole, no reply comes within the
// bound or the reply is longer than kMessengerTextLimit.
bool ExchangeMessengerText(const std::string& request, std::string& reply);

}  // namespace qorv::messenger
