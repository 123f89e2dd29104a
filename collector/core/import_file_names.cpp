/*
 * Splits an import file's name into fields and chooses from them how its contents are parsed. The
 * disk thread splits the name first, then tests station filter and module, and asks for the parser
 * last. No file is opened here: the name and the forwarding flag decide alone, and letter case
 * does not matter.
 */
#include "collector/core/import_file_names.h"

#include "datastore/common/utilities.h"

bool SplitImportFileName(const QString& fileName, TImportFileName& name) {
    TStringList parts;
    const int count = SplitDelimitedText(fileName, QStringLiteral("_"), QStringLiteral("\""), parts);
    if (count <= 4) {
        return false;
    }
    name.Module = parts[0].toUpper();
    QStringList station;
    // Fields are counted from the end because a station name may itself hold underscores:
    // QORV_North_Gate_1234_20240101_1200.csv gives six parts, station North_Gate and serial number
    // 1234.
    for (int i = 1; i <= count - 4; ++i) {
        station.append(parts[i]);
    }
    name.StationName = station.join(QLatin1Char('_'));
    name.SerialNumber = parts[count - 3];
    name.Date = parts[count - 2];
    name.TimeAndExtension = parts[count - 1];
    const int point = name.TimeAndExtension.lastIndexOf(QLatin1Char('.'));
    name.Extension = point < 0 ? QString() : name.TimeAndExtension.mid(point).toLower();
    return true;
}

QStringList ImportFilePatterns() {
    return {QStringLiteral("*_*_*_*_*.txt"), QStringLiteral("*_*_*_*_*.csv"),
            QStringLiteral("*_*_*_*_*.json"), QStringLiteral("*_*_*_*_*.jpg")};
}

const QStringList& ImportModules() {
    static const QStringList modules = [] {
        QStringList list;
        for (const QString& entry :
             QStringLiteral("QORV, Zelvo-040, Travik, SBD, HIBER").split(QLatin1Char(','))) {
            list.append(entry.trimmed());
        }
        return list;
    }();
    return modules;
}

bool IsListedModule(const QString& module) {
    return ImportModules().contains(module, Qt::CaseInsensitive);
}

bool IsAcceptedModule(const QString& module) {
    return module.toUpper().startsWith(QLatin1String("ZELVO")) || IsListedModule(module);
}

TStringList SplitStationFilters(const QString& filters) {
    TStringList list;
    SplitDelimitedText(filters.toUpper(), QStringLiteral(";"), QStringLiteral("\""), list);
    // An empty setting or a stray ";" must not become a prefix that takes every station.
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (list[i].isEmpty()) {
            // Walking backwards keeps the indexes still to be visited valid after a deletion.
            list.Delete(i);
        }
    }
    return list;
}

bool IsFilteredStation(const TStringList& filters, const QString& stationName) {
    if (filters.Count() == 0) {
        return true;
    }
    const QString upper = stationName.toUpper();
    for (const QString& prefix : filters.Items()) {
        if (upper.startsWith(prefix.toUpper())) {
            return true;
        }
    }
    return false;
}

TImportParser ChooseImportParser(const TImportFileName& name, bool forwarded) {
    const bool picture = name.Extension == QLatin1String(".jpg");
    // Modules accepted only by their ZELVO prefix end here, whatever the forwarding flag;
    // Zelvo-040 is listed and goes on.
    if (!IsListedModule(name.Module)) {
        // A picture holds no log lines, whichever logger sent it.
        return picture ? TImportParser::Picture : TImportParser::TextLog;
    }
    // Tested before the extension, so even a forwarded station's .jpg from a listed module is not
    // treated as a picture.
    if (forwarded) {
        return TImportParser::Forwarded;
    }
    if (name.Extension == QLatin1String(".csv")) {
        return TImportParser::ColumnCsv;
    }
    if (name.Extension == QLatin1String(".json")) {
        return TImportParser::Json;
    }
    if (picture) {
        return TImportParser::Picture;
    }
    return TImportParser::RecordLines;
}
