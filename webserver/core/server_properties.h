#pragma once

#include <QString>
#include <mutex>

#include "datastore/common/string_list.h"

// What every request thread shares and nothing changes after start-up: the web root,
// the extension-to-MIME list and the data collector's logger credentials.
// Bounds of the picture pages, so that one request cannot ask for a huge picture or
// read years of values: pixels per side, and days of the period a picture shows.
inline constexpr int kDefaultMaxPictureSize = 4000;
inline constexpr double kDefaultMaxPictureDays = 366;

class TServerProperties {
public:
    // Reads the collector's settings file beside the program (the parent of the web root).
    explicit TServerProperties(const QString& webDataFolder);

    QString WebDataFolder;  // without a trailing separator
    std::mutex MimeLock;
    TStringList MimeTypes;  // ".ext=type", extensions lower-cased
    QString CollectorUser;
    QString CollectorPassword;
    int CollectorPort = 0;
    // The domain of the zero-rating proxy looked for in a request's Via header; empty:
    // no proxy is recognised.
    QString ZeroRatingProxy;
    int MaxPictureSize = kDefaultMaxPictureSize;
    double MaxPictureDays = kDefaultMaxPictureDays;
};

// The MIME type of an extension given with its dot, empty when unknown.
QString LookupContentType(TServerProperties* properties, const QString& extension);

// The collector settings files looked for beside the program, in order.
inline constexpr const char* kCollectorIniNames[] = {"QORVDATACOLLECTOR.INI", "ZELVO045DATACOLLECTOR.INI",
                                                      "VESMODATACOLLECTOR.INI"};
