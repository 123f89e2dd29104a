#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Calculation script archives (".jcs"): a zip file whose INI member carries a calculated
// tag's script, its description, its calculation settings and the names of its inputs,
// so that a script can move from one tag or installation to another. Archives come
// from outside: only the INI member is read, in memory and within a size limit.

struct TScriptArchive {
    QString description;
    int calcMode = 0;            // the numbers of CALCMODE; 0: instantaneous values
    double calcWindow = 0;       // the aggregation period in days
    double calcWindowShift = 0;  // in days; negative: back
    int medianSpan = 100;
    // One "<name>;<description>" per input, in the order of the inputs.
    QStringList inputTags;
    // Every line ends with carriage return and line feed.
    QString script;
};

// The member that holds the settings, and the product-prefixed name read when it is
// missing.
QStringList ScriptArchiveMemberNames();

// The INI text of the archive, its keys in the order they have always been written.
QString ScriptArchiveIniText(const TScriptArchive& archive);
// Reads the INI text; false when it is not a calculation script (nothing is read).
bool ParseScriptArchive(const QString& iniText, TScriptArchive* archive);

// The window shift an archive holds: 0 without a period or when the shift is not
// smaller than the period, negative for a shift back.
double ScriptArchiveShift(double period, double shift, bool back);
// The input entry of a tag: "Tag <name>;<unit>".
QString ScriptArchiveInputEntry(const QString& tagName, const QString& unit);
// The parameters (name, description) the entries offer for linking; entries without a
// description are left out.
std::vector<std::pair<QString, QString>> ScriptArchiveParameters(const QStringList& inputTags);

// Writes the archive under a temporary name renamed into place.
bool WriteScriptArchive(const QString& fileName, const TScriptArchive& archive, QString* error);

enum class TScriptArchiveRead {
    kRead,
    kNoScript,    // a zip file without a calculation script
    kUnreadable,  // no file, too large, or not a zip file (the reason in `error`)
};
TScriptArchiveRead ReadScriptArchive(const QString& fileName, TScriptArchive* archive, QString* error);
