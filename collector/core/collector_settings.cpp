/*
 * Turns the INI text into a TCollectorSettings and derives from it which worker threads are
 * wanted. ReadCollectorSettings and PlanCollectorThreads work on their arguments alone, while
 * LoadCollectorSettings takes a snapshot of the real file and creates folders. Keys switched off
 * by another key stay unread, and the thread plan depends on that: for POP, SMS, radio and FTP it
 * tests the host, port or location text instead of the switch.
 */
#include "collector/core/collector_settings.h"

#include <QDir>
#include <QFileInfo>

#include "collector/core/collector_files.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

// Codes 1 to 32, so space, tab and line ends count; the NUL character does not and stays part of a
// field.
bool IsBlankOrControl(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString ProgramFolderOf(const QString& programPath) {
    return QFileInfo(programPath).absolutePath() + QLatin1Char('/');
}

}  // namespace

TCollectorSettingsReader::TCollectorSettingsReader(const qorv::platform::IniDocument& ini) : ini_(ini) {}

QString TCollectorSettingsReader::Text(const char* key, const QString& defaultValue) const {
    // The default stands in only when Value returns nothing; an empty text that it does return is
    // kept.
    return ini_.Value(QLatin1String(kSettingsSection), QLatin1String(key)).value_or(defaultValue);
}

int TCollectorSettingsReader::Integer(const char* key, int defaultValue) const {
    const auto text = ini_.Value(QLatin1String(kSettingsSection), QLatin1String(key));
    return text ? qorv::platform::ParseIniInteger(*text, defaultValue) : defaultValue;
}

QString DefaultImportFolder(const QString& programPath) {
    // The program name becomes the last folder: "/opt/c/Collector" gives
    // "/opt/c/import/Collector", so programs of different names in one folder get separate import
    // folders.
    return ProgramFolderOf(programPath) + QStringLiteral("import/") + QFileInfo(programPath).fileName();
}

QString DefaultConfigTransferFolder(const QString& programPath) {
    return ProgramFolderOf(programPath) + QStringLiteral("ConfigTransfer");
}

QString DefaultArchiveFolder(const QString& programPath) {
    return ProgramFolderOf(programPath) + QStringLiteral("archive/") + QFileInfo(programPath).fileName();
}

