#include "datastore/maintenance/compaction.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cerrno>
#include <thread>

#include "datastore/maintenance/database_file_guard.h"
#include "datastore/sql/sqlite_use_lock.h"
#include "platform/atomic_file.h"

namespace {

std::atomic<int> connectionCounter{0};

// A plain SQLite connection of its own: the compaction holds the in-use lock
// exclusively, so it must not go through the connection class, which takes it shared.
class TRawSqlite {
public:
    explicit TRawSqlite(const QString& file)
        : name_(QStringLiteral("qorv-maintenance-%1").arg(++connectionCounter)) {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        database.setDatabaseName(file);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        if (!database.open()) {
            error_ = database.lastError().text();
        }
    }
    ~TRawSqlite() {
        {
            QSqlDatabase database = QSqlDatabase::database(name_, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    bool Open() const { return error_.isEmpty(); }
    const QString& Error() const { return error_; }

    // Runs the statement with the bound values; the first column of its first row goes
    // to `first`. False with the reason in Error.
    bool Run(const QString& sql, const QVariantList& values = {}, QString* first = nullptr) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        query.prepare(sql);
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            error_ = query.lastError().text();
            return false;
        }
        if (first) {
            *first = query.next() ? query.value(0).toString() : QString();
        }
        return true;
    }

    // The rows of the statement, each as its columns' texts. False with the reason in Error.
    bool Rows(const QString& sql, QList<QStringList>* rows) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            error_ = query.lastError().text();
            return false;
        }
        while (query.next()) {
            QStringList row;
            for (int column = 0; column < query.record().count(); ++column) {
                row << query.value(column).toString();
            }
            rows->append(row);
        }
        return true;
    }

private:
    QString name_;
    QString error_;
};

// A hard link keeps the old file without copying it; where the file system has none,
// a copy (taken under the exclusive lock, so it is consistent).
QString KeepOldFile(const QString& databaseFile) {
    const QFileInfo info(databaseFile);
    const QByteArray source = QFile::encodeName(databaseFile);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString hex = QString::number(QRandomGenerator::global()->bounded(0x10000), 16).toUpper();
        const QString name = info.absolutePath() + QStringLiteral("/bck") + hex + QStringLiteral(".db");
        if (QFileInfo::exists(name)) {
            continue;
        }
        if (::link(source.constData(), QFile::encodeName(name).constData()) == 0) {
            return name;
        }
        if (errno == EEXIST) {
            continue;
        }
        return QFile::copy(databaseFile, name) ? name : QString();
    }
    return QString();
}

bool RemoveIfPresent(const QString& file) {
    return !QFileInfo::exists(file) || QFile::remove(file);
}

// Proves the new file sound before it may replace the database: every page and record
// well formed (quick_check), and every full index holding one entry per row of its table.
// Only the comparison of each index entry with its row is left to the count: SQLite's
// own integrity_check looks every row up in every index, which costs more than building
// the file, and the copy's indexes are the source's, carried over entry by entry. The
// two checks read the file side by side, each on a connection of its own thread.
// False with the reason in `detail`.
bool CheckNewFile(const QString& file, QString* detail) {
    const QString failed = QStringLiteral("The new file fails the integrity check: ");
    QString verdict;
    QString quickError;
    std::thread quick([&] {
        TRawSqlite copy(file);
        if (!copy.Open() || !copy.Run(QStringLiteral("PRAGMA quick_check"), {}, &verdict)) {
            quickError = copy.Error();
        }
    });
    QString countDetail;
    const bool counted = [&] {
        TRawSqlite copy(file);
        QList<QStringList> indexes;
        if (!copy.Open() ||
            !copy.Rows(QStringLiteral("SELECT t.name, i.name FROM sqlite_schema AS t, pragma_index_list(t.name) AS i "
                                      "WHERE t.type = 'table' AND i.partial = 0 ORDER BY t.name"),
                       &indexes)) {
            countDetail = copy.Error();
            return false;
        }
        const auto quoted = [](QString name) {
            return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        };
        QString table;
        QString rows;
        for (const QStringList& index : indexes) {
            if (index[0] != table) {
                table = index[0];
                // NOT INDEXED counts the table itself, not its smallest index.
                if (!copy.Run(QStringLiteral("SELECT count(*) FROM %1 NOT INDEXED").arg(quoted(table)), {}, &rows)) {
                    countDetail = copy.Error();
                    return false;
                }
            }
            QString entries;
            // count(1), unlike count(*), walks the index INDEXED BY names.
            if (!copy.Run(QStringLiteral("SELECT count(1) FROM %1 INDEXED BY %2").arg(quoted(table), quoted(index[1])),
                          {}, &entries)) {
                countDetail = copy.Error();
                return false;
            }
            if (entries != rows) {
                countDetail = failed + QStringLiteral("index %1 holds %2 entries for %3 rows of %4")
                                           .arg(index[1], entries, rows, table);
                return false;
            }
        }
        return true;
    }();
    quick.join();
    // A damaged page explains a wrong count: its verdict comes first.
    if (!quickError.isEmpty()) {
        *detail = quickError;
        return false;
    }
    if (verdict != QLatin1String("ok")) {
        *detail = failed + verdict;
        return false;
    }
    if (!counted) {
        *detail = countDetail;
    }
    return counted;
}

