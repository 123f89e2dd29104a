#pragma once

#include <QByteArray>
#include <QString>

// Input that can never be imported (a broken mail, an SMS that cannot be read) is kept in
// the rejected folder beside the import folder, where the disk thread also keeps the files
// it could not read, before it is removed from its source: nothing vanishes without a
// trace.

// Writes the content into the rejected folder of `importDirectory` under `fileName` (or
// a numbered name when that is taken) and appends "Input not imported: <what>: <why>;
// kept as <path>" to the log file. Returns that line; empty when the content could not
// be kept (then `error` says why, and the input must stay at its source).
QString KeepRejectedInput(const QString& importDirectory, const QString& fileName, const QByteArray& content,
                          const QString& what, const QString& why, QString* error);
