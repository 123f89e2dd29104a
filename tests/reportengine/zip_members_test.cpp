// Named zip members: read from memory with bounds, written under a temporary name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "reportengine/package/zip_members.h"
#include "tests/support/zip_bytes.h"

namespace {

using qorv::testing::ZipBytes;

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadZipFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Three names are asked for and two exist. The absent one is no error: the read succeeds and the
// map just has no entry for it, so callers must look for the key and not rely on the return value.
TEST(ZipMembersTest, WrittenMembersReadBackAndUnknownNamesAreAbsent) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jcd"));
    ASSERT_TRUE(WriteZipMembers(path, {{QStringLiteral("one.ini"), "[S]\nk=v\n"}, {QStringLiteral("two.tee"), "{}"}}));
    QMap<QString, QByteArray> members;
    QString error;
    ASSERT_TRUE(ReadZipMembers(ReadZipFile(path), {QStringLiteral("one.ini"), QStringLiteral("two.tee"),
                                                   QStringLiteral("three")},
                               &members, &error))
        << error.toStdString();
    EXPECT_EQ(members.size(), 2);
    EXPECT_EQ(members.value(QStringLiteral("one.ini")), QByteArray("[S]\nk=v\n"));
    EXPECT_EQ(members.value(QStringLiteral("two.tee")), QByteArray("{}"));
    // The archive is written under a temporary name first; this shows that nothing but the final
    // file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.jcd")});
}

TEST(ZipMembersTest, HostileMemberNamesAreNeverReadNorWritten) {
    QTemporaryDir dir;
    // An absolute path inside the temporary folder, so that a reader which unpacked members to
    // disk would leave a file the test can look for.
    const QByteArray outside = QFile::encodeName(dir.filePath(QStringLiteral("outside")));
    // sub/vardelchart.ini ends in the wanted name but is another member. The contents evil and
    // good tell which one was taken, so a match on the last part of the path alone would show.
    const QByteArray archive =
        ZipBytes({{"../x", "evil"}, {outside, "evil"}, {"sub/vardelchart.ini", "evil"}, {"vardelchart.ini", "good"}});
    QMap<QString, QByteArray> members;
    // Asking for such names does not fail the read. They are left out of the map even though the
    // archive holds members with exactly these names.
    ASSERT_TRUE(ReadZipMembers(archive,
                               {QStringLiteral("../x"), QString::fromLocal8Bit(outside), QStringLiteral("vardelchart.ini")},
                               &members));
    EXPECT_EQ(members.keys(), QStringList{QStringLiteral("vardelchart.ini")});
    EXPECT_EQ(members.value(QStringLiteral("vardelchart.ini")), QByteArray("good"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("outside"))));

    // A step upwards, an absolute path, a backslash and an empty name. Each is refused before
    // anything appears under the target name, so the next round again starts without a file.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("/abs"), QStringLiteral("a\\b"), QString()}) {
        const QString path = dir.filePath(QStringLiteral("bad.jcd"));
        QString error;
        EXPECT_FALSE(WriteZipMembers(path, {{name, "x"}}, &error)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(ZipMembersTest, BoundsAndBrokenArchivesFailWithoutMembers) {
    QMap<QString, QByteArray> members;
    QString error;
    ZipMemberLimits limits;
    limits.maxMemberBytes = 1000;
    limits.maxEntries = 3;
    // A member that inflates past the bound (a small archive, a large content).
    EXPECT_FALSE(ReadZipMembers(ZipBytes({{"big", QByteArray(5000, 'a')}}), {QStringLiteral("big")}, &members, &error,
                                limits));
    EXPECT_TRUE(members.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Only one member is wanted, but the bound counts the entries of the archive: four are more
    // than the three allowed.
    EXPECT_FALSE(ReadZipMembers(ZipBytes({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}), {QStringLiteral("a")},
                                &members, &error, limits));
    EXPECT_FALSE(ReadZipMembers("not a zip at all", {QStringLiteral("a")}, &members, &error));
    QByteArray truncated = ZipBytes({{"a", QByteArray(3000, 'b')}});
    // A zip ends with a directory end record of at least 22 bytes, from which a reader finds the
    // members. Chopping 30 bytes destroys it, although the start of the file still looks like a
    // zip.
    truncated.chop(30);
    EXPECT_FALSE(ReadZipMembers(truncated, {QStringLiteral("a")}, &members, &error));
    // The same map went through every failing call, so none of them put anything into it.
    EXPECT_TRUE(members.isEmpty());
}

TEST(ZipMembersTest, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.jcd"));
    ASSERT_TRUE(WriteZipMembers(path, {{QStringLiteral("m"), "old"}}));
    const QByteArray before = ReadZipFile(path);
    // The first member is valid and only the second is refused. The write is all or nothing: the
    // old archive must stay byte for byte, not gain the new content of m.
    EXPECT_FALSE(WriteZipMembers(path, {{QStringLiteral("m"), "new"}, {QStringLiteral("../m"), "bad"}}));
    EXPECT_EQ(ReadZipFile(path), before);
    // A target folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(WriteZipMembers(dir.filePath(QStringLiteral("no/such/a.jcd")), {{QStringLiteral("m"), "x"}}));
    // The earlier failures must not block the path: the same file can still be replaced.
    ASSERT_TRUE(WriteZipMembers(path, {{QStringLiteral("m"), "new"}}));
    QMap<QString, QByteArray> members;
    ASSERT_TRUE(ReadZipMembers(ReadZipFile(path), {QStringLiteral("m")}, &members));
    EXPECT_EQ(members.value(QStringLiteral("m")), QByteArray("new"));
    // Covers the failed writes as well as the successful ones: no temporary file of theirs
    // remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.jcd")});
}
