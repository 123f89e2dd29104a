#pragma once

class QIODevice;
struct _xmlDoc;

// Parses a report XML document (as WriteReportXml writes it) from a device open for
// reading at the document's start. The tree is the one libxml2 builds from the
// same text, but the text of each CDATA section (a dataset's CSV, most of a large
// report) goes straight from the device into its node, in a block of its own size:
// libxml2 alone would collect it in a buffer that doubles as it grows and then copy it.
// A sequential device, or a document whose sections hold more than ASCII text, is
// parsed as it is.
// Null when the document does not parse, with the reasons left for TakeXmlErrors.
_xmlDoc* ParseReportXml(QIODevice& device, int options);
