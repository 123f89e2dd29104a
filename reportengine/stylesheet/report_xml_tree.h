#pragma once

#include <QIODevice>

#include "reportengine/xml/csv_spool.h"

struct _xmlDoc;
struct _xmlParserCtxt;

// The report XML document built as libxml2's tree while WriteReportXml writes it: the
// text goes into the parser piece by piece as it is written, and each dataset's CSV
// text, handed over in a block of its own, becomes its CDATA node's text as it stands.
// The tree is the one the parser builds from the whole text, without that text, a
// temporary file or a second reading. For a report that nothing else needs as a file.
//
//   TReportXmlTree tree;
//   if (WriteReportXml(db, tree, ..., &tree.Sections())) stylesheet.Transform(tree, page);
class TReportXmlTree : public QIODevice {
public:
    TReportXmlTree();
    ~TReportXmlTree() override;

    TCsvSections& Sections() { return sections_; }
    // The tree once the whole document is written (the caller frees it with
    // xmlFreeDoc); null when it does not parse, with the reasons left for TakeXmlErrors.
    _xmlDoc* TakeDocument();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    _xmlParserCtxt* parser_ = nullptr;
    TCsvSections sections_;
};
