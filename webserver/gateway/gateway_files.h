#pragma once

#include <QByteArray>
#include <QString>

#include "webserver/gateway/logger_identity.h"

// The files the gateway exchanges with HTTP loggers under "datacollector" in the web
// root: configuration updates and firmware placed by an operator (served once, then
// deleted), the configurations loggers post, and TLR command files. Existing files are
// found without case and only inside their folder; names built from a logger's module
// and serial number are only used when IsPlainName holds for both.
class TGatewayFiles {
public:
    explicit TGatewayFiles(const QString& webDataFolder);

    // "update\<module>_<sn>.cfg" when present, else empty.
    QString UpdateFile(const TLoggerIdentity& logger) const;
    // "upgrade\<sn>" + the request path when present, else empty.
    QString FirmwareFile(const TLoggerIdentity& logger, const QString& requestPath) const;
    // "configs\<module>_<sn>.cfg" (present or not).
    QString ConfigFile(const TLoggerIdentity& logger) const;
    bool HasConfig(const TLoggerIdentity& logger) const;
    // "tlr\<module>_<sn>.tlr" (present or not).
    QString TlrFile(const TLoggerIdentity& logger) const;
    // The first "<comment>LoggerFWV*.bin" in "upgrade\<sn>" by name, empty when none.
    QString FirmwareOffer(const TLoggerIdentity& logger) const;

    // Writes under a temporary name and renames into place; makes the folder.
    static bool Save(const QString& path, const QByteArray& data);
    // The file's content, then the file is deleted; false when it cannot be read.
    static bool Take(const QString& path, QByteArray& content, qint64 maxBytes = -1);

private:
    QString Find(const QString& relative) const;

    QString root_;
};

// "<module>_<sn>.cfg"
QString ConfigFileName(const TLoggerIdentity& logger);
