#pragma once

// Texts of cpp-httplib's requests as QString (UTF-8).

#include <httplib.h>

#include <QString>
#include <string>

inline QString FromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The value of a request header, empty when it is missing.
inline QString Header(const httplib::Request& request, const char* name) {
    return FromStd(request.get_header_value(name));
}
