/*
 * Turns a calculated tag's script and settings into INI text inside a zip file, and back. Writing
 * goes from the struct through ScriptArchiveIniText into a single zip member; reading checks the
 * file size, extracts the member under one of two accepted names and hands the decoded text to
 * ParseScriptArchive. Both directions rely on the same section and key names, so a key changed on
 * one side must change on the other. The small shift, entry and parameter functions prepare values
 * for the struct or split them again.
 */
#include "desktop/tagconfig/tagdialog/script_archive.h"

#include <QFile>
#include <QMap>
#include <cmath>

#include "datastore/common/program_names.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"
#include "platform/ini_document.h"
#include "reportengine/package/archive_text.h"
#include "reportengine/package/zip_members.h"

namespace {

const QString kScriptArchiveMember = QStringLiteral("calcscript.ini");
const QString kScriptArchiveSettings = QStringLiteral("SETTINGS");
const QString kScriptArchiveScript = QStringLiteral("SCRIPT");
const QString kScriptArchiveInputs = QStringLiteral("INPUTTAGS");
const QString kScriptArchiveDescription = QStringLiteral("DESCRIPTION");
const QString kScriptArchiveType = QStringLiteral("calculation");

// A script archive holds a few kilobytes; anything far beyond is no script archive.
constexpr qint64 kScriptArchiveMaxFileBytes = 16 * 1024 * 1024;
constexpr qsizetype kScriptArchiveMaxMemberBytes = 4 * 1024 * 1024;
constexpr qint64 kScriptArchiveMaxEntries = 64;

// Numbers are written and read in the C convention; text that is no number reads as 0,
// and so do "nan" and "inf", which the tag dialog would otherwise store as a period.
double ScriptArchiveNumber(const qorv::platform::IniDocument& ini, const QString& key) {
    bool isNumber = false;
    const double value =
        ini.Value(kScriptArchiveSettings, key).value_or(QStringLiteral("0")).toDouble(&isNumber);
    return isNumber && std::isfinite(value) ? value : 0.0;
}

// A missing key and text that is no integer both end at defaultValue, because the empty fallback
// text fails toInt. "MedianSpan=2.5" is no integer either and gives 100.
int ScriptArchiveInteger(const qorv::platform::IniDocument& ini, const QString& key, int defaultValue) {
    bool isNumber = false;
    const int value = ini.Value(kScriptArchiveSettings, key).value_or(QString()).toInt(&isNumber);
    return isNumber ? value : defaultValue;
}

// Keeps six significant digits: one hour, 1/24 day, is written as 0.0416667.
QString ScriptArchiveFloatText(double value) {
    return QString::number(value, 'g', 6);
}

// The memo's lines: a line break at the end starts no further line.
QStringList ScriptArchiveLines(const QString& script) {
    if (script.isEmpty()) {
        return {};
    }
    QString text = script;
    // The pairs must be replaced first; otherwise each CR LF would become two line feeds and add
    // an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one empty piece is dropped, so "a\n\n" still gives "a" and an empty line. split()
    // returns at least one piece, so last() is valid here.
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

}  // namespace

// The order is the precedence: ReadScriptArchive takes the first name that is present.
QStringList ScriptArchiveMemberNames() {
    return {kScriptArchiveMember, BaseName + kScriptArchiveMember};
}

QString ScriptArchiveIniText(const TScriptArchive& archive) {
    qorv::platform::IniDocument ini;
    ini.SetValue(kScriptArchiveSettings, QStringLiteral("type"), kScriptArchiveType);
    ini.SetValue(kScriptArchiveDescription, QStringLiteral("line1"), archive.description);
    ini.SetValue(kScriptArchiveSettings, QStringLiteral("CalcMode"), QString::number(archive.calcMode));
    ini.SetValue(kScriptArchiveSettings, QStringLiteral("CalcWindow"),
                 ScriptArchiveFloatText(archive.calcWindow));
    ini.SetValue(kScriptArchiveSettings, QStringLiteral("CalcWindowShift"),
                 ScriptArchiveFloatText(archive.calcWindowShift));
    ini.SetValue(kScriptArchiveSettings, QStringLiteral("MedianSpan"), QString::number(archive.medianSpan));
    // Keys are numbered from 1 without gaps, because ParseScriptArchive counts the keys of the
    // section and then asks for tag1 up to that count.
    for (int i = 0; i < archive.inputTags.size(); ++i) {
        ini.SetValue(kScriptArchiveInputs, QStringLiteral("tag%1").arg(i + 1), archive.inputTags[i]);
    }
    const QStringList lines = ScriptArchiveLines(archive.script);
    for (int i = 0; i < lines.size(); ++i) {
        // Empty script lines get a key too, so the numbering stays unbroken.
        ini.SetValue(kScriptArchiveScript, QStringLiteral("line%1").arg(i + 1), lines[i]);
    }
    return ini.Text();
}

bool ParseScriptArchive(const QString& iniText, TScriptArchive* archive) {
    const qorv::platform::IniDocument ini(iniText);
    if (ini.Value(kScriptArchiveSettings, QStringLiteral("type"))
            .value_or(QString())
            .compare(kScriptArchiveType, Qt::CaseInsensitive) != 0) {
        // Returning before the first assignment leaves the caller's archive as it was.
        return false;
    }
    archive->description = ini.Value(kScriptArchiveDescription, QStringLiteral("line1")).value_or(QString());
    archive->calcMode = ScriptArchiveInteger(ini, QStringLiteral("CalcMode"), 0);
    // The window is a length, so its sign is dropped; the shift below keeps its sign because
    // negative means back.
    archive->calcWindow = std::abs(ScriptArchiveNumber(ini, QStringLiteral("CalcWindow")));
    archive->calcWindowShift = ScriptArchiveNumber(ini, QStringLiteral("CalcWindowShift"));
    archive->medianSpan = ScriptArchiveInteger(ini, QStringLiteral("MedianSpan"), 100);
    archive->script.clear();
    // The key count sets how many numbers are asked for, and a number that is missing gives an
    // empty line. With only line1 and line3 the count is 2: line1 is read, line2 comes out empty
    // and line3 is not reached.
    const qsizetype lineCount = ini.Keys(kScriptArchiveScript).size();
    for (qsizetype i = 1; i <= lineCount; ++i) {
        archive->script +=
            ini.Value(kScriptArchiveScript, QStringLiteral("line%1").arg(i)).value_or(QString()) +
            QStringLiteral("\r\n");
    }
    archive->inputTags.clear();
    const qsizetype inputCount = ini.Keys(kScriptArchiveInputs).size();
    for (qsizetype i = 1; i <= inputCount; ++i) {
        const QString entry =
            ini.Value(kScriptArchiveInputs, QStringLiteral("tag%1").arg(i)).value_or(QString());
        // An empty entry names no input and is skipped, unlike an empty script line, which belongs
        // to the text. Later inputs move up.
        if (!entry.isEmpty()) {
            archive->inputTags << entry;
        }
    }
    return true;
}

// The direction comes from `back`, so `shift` is expected as a magnitude. With a period of 1 day,
// 0.25 back gives -0.25, while a shift of 1 gives 0.
double ScriptArchiveShift(double period, double shift, bool back) {
    if (period == 0 || shift >= period) {
        return 0;
    }
    return back ? -shift : shift;
}

// The two-argument arg() fills both places in one pass, so a tag name containing "%2" is not taken
// for a place marker.
QString ScriptArchiveInputEntry(const QString& tagName, const QString& unit) {
    return QStringLiteral("Tag %1;%2").arg(tagName, unit);
}

std::vector<std::pair<QString, QString>> ScriptArchiveParameters(const QStringList& inputTags) {
    std::vector<std::pair<QString, QString>> parameters;
    for (const QString& entry : inputTags) {
        TStringList fields;
        // The count must be at least two before fields[0] and fields[1] are read; further fields
        // are ignored.
        if (!entry.isEmpty() &&
            SplitDelimitedText(entry, QStringLiteral(";"), QStringLiteral("\""), fields) >= 2) {
            parameters.emplace_back(fields[0], fields[1]);
        }
    }
    return parameters;
}

// Writes only the plain member name; the prefixed one is accepted for reading but not produced
// here.
bool WriteScriptArchive(const QString& fileName, const TScriptArchive& archive, QString* error) {
    return WriteZipMembers(fileName,
                           {{kScriptArchiveMember, EncodeArchiveText(ScriptArchiveIniText(archive))}}, error);
}

TScriptArchiveRead ReadScriptArchive(const QString& fileName, TScriptArchive* archive, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return TScriptArchiveRead::kUnreadable;
    }
    if (file.size() > kScriptArchiveMaxFileBytes) {
        *error = QStringLiteral("The file is larger than %1 bytes").arg(kScriptArchiveMaxFileBytes);
        return TScriptArchiveRead::kUnreadable;
    }
    // A small zip can expand to far more than its own size, so the file size test alone does not
    // bound the memory used.
    ZipMemberLimits limits;
    limits.maxMemberBytes = kScriptArchiveMaxMemberBytes;
    limits.maxEntries = kScriptArchiveMaxEntries;
    const QStringList names = ScriptArchiveMemberNames();
    QMap<QString, QByteArray> members;
    // The read is capped as well, since the file can grow between the size test and this call.
    if (!ReadZipMembers(file.read(kScriptArchiveMaxFileBytes), names, &members, error, limits)) {
        return TScriptArchiveRead::kUnreadable;
    }
    for (const QString& name : names) {
        // The first member found decides the result: if its text is no calculation script, the
        // other name is not tried.
        if (members.contains(name)) {
            return ParseScriptArchive(DecodeArchiveText(members.value(name)), archive)
                       ? TScriptArchiveRead::kRead
                       : TScriptArchiveRead::kNoScript;
        }
    }
    return TScriptArchiveRead::kNoScript;
}
