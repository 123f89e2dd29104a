#pragma once

#include <QString>
#include <string>

// Every text from the database or the request that goes into a page passes one of these,
// chosen by where it lands, so that no name or value can add markup or script.

// Text and attribute values of HTML: & < > " ' become entities.
QString HtmlEscape(const QString& text);
// XML text and attributes: as HTML, with &apos; for the apostrophe.
QString XmlEscape(const QString& text);
// The inside of a JavaScript string literal in either quote style, also safe inside a
// script element: quotes, backslash, line breaks and < > & become escapes.
QString JsEscape(const QString& text);
// A value for an HTTP header line: empty when it holds a line break or another control
// character, so that a stored text cannot add header lines.
std::string SafeHeaderValue(const QString& value);
