/*
 * Both readers tolerate bad input: a parameter that is missing or no whole decimal number gives
 * the fallback, a target without a "?" an empty text.
 */
#include "webserver/pages/request_params.h"

#include "webserver/core/request_dispatcher.h"

int IntParam(const httplib::Request& request, const char* name, int fallback) {
    bool ok = false;
    // Spaces around the number are accepted; "12.5" or "0x10" gives the fallback.
    const int value = ParamNoCase(request, name).trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString RawParameterText(const httplib::Request& request) {
    const std::string& target = request.target;
    const std::size_t mark = target.find('?');
    if (mark == std::string::npos) return QString();
    return QString::fromUtf8(target.data() + mark + 1, static_cast<int>(target.size() - mark - 1));
}
