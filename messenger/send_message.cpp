/*
 * Sends one message to the messenger and reduces every outcome to a result code.
 * SendMessengerMessage fills a message record, formats it, cuts the text to the exchange's limit
 * and hands it over for one request and one reply. The reply is read back into the same record,
 * and its action decides between success and failure. Nothing is kept between calls.
 */
#include "messenger/send_message.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "messenger/messenger_message.h"
#include "messenger/messenger_pipe.h"

namespace qorv::messenger {

namespace {

constexpr std::size_t kReviserLimit = 31;

bool IsUtf8Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string CutToMessengerLimit(std::string request) {
    if (request.size() <= kMessengerTextLimit) {
        return request;
    }
    // `length` is the index of the first byte to be dropped. If that is a continuation byte, the
    // cut falls inside a character, and stepping back to its lead byte drops the character whole:
    // a three-byte character starting at limit - 1 moves the cut to limit - 1.
    std::size_t length = kMessengerTextLimit;
    // Step back to the start of a character when the cut would split one.
    if (IsUtf8Continuation(request[length])) {
        while (length > 0 && IsUtf8Continuation(request[length])) {
            --length;
        }
    }
    request.resize(length);
    return request;
}

std::string MessengerReviserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return {};
    }
    // `pw_name` points into `buffer`, so the name is copied before the buffer goes.
    std::string name = found->pw_name;
    return name.size() <= kReviserLimit ? name : std::string();
}

std::int32_t SendMessengerMessage(std::int32_t& sequenceNumber, std::int32_t status, std::int32_t type,
                                  std::int32_t category, const std::string& applicationName,
                                  const std::string& subName, const std::string& text, std::int32_t timeout) {
    // Building the strings can throw as well, and the callers are promised a result code instead.
    try {
        TMessengerMessage message;
        message.sequencenumber = sequenceNumber;
        message.status = status;
        message.type = type;
        message.category = category;
        message.timeout = timeout;
        message.pipepid = static_cast<std::int32_t>(::getpid());
        message.pipeaction = kPipeActionRequest;
        // "App" and "Worker" give "LM/App/Worker". Without an application name the code stays
        // "LM", even when there is a sub-name.
        message.origincode = "LM";
        if (!applicationName.empty()) {
            message.origincode += "/" + applicationName;
            if (!subName.empty()) {
                message.origincode += "/" + subName;
            }
        }
        if ((status & kReplyStatusBit) != 0) {
            message.reviser = MessengerReviserName();
        }
        message.eventtext = text;

        std::string reply;
        if (!ExchangeMessengerText(CutToMessengerLimit(FormatMessengerMessage(message)), reply)) {
            return kMessengerFailed;
        }
        ReadMessengerReply(reply, message);
        if (message.pipeaction != kPipeActionAccepted) {
            return kMessengerFailed;
        }
        // Reached only after acceptance, so the caller's number is unchanged by any failure.
        sequenceNumber = message.sequencenumber;
        return kMessengerOk;
    } catch (...) {
        return kMessengerFailed;
    }
}

}  // namespace qorv::messenger