// Builds the new file from the source and checks it. False with the reason in `detail`;
// the work file is then gone.
bool BuildCheckedCopy(const QString& source, const QString& work, QString* detail) {
    if (!RemoveIfPresent(work)) {
        *detail = QStringLiteral("Cannot remove %1").arg(work);
        return false;
    }
    bool built = false;
    {
        TRawSqlite from(source);
        built = from.Open() && from.Run(QStringLiteral("VACUUM INTO ?"), {work});
        if (!built) {
            *detail = from.Error();
        }
    }
    if (built) {
        built = CheckNewFile(work, detail);
    }
    if (!built) {
        QFile::remove(work);
    }
    return built;
}

}  // namespace

QString CompactionWorkFileOf(const QString& databaseFile) {
    return databaseFile + QStringLiteral(".compacting");
}

TCompactionResult CompactSqliteDatabase(const QString& databaseFile, const TCompactionOptions& options) {
    const auto progress = [&](const QString& text) {
        if (options.Progress) {
            options.Progress(text);
        }
    };
    TCompactionResult result;
    const QString source = options.SourceFile.isEmpty() ? databaseFile : options.SourceFile;
    if (!options.SourceFile.isEmpty()) {
        result.Detail = DatabaseFileRefusal(databaseFile, options.SourceFile);
        if (!result.Detail.isEmpty()) {
            result.Outcome = TCompactionOutcome::Refused;
            return result;
        }
    }
    if (!QFileInfo(source).isFile() || (options.SourceFile.isEmpty() && !QFileInfo(databaseFile).isFile())) {
        result.Outcome = TCompactionOutcome::Missing;
        return result;
    }

    TSqliteUseLock lock;
    QString lockError;
    if (!lock.TryAcquireExclusive(databaseFile, &lockError) && options.StopServices) {
        result.StoppedServices = options.StopServices();
    }
    const auto finish = [&](TCompactionOutcome outcome) {
        lock.Release();
        result.Outcome = outcome;
        if (options.StartServices && !result.StoppedServices.isEmpty()) {
            options.StartServices(result.StoppedServices);
        }
        return result;
    };
    progress(QStringLiteral("Compacting/repairing the database, Please wait..."));
    if (!lock.Held() && !lock.TryAcquireExclusive(databaseFile, &lockError)) {
        result.Detail = lockError;
        return finish(TCompactionOutcome::InUse);
    }

    // From here on no program has the database open.
    const QString work = CompactionWorkFileOf(databaseFile);
    if (!BuildCheckedCopy(source, work, &result.Detail)) {
        return finish(TCompactionOutcome::Failed);
    }
    if (QFileInfo::exists(databaseFile)) {
        progress(QStringLiteral("Backing-up the database, Please wait..."));
        result.BackupCopy = KeepOldFile(databaseFile);
        if (result.BackupCopy.isEmpty()) {
            QFile::remove(work);
            result.Detail = QStringLiteral("Cannot keep a copy beside %1").arg(databaseFile);
            return finish(TCompactionOutcome::BackupFailed);
        }
        // The kept copy may be a link to the old file, which leaves the database's
        // place below; an older file may still carry wider permissions.
        QFile::setPermissions(result.BackupCopy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A journal left by the old file would be replayed into the new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (!RemoveIfPresent(databaseFile + QLatin1String(suffix))) {
            QFile::remove(work);
            result.Detail = QStringLiteral("Cannot remove %1").arg(databaseFile + QLatin1String(suffix));
            return finish(TCompactionOutcome::Failed);
        }
    }
    QString error;
    if (!qorv::platform::MoveFileIntoPlace(work, databaseFile, &error, qorv::platform::kPrivateFileMode)) {
        QFile::remove(work);
        result.Detail = error;
        return finish(TCompactionOutcome::Failed);
    }
    return finish(TCompactionOutcome::Done);
}
