/*
 * Looks for the messenger's registry key and reads the version stored there. InstalledMessengerKey
 * tries the current key before the old one, and the name it returns can go straight to
 * ReadMessengerVersion, which answers 0.0 for an empty or unopenable key instead of failing.
 */
#include "messenger/messenger_install.h"

#include <cctype>
#include <limits>

#include "platform/registry.h"

namespace qorv::messenger {

namespace {

// The value is read into a 16-byte buffer: at most 15 characters count.
constexpr int kVersionTextLimit = 15;

// Leading blanks, an optional sign and digits; anything else ends the number.
std::int32_t LeadingNumber(const char* text) {
    // The cast matters: a negative char passed to isspace or isdigit is undefined behaviour.
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // Capping after each digit keeps `value` from overflowing however long the number is:
        // "3000000000" ends as 2147483647.
        if (value > std::numeric_limits<std::int32_t>::max()) {
            value = std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

bool MessengerKeyExists(const QString& key) {
    if (key.isEmpty()) {
        return false;
    }
    platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
    const bool opened = registry.OpenKeyReadOnly(QLatin1Char('\\') + key);
    registry.CloseKey();
    return opened;
}

QString InstalledMessengerKey() {
    for (const QString& key : {kMessengerKey, kOldMessengerKey}) {
        if (MessengerKeyExists(key)) {
            return key;
        }
    }
    return {};
}

TMessengerVersion ReadMessengerVersion(const QString& key) {
    platform::TRegistry registry(platform::HKEY_LOCAL_MACHINE);
    if (key.isEmpty() || !registry.OpenKeyReadOnly(QLatin1Char('\\') + key)) {
        return {};
    }
    return ParseMessengerVersion(
        registry.ReadString(QStringLiteral("Version")).toUtf8().left(kVersionTextLimit));
}

TMessengerVersion ParseMessengerVersion(const QByteArray& text) {
    TMessengerVersion version;
    // Reading stops at the dot, so "4.10" gives 4 and 10, and "4.7.2" gives 4 and 7. Without a dot
    // the minor part stays 0.
    version.major = LeadingNumber(text.constData());
    const qsizetype dot = text.indexOf('.');
    if (dot >= 0) {
        version.minor = LeadingNumber(text.constData() + dot + 1);
    }
    return version;
}

}  // namespace qorv::messenger
