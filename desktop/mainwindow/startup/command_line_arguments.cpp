/*
 * Splits the joined argument text into start options, and separately masks passwords in the
 * process's raw argument memory. The two work on different data: the constructor reads a QString
 * copy, while the masking writes into argv itself, so the copy has to be taken first.
 */
#include "desktop/mainwindow/startup/command_line_arguments.h"

#include <strings.h>

#include <cstring>

#include "datastore/common/utilities.h"

TCommandLineArguments::TCommandLineArguments(const QString& text) {
    const auto values = ParseNameValueList(text, QLatin1Char('&'));
    user = values->Values(QStringLiteral("USER"));
    password = values->Values(QStringLiteral("PASSWORD"));
    const QString kioskValue = values->Values(QStringLiteral("KIOSK"));
    const QString fullScreenValue = values->Values(QStringLiteral("FULLSCREEN"));
    const QString location = values->Values(QStringLiteral("LOCATION"));
    // KIOSK wins over FULLSCREEN: with KIOSK=L001 and FULLSCREEN=L003, fullScreen stays false and
    // the location is L001. LOCATION=L002 then changes the location but not the mode.
    kiosk = !kioskValue.isEmpty();
    fullScreen = !kiosk && !fullScreenValue.isEmpty();
    startLocation = kiosk ? kioskValue : fullScreenValue;
    if (!location.isEmpty()) {
        startLocation = location;
    }
    const QString backgroundText = values->Values(QStringLiteral("BACKGROUND"));
    if (!backgroundText.trimmed().isEmpty()) {
        background = QColor::fromRgb(HexToInt(backgroundText) & 0xFFFFFFu);
    }
}

QString TCommandLineArguments::JoinArguments(const QStringList& argumentsWithoutProgram) {
    return argumentsWithoutProgram.join(QLatin1Char('&'));
}

void BlankPasswordArguments(int argc, char** argv) {
    static const char kName[] = "PASSWORD=";
    const std::size_t nameLength = sizeof(kName) - 1;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        const std::size_t length = std::strlen(argument);
        for (std::size_t start = 0; start + nameLength <= length;) {
            // A pair begins the argument or follows an "&".
            const bool pairStart = start == 0 || argument[start - 1] == '&';
            if (pairStart && strncasecmp(argument + start, kName, nameLength) == 0) {
                std::size_t pos = start + nameLength;
                const bool quoted = pos < length && argument[pos] == '"';
                if (quoted) {
                    ++pos;
                }
                // Masks in place, so the argument keeps its length: "PASSWORD=ab&USER=x" becomes
                // "PASSWORD=**&USER=x". In a quoted value an "&" is masked too, since only the
                // closing quote ends it.
                for (; pos < length; ++pos) {
                    if (quoted ? argument[pos] == '"' : argument[pos] == '&') {
                        break;
                    }
                    argument[pos] = '*';
                }
                start = pos;
            } else {
                ++start;
            }
        }
    }
}
