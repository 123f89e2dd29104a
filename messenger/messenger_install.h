#pragma once

#include <QString>
#include <cstdint>

namespace qorv::messenger {

// The messenger's own key under HKEY_LOCAL_MACHINE, and the key of its older releases.
inline const QString kMessengerKey = QStringLiteral("Software\\QORV\\qorvMessenger");
inline const QString kOldMessengerKey = QStringLiteral("Software\\Tesmar\\Tesmar Messenger\\settings");

struct TMessengerVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
};

// True when the key opens for reading under HKEY_LOCAL_MACHINE; an empty name is absent.
bool MessengerKeyExists(const QString& key);

// The first of the two messenger keys that exists, empty when the messenger is not installed.
QString InstalledMessengerKey();

// The value "Version" (major.minor) of the key; 0.0 when the key or value is missing.
TMessengerVersion ReadMessengerVersion(const QString& key);

// The version in a text of the form major.minor, each part read as atol reads it.
TMessengerVersion ParseMessengerVersion(const QByteArray& text);

}  // namespace qorv::messenger
