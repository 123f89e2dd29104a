#pragma once

#include <QByteArray>
#include <QString>
#include <httplib.h>

class TIdVardelContext;

// The browser terminal, "terminal.xml?locid=N&data=HEX": links the session to the
// collector for the logger of location N (configure right needed), sends the typed
// bytes and answers with what the collector sent, both as hexadecimal pairs.
void ServeTerminal(TIdVardelContext& context, int locationId, const httplib::Request& request,
                   httplib::Response& reply);

// Hexadecimal pairs from the start of the text into bytes; an odd last character is
// ignored, and a text shorter than two characters gives nothing.
QByteArray DecodeHexPairs(const QString& text);
