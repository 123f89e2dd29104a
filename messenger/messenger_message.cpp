/*
 * Turns a message record into request text and reads the reply back into the same record. Times
 * travel as day counts with six decimals, independent of the locale. A record holds two sequence
 * numbers: reading a reply may move the number to the alternate field, and formatting picks it up
 * from there when the record is sent as a reply. Reading is not all or nothing, so after a bad
 * time the record mixes values from the reply with those that were sent.
 */
#include "messenger/messenger_message.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "messenger/messenger_text.h"

namespace qorv::messenger {

namespace {

// Subtracting this makes 1899-12-30 day 0; 1900-01-01, Julian day 2415021, becomes 2.
constexpr qint64 kEpochJulianDay = 2415019;  // 1899-12-30
constexpr double kMillisecondsPerDay = 86400000.0;

// Numbers go out in the C locale whatever the program's locale is: %lf, six decimals.
std::string FormatTime(TMessengerTime value) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so finite values fit.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        return "0.000000";
    }
    return std::string(buffer, result.ptr);
}

// The result points into the caller's string, which must outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal integer of 32 bits, or false.
bool TryReadInteger(std::string_view text, std::int32_t& value) {
    text = Trimmed(text);
    // from_chars accepts a leading '-' but not a '+', so the plus is taken off here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text has to be used up: "12x" is refused, and so is "3000000000", which does not
    // fit 32 bits.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

std::int32_t IntegerOr(const TMessengerEntries& entries, const char* name, std::int32_t fallback) {
    std::int32_t value = fallback;
    return TryReadInteger(MessengerValue(entries, name), value) ? value : fallback;
}

// A date-time value: empty reads as 0, anything else must be a finite decimal number
// with a '.', or the reading of the reply stops here.
TMessengerTime ReadTime(const TMessengerEntries& entries, const char* name) {
    const std::string raw = MessengerValue(entries, name);
    std::string_view text = Trimmed(raw);
    // The untrimmed text is tested, so a missing value gives 0 while one made of blanks alone goes
    // on and throws.
    if (raw.empty()) {
        return 0;
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw std::invalid_argument("not a date-time");
    }
    return value;
}

}  // namespace

TMessengerTime MessengerNow() {
    // Date and time come from one clock reading; two readings around midnight could be a day
    // apart. Noon adds 0.5 to the day count.
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(now.date().toJulianDay() - kEpochJulianDay) +
           now.time().msecsSinceStartOfDay() / kMillisecondsPerDay;
}

// The other two times copy msgtime, which works because the struct declares msgtime before them
// and members are initialized in that order.
TMessengerMessage::TMessengerMessage() : msgtime(MessengerNow()), eventtime(msgtime), revisetime(msgtime) {}

std::string FormatMessengerMessage(const TMessengerMessage& message) {
    // A status of 32 or more without a positive pipepid sends the number that was set aside:
    // status 33, pipepid 0 and alternate number 12 go out as sequencenumber=12.
    const std::int32_t number = message.status < kReplyStatusBit || message.pipepid > 0
                                    ? message.sequencenumber
                                    : message.alternateSequenceNumber;
    const auto quoted = [](const std::string& text) { return '"' + text + '"'; };
    std::string text;
    text += "sequencenumber=" + std::to_string(number);
    text += "&msgtime=" + FormatTime(message.msgtime);
    text += "&type=" + std::to_string(message.type);
    text += "&category=" + std::to_string(message.category);
    text += "&status=" + std::to_string(message.status);
    text += "&timeout=" + std::to_string(message.timeout);
    text += "&pipepid=" + std::to_string(message.pipepid);
    text += "&pipeaction=" + std::to_string(message.pipeaction);
    text += "&origincode=" + quoted(message.origincode);
    text += "&originname=" + quoted(message.originname);
    text += "&revisetime=" + FormatTime(message.revisetime);
    text += "&reviser=" + quoted(message.reviser);
    text += "&recipient=" + quoted(message.recipient);
    text += "&eventtime=" + FormatTime(message.eventtime);
    text += "&eventtext=" + quoted(message.eventtext);
    return text;
}

void ReadMessengerReply(const std::string& reply, TMessengerMessage& message) {
    try {
        const TMessengerEntries entries = ParseMessengerText(reply);
        // The first time is read before anything is assigned, so a bad msgtime leaves the whole
        // record as it was sent.
        message.msgtime = ReadTime(entries, "msgtime");
        // A missing number becomes -1 and missing process fields 0, so the sent ones cannot pass
        // for an answer. Type, category, status and timeout keep the sent value instead.
        message.sequencenumber = IntegerOr(entries, "sequencenumber", -1);
        message.alternateSequenceNumber = -1;
        message.type = IntegerOr(entries, "type", message.type);
        message.category = IntegerOr(entries, "category", message.category);
        message.status = IntegerOr(entries, "status", message.status);
        message.timeout = IntegerOr(entries, "timeout", message.timeout);
        message.pipepid = IntegerOr(entries, "pipepid", 0);
        message.pipeaction = IntegerOr(entries, "pipeaction", 0);
        // A message the messenger did not address to a process keeps its number aside,
        // so the caller is handed -1.
        if (message.status < kReplyStatusBit && message.pipepid == 0) {
            // With status 16, pipepid 0 and number 42, the record ends with alternate number 42
            // and sequencenumber -1.
            message.alternateSequenceNumber = message.sequencenumber;
            message.sequencenumber = -1;
        }
        message.origincode = MessengerValue(entries, "origincode");
        message.originname = MessengerValue(entries, "originname");
        // If this throws, the origin fields are already replaced, while reviser, recipient, event
        // time and event text stay as sent.
        message.revisetime = ReadTime(entries, "revisetime");
        message.reviser = MessengerValue(entries, "reviser");
        message.recipient = MessengerValue(entries, "recipient");
        message.eventtime = ReadTime(entries, "eventtime");
        message.eventtext = MessengerValue(entries, "eventtext");

        // Times from a messenger whose clock runs ahead are taken as now.
        const TMessengerTime now = MessengerNow();
        // All three are held against the same `now`, so times that ran ahead end up equal.
        for (TMessengerTime* time : {&message.msgtime, &message.eventtime, &message.revisetime}) {
            if (*time > now) {
                *time = now;
            }
        }
    } catch (const std::exception&) {
        // The record keeps what was read before the bad value.
    }
}

}  // namespace qorv::messenger
