#pragma once

#include <cstddef>
#include <functional>

class QIODevice;
struct _xmlDoc;

// How a report XML document is parsed: it is our own, and its CSV text can exceed
// libxml2's default limit on one text node.
int ReportXmlParseOptions();

// Parses a report XML document (as WriteReportXml writes it) from a device open for
// reading at the document's start. The tree is the one libxml2 builds from the
// same text, but the text of each CDATA section (a dataset's CSV, most of a large
// report) goes straight from the device into its node, in a block of its own size:
// libxml2 alone would collect it in a buffer that doubles as it grows and then copy it.
// A sequential device, or a document whose sections hold more than ASCII text, is
// parsed as it is.
// Null when the document does not parse, with the reasons left for TakeXmlErrors.
_xmlDoc* ParseReportXml(QIODevice& device, int options);

// Gives each CDATA node of a document whose sections were parsed empty its text, in
// document order: `textOf(i, text)` sets the i-th one's text (an xmlMalloc block the
// node takes over; null leaves the node empty) or fails. False when the document
// holds another number of sections, one is not empty, or `textOf` fails.
bool PutSectionTexts(_xmlDoc* doc, std::size_t count,
                     const std::function<bool(std::size_t, unsigned char*&)>& textOf);
