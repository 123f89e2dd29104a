#pragma once

#include <QString>
#include <functional>

// The backup form's modes.
enum TBackupMode {
    bmBackup = 0,
    bmRestore = 1,
    bmImport = 2,
    bmCleanUp = 3,
    bmBackupAndCompact = 4,
};

// How to reach a database: connection string, user name and plain password.
struct TDatabaseLogin {
    QString ConnectionString;
    QString User;
    QString Password;
};

// The connection string of a backup file (an SQLite file); a name holding ";" is quoted.
QString BackupFileConnectionString(const QString& file);

struct TBackupRunSettings {
    int Mode = bmBackup;
    // The database the desktop program works on.
    TDatabaseLogin Current;
    // The chosen backup file.
    QString FileName;
    // The clean-up after the run: asked for, the count and the period (index 0 years,
    // 1 months, 2 weeks; -1 none chosen).
    bool CleanUp = false;
    int CleanupCount = 1;
    int CleanupPeriodIndex = 0;
};

// What the progress page shows after a step.
struct TBackupProgress {
    int TableNumber = 0;
    int TableCount = 0;
    QString TableName;
    int Position = 0;
    int Maximum = 100;
    QString RecordText;
    QString StartText;
    QString EndText;
};

struct TBackupRunCallbacks {
    // After each step, and before each day of the clean-up.
    std::function<void(const TBackupProgress&)> Progress;
    // The clean-up question (Yes/No); no answer means No.
    std::function<bool(const QString& question)> ConfirmCleanup;
    // Backup and compact: the compaction after the copy of the file; true on success.
    std::function<bool()> CompactDatabase;
};
