#pragma once

#include <QByteArray>
#include <QString>

// The lines the web server sends to the data collector's logger port. Values lose
// carriage returns, line feeds and zero bytes, so that no value can end a line early
// and smuggle a line of its own to the collector.

// A value made fit for one line.
QString LineValue(const QString& value);
// The browser terminal's request for a logger's next call (command 2).
QByteArray TerminalLine(const QString& serialNumber, const QString& user, const QString& password);
// A logger's byte stream through the web server (command 3).
QByteArray ByteStreamLine(const QString& serialNumber, const QString& user, const QString& password);
// The line as the status log shows it: every PSW value hidden.
QString HidePasswords(const QString& line);
