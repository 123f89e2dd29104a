/*
 * Tests ini handling on two levels: IniDocument edits a text in memory, and TIniFile applies such
 * edits to a file on disk. The document tests fix what an edit may change in the surrounding text.
 * The file tests fix what other readers and writers of the same path can observe, including after
 * a failed write. Files live in a temporary folder of their own for each test.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>
#include <vector>

using qorv::platform::IniDocument;
using qorv::platform::TIniFile;

namespace {

// The inode number identifies the file behind a path: it stays the same when a file is overwritten
// in place and changes when another file is renamed over it. A failed stat gives 0, because info
// starts zeroed.
ino_t InodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

QString ReadAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

}  // namespace

TEST(IniDocument, SectionsAndKeysCompareWithoutCase) {
    IniDocument document(QStringLiteral("[Settings]\nTcpPort=4001\n"));
    EXPECT_EQ(document.Value(QStringLiteral("SETTINGS"), QStringLiteral("tcpport")), QStringLiteral("4001"));
    document.SetValue(QStringLiteral("settings"), QStringLiteral("TCPPORT"), QStringLiteral("4002"));
    // The key takes the spelling of the last write, while the section header keeps the one it had.
    EXPECT_EQ(document.Text(), QStringLiteral("[Settings]\nTCPPORT=4002\n"));
}

TEST(IniDocument, ValuesAreKeptVerbatim) {
    IniDocument document;
    const QString awkward = QStringLiteral("a,b=c;\"quoted\" 'x' \\path");
    document.SetValue(QStringLiteral("S"), QStringLiteral("K"), awkward);
    // Goes through Text and a second parse, so it would also catch quoting or escaping that is
    // added on writing and not undone on reading.
    EXPECT_EQ(IniDocument(document.Text()).Value(QStringLiteral("s"), QStringLiteral("k")), awkward);
}

TEST(IniDocument, EditingKeepsCommentsAndOrder) {
    IniDocument document(QStringLiteral("; note\n[A]\nx=1\n\n[B]\ny=2\n"));
    // A new key goes after the last key of its section, ahead of the blank line that separates it
    // from [B]. A new section goes to the end, with a blank line before it.
    document.SetValue(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
    document.SetValue(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
    EXPECT_EQ(document.Text(), QStringLiteral("; note\n[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n"));
    EXPECT_EQ(document.Keys(QStringLiteral("a")), (QStringList{"x", "z"}));
    EXPECT_EQ(document.SectionValues(QStringLiteral("A")), (QStringList{"x=1", "z=3"}));
    EXPECT_EQ(document.Sections(), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(document.DeleteKey(QStringLiteral("a"), QStringLiteral("X")));
    // The blank line after the erased section goes with it, so one blank line remains between [A]
    // and [C].
    EXPECT_TRUE(document.EraseSection(QStringLiteral("b")));
    EXPECT_EQ(document.Text(), QStringLiteral("; note\n[A]\nz=3\n\n[C]\nw=4\n"));
}

// The one-pass index reads what Value and Keys read, key by key.
TEST(IniDocument, TheSectionIndexAgreesWithValueAndKeys) {
    // Gathers the cases where two ways of reading could drift apart: a key before any header, a
    // repeated key, a comment, a line without "=", a second section whose name differs in case,
    // and a section without keys. Most checks below ask for agreement and not for a particular
    // answer.
    const IniDocument document(QStringLiteral(
        "orphan=0\n[Lines]\nline1 = first \n; note\nLINE2=second\nline1=shadowed\nnoequals\n"
        "[other]\nline1=x\n[LINES]\nline3=later section\n[Empty]\n"));
    const auto index = document.IndexSections();
    for (const QString& section : {"lines", "Other", "EMPTY", "missing"}) {
        // The index is keyed by case-folded names and does no folding of its own, so section and
        // key must be folded before each lookup.
        const auto found = index.constFind(section.toCaseFolded());
        const int count = found == index.cend() ? 0 : found->keyCount;
        EXPECT_EQ(count, document.Keys(section).size()) << section.toStdString();
        EXPECT_EQ(count, document.KeyCount(section)) << section.toStdString();
        for (const QString& key : {"line1", "Line2", "line3", "orphan"}) {
            const QString indexed = found == index.cend() ? QString() : found->values.value(key.toCaseFolded());
            // A null and an empty QString compare equal, so this does not distinguish a missing
            // key from an empty value.
            EXPECT_EQ(indexed, document.Value(section, key).value_or(QString()))
                << section.toStdString() << " " << key.toStdString();
        }
    }
    // Fixes one answer outright, since agreement alone would also hold if both ways were wrong:
    // the first line1 wins over the shadowed one, and the blanks around it are gone.
    EXPECT_EQ(index.value(QStringLiteral("lines")).values.value(QStringLiteral("line1")), QStringLiteral("first"));
}

TEST(IniDocument, BlanksAroundKeysAndValuesAreIgnoredOnReading) {
    IniDocument document(QStringLiteral("[ S ]\r\n  Key  =  value with inner blanks  \r\n"));
    EXPECT_EQ(document.Value(QStringLiteral("s"), QStringLiteral("key")),
              QStringLiteral("value with inner blanks"));
    // A missing key gives no value at all, which callers can tell from an empty one.
    EXPECT_FALSE(document.Value(QStringLiteral("s"), QStringLiteral("missing")).has_value());
}

TEST(TIniFile, TypedValuesUseTheCLocaleAndDefaults) {
    QTemporaryDir folder;
    TIniFile ini(folder.filePath(QStringLiteral("p.ini")));
    // The file does not exist yet, and reading from it gives the default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("n"), 7), 7);
    ASSERT_TRUE(ini.WriteFloat(QStringLiteral("S"), QStringLiteral("f"), 12.5));
    ASSERT_TRUE(ini.WriteBool(QStringLiteral("S"), QStringLiteral("b"), true));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("h"), QStringLiteral("$1F")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("bad"), QStringLiteral("12abc")));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("s"), QStringLiteral("F"), 0), 12.5);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("b"), false));
    // "$" marks a hexadecimal number: 1F is 1 * 16 + 15 = 31. A text that is not a number as a
    // whole, such as 12abc, gives the default and not 12.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("h"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("bad"), -1), -1);
    EXPECT_EQ(ReadAll(ini.FileName()), QStringLiteral("[S]\nf=12.5\nb=1\nh=$1F\nbad=12abc\n"));
}

// Both objects exist before the first write and stay open throughout, so neither may answer from
// content it loaded earlier.
TEST(TIniFile, ReadsSeeChangesMadeByAnotherWriter) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shared.ini"));
    TIniFile first(path);
    TIniFile second(path);
    first.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("one"));
    EXPECT_EQ(second.ReadString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("one"));
    second.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("two"));
    EXPECT_EQ(first.ReadString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("two"));
}

// Setting one key rewrites the whole file, so two writers that read the same old text would each
// put back a version without the other's key. Four threads with 25 distinct names each must leave
// 4 * 25 = 100 keys, which requires the read and the write to be one exclusive step. Each thread
// has its own TIniFile, so a lock held inside one object would not be enough.
TEST(TIniFile, ConcurrentWritersLoseNoKey) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("busy.ini"));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&path, t] {
            TIniFile ini(path);
            for (int i = 0; i < 25; ++i) {
                ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k%1_%2").arg(t).arg(i), i);
            }
        });
    }
    // The threads use path by reference, so they must end before it and the folder go out of
    // scope.
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(TIniFile(path).ReadSection(QStringLiteral("S")).size(), 100);
}

TEST(TIniFile, RewriteReplacesTheFileWholeAndKeepsPermissions) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("secret.ini"));
    TIniFile ini(path, 0600);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("x")));
    const auto inodeBefore = InodeOf(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Password"), QStringLiteral("y")));
    // A new file was renamed into place: a reader holding the old one never sees half a file.
    EXPECT_NE(InodeOf(path), inodeBefore);
    // The replacement is a new file with permissions of its own, so the 0600 has to be applied on
    // the rewrite too.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // No helper file may stay behind beside the ini file. The listing leaves out hidden files, so
    // it would not show one whose name starts with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"secret.ini"});
}

TEST(TIniFile, FailedWriteKeepsTheOldFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ro/p.ini"));
    TIniFile ini(path);
    // This first write also creates the folder "ro", which must exist before its permissions can
    // be taken away.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("kept")));
    // Without write permission on the folder no file can be created or renamed in it, although the
    // ini file itself stays writable. That stops a write that works by replacing the file.
    QFile::setPermissions(folder.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    EXPECT_FALSE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("lost")));
    EXPECT_FALSE(ini.LastError().isEmpty());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("kept"));
}

// A file saved in another encoding (Windows-1252 here) keeps its bytes when a value is
// written into it; new text goes in as UTF-8.
TEST(TIniFile, BytesThatAreNotUtf8SurviveARewrite) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("legacy.ini"));
    // The bytes e9, fc and 80 are not valid UTF-8 where they stand, while c3 bc is the UTF-8 form
    // of the u with two dots. One file thus holds both kinds, and decoding it with replacement
    // characters would lose the first.
    const QByteArray legacy("[Site]\nName=Caf\xe9 M\xfcller \x80\nCity=Z\xc3\xbcrich\n");
    {
        // The inner block closes the file, which flushes the bytes to disk before TIniFile reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(legacy);
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Site"), QStringLiteral("City")), QStringLiteral("Z\u00fcrich"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Site"), QStringLiteral("Owner"), QStringLiteral("J\u00f6rg")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares raw bytes, since decoding both sides could hide a changed byte. The new key follows
    // City as the last line of [Site].
    EXPECT_EQ(file.readAll(), legacy + QByteArray("Owner=J\xc3\xb6rg\n"));
}
