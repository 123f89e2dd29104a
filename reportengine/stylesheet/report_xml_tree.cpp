/*
 * Feeds XML text to a libxml2 push parser as it is written to the device, then hands the finished
 * tree over once. The CSV texts travel apart from it, through sections_, and join the tree's empty
 * CDATA nodes only at the end. All writes therefore come first, then TakeDocument, which uses up
 * the parser.
 */
#include "reportengine/stylesheet/report_xml_tree.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <utility>

#include "reportengine/stylesheet/large_xml_blocks.h"
#include "reportengine/stylesheet/report_xml_input.h"
#include "reportengine/stylesheet/xml_sandbox.h"

TReportXmlTree::TReportXmlTree() {
    InitXmlSandbox();
    parser_ = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "report.xml");
    if (parser_) {
        xmlCtxtUseOptions(parser_, ReportXmlParseOptions());
    }
    open(QIODevice::WriteOnly);
}

TReportXmlTree::~TReportXmlTree() {
    if (parser_) {
        // xmlFreeParserCtxt leaves the document alone, so a tree nobody took is freed here first.
        if (parser_->myDoc) {
            xmlFreeDoc(parser_->myDoc);
        }
        xmlFreeParserCtxt(parser_);
    }
}

qint64 TReportXmlTree::writeData(const char* data, qint64 length) {
    if (!parser_) {
        setErrorString(QStringLiteral("Out of memory for the report XML's parser"));
        return -1;
    }
    // A document that stopped parsing is reported once it is complete.
    for (qint64 done = 0; done < length;) {
        // xmlParseChunk takes an int length, so a larger write is cut up: 2.5 MiB goes in as 1
        // MiB, 1 MiB and 0.5 MiB.
        const int piece = static_cast<int>(std::min<qint64>(length - done, 1 << 20));
        xmlParseChunk(parser_, data + done, piece, 0);
        done += piece;
    }
    return length;
}

_xmlDoc* TReportXmlTree::TakeDocument() {
    if (!parser_) {
        CollectXmlError(nullptr, "no parser for the report XML\n");
        return nullptr;
    }
    xmlParseChunk(parser_, nullptr, 0, 1);
    // Taking the tree out of the context makes this function its owner; wellFormed has to be read
    // before the context goes.
    xmlDocPtr doc = std::exchange(parser_->myDoc, nullptr);
    const bool wellFormed = parser_->wellFormed != 0;
    xmlFreeParserCtxt(parser_);
    parser_ = nullptr;
    if (doc && !wellFormed) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    const bool filled = doc && PutSectionTexts(doc, sections_.Count(), [this](std::size_t index, xmlChar*& text) {
        text = reinterpret_cast<xmlChar*>(sections_.Take(index));
        if (text && xmlFree != LargeXmlBlockFree) {
            // The tree frees with another allocator than the one the text came from.
            xmlChar* copy = xmlStrdup(text);
            LargeXmlBlockFree(text);
            text = copy;
            return copy != nullptr;
        }
        return true;
    });
    if (doc && !filled) {
        CollectXmlError(nullptr, "the report XML's CSV texts do not match its sections\n");
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}