// One round of the loop reads one field and then at most one delimiter. For example, loc;3;;"a;b"
// gives the four fields loc, 3, an empty one and a;b. An unquoted field that ends at once stands
// on a delimiter, which the same round consumes, so the loop always moves on.
QStringList SplitQuotedFields(const QString& text, QChar delimiter, QChar quote) {
    QStringList fields;
    const qsizetype length = text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < length && IsBlankOrControl(text[p])) {
            ++p;
        }
    };
    skipBlanks();
    while (p < length) {
        QString field;
        if (text[p] == quote) {
            ++p;
            // A quoted field without a closing quote takes the rest of the text, delimiters
            // included.
            while (p < length) {
                if (text[p] == quote) {
                    if (p + 1 < length && text[p + 1] == quote) {
                        field.append(quote);
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field.append(text[p++]);
            }
        } else {
            const qsizetype start = p;
            while (p < length && !IsBlankOrControl(text[p]) && text[p] != delimiter) {
                ++p;
            }
            field = text.mid(start, p - start);
        }
        fields.append(field);
        skipBlanks();
        if (p < length && text[p] == delimiter) {
            // The loop ends with the text, so the empty field after a final delimiter has to be
            // added here: "a;" gives "a" and an empty field. Blanks after that delimiter prevent
            // this, and "a; " gives "a" alone.
            if (p + 1 == length) {
                fields.append(QString());
            }
            ++p;
            skipBlanks();
        }
    }
    return fields;
}

bool ParseTcp2FtpEntry(const QString& user, const QString& value, TTcp2FtpEntry& entry) {
    if (user.isEmpty()) {
        return false;
    }
    const QStringList fields = SplitQuotedFields(value);
    // value(0) yields an empty text for an empty list, where fields[0] would be out of range.
    if (fields.value(0).isEmpty()) {
        return false;
    }
    // Reached only once user and location are known to be there, so a rejected line leaves the
    // caller's entry as it was.
    entry = TTcp2FtpEntry();
    entry.TcpUser = user;
    entry.FtpLocation = fields[0];
    bool isNumber = false;
    const int mode = fields.value(1).toInt(&isNumber);
    // A missing mode, "x" and "1" all become 2, while "7" stays 7. With the TCP user "bob", the
    // value "host/in;7" therefore gives mode 7, FTP user "bob" and an empty password, which has no
    // fallback.
    entry.Mode = isNumber && mode >= 2 ? mode : 2;
    entry.FtpUser = fields.value(2).isEmpty() ? user : fields[2];
    entry.FtpPassword = fields.value(3);
    return true;
}

QList<TTcp2FtpEntry> TCollectorSettings::Tcp2FtpEntries() const {
    QList<TTcp2FtpEntry> entries;
    for (const auto& [user, value] : tcp2ftp) {
        TTcp2FtpEntry entry;
        if (ParseTcp2FtpEntry(user, value, entry)) {
            entries.append(entry);
        }
    }
    return entries;
}

TCollectorSettings ReadCollectorSettings(const qorv::platform::IniDocument& ini, const QString& programPath) {
    const TCollectorSettingsReader read(ini);
    TCollectorSettings s;

    s.importdir = read.Text("importdir", DefaultImportFolder(programPath));
    s.filters = read.Text("filters").toUpper();
    s.tcp = read.Integer("tcp", 0);
    s.tcpuser = read.Text("tcpuser");
    s.tcppsw = read.Text("tcppsw");
    s.tunneltoken = read.Text("tunneltoken");
    if (s.tcp > 0) {
        s.cfgxfrdir = read.Text("cfgxfrdir", DefaultConfigTransferFolder(programPath));
    }
    s.ftp = read.Integer("ftp", 1);
    if (s.ftp > 0) {
        s.ftplocation = read.Text("ftplocation");
        s.ftpuser = read.Text("ftpuser");
        s.ftppsw = read.Text("ftppsw");
        s.ftppassive = read.Integer("ftppassive", 0);
    }
    s.ftpinterval = read.Integer("ftpinterval", 60);
    // Widened to 64 bits before multiplying: 256 becomes 262144 bytes, and values from 2097152 up
    // would overflow an int.
    s.ftpmaxfilesize = qint64(read.Integer("ftpmaxfilesize", 256)) * 1024;
    s.ftptransfertimeout = read.Integer("ftptransfertimeout", 60);
    s.ftpcafile = read.Text("ftpcafile");

    s.pop = read.Integer("pop", 1);
    // The struct starts with 60 and 1 here, so both are cleared first to read as 0 when pop is
    // off. The radio rate and the baud below are cleared for the same reason.
    s.popinterval = 0;
    s.popshared = 0;
    if (s.pop > 0) {
        s.pophost = read.Text("pophost");
        s.popuser = read.Text("popuser");
        s.poppsw = read.Text("poppsw");
        s.popinterval = read.Integer("popinterval", 60);
        s.popshared = read.Integer("popshared", 1);
        s.popssl = read.Integer("popssl", 0);
    }
    s.radio = read.Integer("radio", 1);
    s.radiorate = 0;
    if (s.radio > 0) {
        s.radioport = read.Text("radioport");
        s.radiorate = read.Integer("radiorate", 9600);
    }
    s.sms = read.Integer("sms", 1);
    s.baud = 0;
    if (s.sms > 0) {
        s.com = read.Text("com");
        s.baud = read.Integer("baud", 19200);
    }

    // Whether an FTP archive location is set decides the default of `archive`; the
    // location itself counts only when archiving to FTP.
    const QString arclocation = read.Text("arclocation");
    s.archive = read.Integer("archive", arclocation.isEmpty() ? 1 : 2);
    if (s.archive > 0) {
        s.archivedir = read.Text("archivedir", DefaultArchiveFolder(programPath));
        s.arczip = read.Integer("arczip", 1);
    }
    // Exactly 2, unlike the switches that test for above 0: archive=3 still gets a disk folder and
    // arczip, but arclocation stays empty.
    if (s.archive == 2) {
        s.arclocation = arclocation;
        s.arcuser = read.Text("arcuser");
        s.arcpsw = read.Text("arcpsw");
        s.arcpassive = read.Integer("arcpassive", 0);
    }
    s.backupfile = read.Text("backupfile", programPath + QStringLiteral(".dat"));
    s.stationsfile = read.Text("stationsfile", programPath + QStringLiteral(".lst"));
    s.LogActivity = read.Integer("LogActivity", 0);

    s.tcp2ftp = ReadTcp2FtpSection(ini);
    return s;
}

QList<QPair<QString, QString>> ReadTcp2FtpSection(const qorv::platform::IniDocument& ini) {
    QList<QPair<QString, QString>> lines;
    const QString section = QLatin1String(kTcp2FtpSection);
    for (const QString& key : ini.Keys(section)) {
        // A key without a value keeps its line with an empty text, which ParseTcp2FtpEntry later
        // rejects.
        lines.append({key, ini.Value(section, key).value_or(QString())});
    }
    return lines;
}

TCollectorSettings LoadCollectorSettings() {
    TCollectorSettings s = ReadCollectorSettings(CollectorIniFile().Snapshot(), CollectorProgramPath());
    qorv::platform::EnsureFolder(s.importdir);
    // The INI file may set this folder to an empty text even with TCP on, hence the second test;
    // the archive folder is treated likewise.
    if (s.tcp > 0 && !s.cfgxfrdir.isEmpty()) {
        qorv::platform::EnsureFolder(s.cfgxfrdir);
    }
    if (s.archive > 0 && !s.archivedir.isEmpty()) {
        qorv::platform::EnsureFolder(s.archivedir);
    }
    return s;
}

QString ForwardFolder(const TCollectorSettings& settings) {
    return settings.importdir + QStringLiteral("/Fwd2Host");
}

TCollectorThreadPlan PlanCollectorThreads(const TCollectorSettings& s, bool forwardFolderExists) {
    TCollectorThreadPlan plan;
    plan.Forwarder = forwardFolderExists;
    plan.TcpServer = s.tcp > 0;
    plan.Pop = !s.pophost.isEmpty();
    plan.Sms = !s.com.isEmpty();
    plan.Radio = !s.radioport.isEmpty();
    plan.Ftp = !s.ftplocation.isEmpty();
    // arczip is 0 while archive is off, so no archiver is planned then. With archive=1 and no
    // arczip key it defaults to 1 and the archiver runs even without an FTP location.
    plan.Archiver = !s.arclocation.isEmpty() || s.arczip > 0;
    return plan;
}
