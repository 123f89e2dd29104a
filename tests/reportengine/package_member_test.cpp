// Report packages: the produced report as a member of a zip file made from a template.
#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "reportengine/package/package_member.h"
#include "reportengine/package/sliced_deflate.h"

namespace {

// name -> bytes of every member; `raw` reads the stored (compressed) bytes.
std::map<std::string, QByteArray> ReadZip(const QString& path, bool raw) {
    std::map<std::string, QByteArray> members;
    // The consistency check makes libzip refuse an archive whose directory and member headers
    // disagree, so a badly written package fails on opening.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    EXPECT_NE(archive, nullptr) << path.toStdString();
    // A function that returns a value cannot use ASSERT, so it returns an empty map by hand and
    // the callers' comparisons fail as well.
    if (!archive) {
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, raw ? ZIP_FL_COMPRESSED : 0, &stat);
        zip_file_t* file = zip_fopen_index(archive, i, raw ? ZIP_FL_COMPRESSED : 0);
        // The size has to match the way of reading: the packed size for raw bytes, the unpacked
        // one otherwise.
        QByteArray data(static_cast<qsizetype>(raw ? stat.comp_size : stat.size), '\0');
        zip_fread(file, data.data(), data.size());
        zip_fclose(file);
        members[stat.name] = data;
    }
    zip_close(archive);
    return members;
}

// Writes a template with one stored member, one left to the default compression and an old
// report.htm, and returns the bytes of the finished file.
QByteArray MakeTemplate(const QString& path) {
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    // libzip does not copy these buffers and reads them only in zip_close, so they have to live
    // until then.
    static const QByteArray stored = "stored member";
    static const QByteArray deflated = QByteArray("<xml>").repeated(200);
    static const QByteArray old = "old report";
    const zip_int64_t a = zip_file_add(archive, "a.txt", zip_source_buffer(archive, stored.data(), stored.size(), 0), 0);
    zip_set_file_compression(archive, a, ZIP_CM_STORE, 0);
    zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, deflated.data(), deflated.size(), 0), 0);
    zip_file_add(archive, "report.htm", zip_source_buffer(archive, old.data(), old.size(), 0), 0);
    // The archive is written to disk here; reading the file earlier would not find it.
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(PackageMemberTest, MemberIsAddedToACopyOfTheTemplate) {
    QTemporaryDir folder;
    const QByteArray templateBytes = MakeTemplate(folder.filePath("template.zip"));
    const QString package = folder.filePath("package.zip");
    const QByteArray report = QByteArray("<html>report</html>").repeated(50);
    QString error;
    ASSERT_TRUE(WritePackageMember(package, "report.htm", report, templateBytes, &error)) << error.toStdString();

    // Comparing the packed bytes shows that the other members were carried over as they were and
    // not unpacked and packed again.
    auto before = ReadZip(folder.filePath("template.zip"), true);
    auto after = ReadZip(package, true);
    // Three members and not four: the new report.htm takes the place of the old one.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after["a.txt"], before["a.txt"]);
    EXPECT_EQ(after["word/document.xml"], before["word/document.xml"]);
    EXPECT_EQ(ReadZip(package, false)["report.htm"], report);
}

TEST(PackageMemberTest, WithoutTemplateThePackageHoldsJustTheMember) {
    QTemporaryDir folder;
    const QString package = folder.filePath("package.zip");
    QFile stale(package);  // whatever lay there before is replaced
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a zip");
    stale.close();
    ASSERT_TRUE(WritePackageMember(package, "data/report.csv", "1;2\r\n", QByteArray()));
    const auto members = ReadZip(package, false);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.at("data/report.csv"), "1;2\r\n");
}

// Text with repeats near and far, so that matches cross the cuts between slices.
QByteArray ReportLikeText(qsizetype size) {
    QByteArray text;
    text.reserve(size);
    // The day repeats every 28 rows and the tag every 20. The product row * 7919 fits an int up to
    // row 271181; the 5 MiB text below takes about 218000 rows, so a much longer one would need a
    // wider type.
    for (int row = 0; text.size() < size; ++row) {
        text += "2024-06-" + QByteArray::number(row % 28 + 1) + ";" + QByteArray::number(row * 7919 % 100003) +
                ";tag " + QByteArray::number(row % 20) + "\r\n";
    }
    // Cuts within a row if need be, because the slice tests depend on the exact size.
    text.truncate(size);
    return text;
}

QByteArray Inflated(const QByteArray& raw, qsizetype size) {
    // The spare byte shows a stream that holds more than expected: one byte too many makes the
    // result longer, and still more leaves the stream unfinished. It also gives the empty text
    // some room for output.
    QByteArray out(size + 1, '\0');
    z_stream stream{};
    // Negative window bits select raw deflate without the zlib header and checksum, the form in
    // which zip members are stored.
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    inflateEnd(&stream);
    // The end is reached only if the last block is marked as final, so slices joined without that
    // mark give this text and fail the comparison.
    return result == Z_STREAM_END ? out : QByteArray("not a whole stream");
}

TEST(PackageMemberTest, SlicedDeflateJoinsIntoOneStream) {
    constexpr qsizetype kSlice = 40 * 1024;
    // An empty text, a single byte, exactly one slice, a second slice of one byte, and six slices
    // of which the last has 777 bytes.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), kSlice, kSlice + 1, 5 * kSlice + 777}) {
        const QByteArray text = ReportLikeText(size);
        QByteArray packedByOneThread;
        // One thread has to come first, since its output is what the run with three threads is
        // compared with.
        for (const int threads : {1, 3}) {
            const TDeflatedMember member = DeflateInSlices(text, 5, threads, kSlice);
            ASSERT_TRUE(member.Ok) << size;
            // Each thread packs its slices with one state, reset between them: the bytes
            // do not depend on which thread packed which slice.
            if (threads == 1) {
                packedByOneThread = member.Data;
            }
            EXPECT_EQ(member.Data, packedByOneThread) << size << " bytes, " << threads << " threads";
            EXPECT_EQ(Inflated(member.Data, size), text) << size << " bytes, " << threads << " threads";
            // The checksum is that of the whole unpacked text, whatever the number of slices.
            EXPECT_EQ(member.Crc, crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.constData()),
                                        static_cast<uInt>(text.size())));
        }
    }
}

TEST(PackageMemberTest, ALargeMemberIsPackedInSlicesAndReadsBack) {
    QTemporaryDir folder;
    const QString package = folder.filePath("large.zip");
    const QByteArray report = ReportLikeText(5 << 20);
    ASSERT_TRUE(WritePackageMember(package, "month.csv", report, QByteArray()));
    // libzip checks the CRC as it reads the member back.
    EXPECT_EQ(ReadZip(package, false)["month.csv"], report);
    // The 5242880 bytes must shrink to less than 1310720, so a member that was merely stored
    // fails.
    EXPECT_LT(QFile(package).size(), report.size() / 4);
}

TEST(PackageMemberTest, TemplateThatIsNoZipFails) {
    QTemporaryDir folder;
    QString error;
    // The bytes begin like a zip member but have nothing valid after that, so looking at the
    // signature alone is not enough.
    EXPECT_FALSE(WritePackageMember(folder.filePath("p.zip"), "r.htm", "x", "PK\x03\x04 broken", &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty member name is refused too; no template is given here, so the failure cannot come
    // from one.
    EXPECT_FALSE(WritePackageMember(folder.filePath("q.zip"), "", "x", QByteArray(), &error));
}

}  // namespace
