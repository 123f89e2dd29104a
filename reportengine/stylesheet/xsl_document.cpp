#include "reportengine/stylesheet/xsl_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QIODevice>
#include <QRegularExpression>
#include <cstring>
#include <utility>

#include "reportengine/stylesheet/large_text.h"
#include "reportengine/stylesheet/large_xml_blocks.h"
#include "reportengine/stylesheet/report_xml_input.h"
#include "reportengine/stylesheet/report_xml_tree.h"
#include "reportengine/stylesheet/xml_budget.h"
#include "reportengine/stylesheet/xml_sandbox.h"

namespace {

constexpr int kStylesheetOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA | XML_PARSE_NONET | XML_PARSE_NOWARNING;

void ReserveResultText(QByteArray& text, qsizetype capacity) {
    text.reserve(capacity);
}
void ReserveResultText(TLargeText& text, qsizetype capacity) {
    text.Reserve(capacity);
}
void ClearResultText(QByteArray& text) {
    text.clear();
}
void ClearResultText(TLargeText& text) {
    text.Clear();
}
// A text of Qt's heap counts against the budget here; the large-block text is counted
// by its allocator.
bool AppendResultText(QByteArray& text, const char* bytes, int length, TXmlBudget& budget) {
    if (!budget.Charge(length)) {
        return false;
    }
    text.append(bytes, length);
    return true;
}
bool AppendResultText(TLargeText& text, const char* bytes, int length, TXmlBudget&) {
    return text.Append(bytes, length);
}

// The converter to the encoding the stylesheet's output asks for; null for UTF-8 (no
// conversion). The encoding an imported stylesheet declares counts too, as when
// writing to a file.
xmlCharEncodingHandlerPtr ResultEncoder(xsltStylesheetPtr style) {
    const xmlChar* encoding = nullptr;
    XSLT_GET_IMPORT_PTR(encoding, style, encoding)
    xmlCharEncodingHandlerPtr encoder =
        encoding ? xmlFindCharEncodingHandler(reinterpret_cast<const char*>(encoding)) : nullptr;
    if (encoder && xmlStrEqual(reinterpret_cast<const xmlChar*>(encoder->name),
                               reinterpret_cast<const xmlChar*>("UTF-8"))) {
        encoder = nullptr;
    }
    return encoder;
}

bool TakeWholeResultText(xmlDocPtr, xsltStylesheetPtr, QByteArray&) {
    return false;
}

// Takes the result's text over from the tree, without writing it out, where writing
// it would give the very bytes of the one text node it is: plain text (the text
// method writes text nodes as they are) in UTF-8, as a CSV report is. False, taking
// nothing, for any other result.
bool TakeWholeResultText(xmlDocPtr output, xsltStylesheetPtr style, TLargeText& result) {
    const xmlChar* method = nullptr;
    XSLT_GET_IMPORT_PTR(method, style, method)
    xmlNodePtr node = output->children;
    if (!method || !xmlStrEqual(method, reinterpret_cast<const xmlChar*>("text")) || !node || node->next ||
        node->type != XML_TEXT_NODE || !node->content) {
        return false;
    }
    // Only a block of its own, freed the way the text frees its blocks.
    if (node->content == reinterpret_cast<xmlChar*>(&node->properties) ||
        (output->dict && xmlDictOwns(output->dict, node->content)) || xmlFree != LargeXmlBlockFree) {
        return false;
    }
    if (xmlCharEncodingHandlerPtr encoder = ResultEncoder(style)) {
        xmlCharEncCloseFunc(encoder);
        return false;
    }
    char* text = reinterpret_cast<char*>(std::exchange(node->content, nullptr));
    result.Adopt(text, static_cast<qsizetype>(std::strlen(text)));
    return true;
}

// Serialises the result tree straight into `result`, without a second copy of the text.
template <class TText>
bool WriteResult(xmlDocPtr output, xsltStylesheetPtr style, TText& result, TXmlBudget& budget) {
    if (TakeWholeResultText(output, style, result)) {
        return true;
    }
    // Room for the text the tree holds up front: growing a large result step by step
    // would hold the old and the new block at once at every step.
    qsizetype textBytes = 0;
    for (xmlNodePtr node = output->children; node;) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
            textBytes += xmlStrlen(node->content);
        }
        if (node->children && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        while (node && !node->next && node->parent != reinterpret_cast<xmlNodePtr>(output)) {
            node = node->parent;
        }
        node = node ? node->next : nullptr;
    }
    if (textBytes + 4096 <= budget.Limits().MemoryBytes) {
        ReserveResultText(result, textBytes + 4096);
    }
    struct TTarget {
        TText& text;
        TXmlBudget& budget;
    } target{result, budget};
    // Called from libxml2: nothing may be thrown through it.
    const auto append = [](void* into, const char* bytes, int length) noexcept {
        auto* target = static_cast<TTarget*>(into);
        try {
            return AppendResultText(target->text, bytes, length, target->budget) ? length : -1;
        } catch (...) {
            return -1;
        }
    };
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(append, nullptr, &target, ResultEncoder(style));
    if (!buffer) {
        return false;
    }
    const int written = xsltSaveResultTo(buffer, output, style);
    return xmlOutputBufferClose(buffer) >= 0 && written >= 0;
}

QString QualifiedName(xmlNodePtr node) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->ns && node->ns->prefix) {
        name = QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + QLatin1Char(':') + name;
    }
    return name;
}

QHash<QString, QString> AttributesOf(xmlNodePtr node) {
    QHash<QString, QString> attributes;
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        QString name = QString::fromUtf8(reinterpret_cast<const char*>(attribute->name));
        if (attribute->ns && attribute->ns->prefix) {
            name = QString::fromUtf8(reinterpret_cast<const char*>(attribute->ns->prefix)) + QLatin1Char(':') + name;
        }
        attributes.insert(name, QString::fromUtf8(value ? reinterpret_cast<const char*>(value) : ""));
        xmlFree(value);
    }
    return attributes;
}

void CollectElements(xmlNodePtr node, const QString& name, QList<QHash<QString, QString>>& found) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (QualifiedName(node) == name) {
            found.append(AttributesOf(node));
        }
        CollectElements(node->children, name, found);
    }
}

}  // namespace

TXslDocument::TXslDocument() {
    InitXmlSandbox();
}

TXslDocument::~TXslDocument() {
    if (doc_) {
        xmlFreeDoc(doc_);
    }
}

bool TXslDocument::Load(const QByteArray& stylesheet) {
    if (doc_) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    error_.clear();
    errorLine_ = 0;
    errorReason_.clear();
    TakeXmlErrors();
    TakeXmlRefusals();
    TXmlBudget budget;
    doc_ = xmlReadMemory(stylesheet.constData(), static_cast<int>(stylesheet.size()), kStylesheetUrl, nullptr,
                         kStylesheetOptions);
    if (doc_ && (TakeXmlRefusals() > 0 || !budget.Within())) {
        // Named files and addresses are not read; a stylesheet that needs them is refused,
        // as is one beyond its budget.
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    if (!doc_) {
        error_ = budget.Exceeded() ? budget.ErrorText() : TakeXmlErrors();
        // The parser's first message: "<url>:<line>: parser error : <reason>".
        static const QRegularExpression first(QStringLiteral("^[^\\n]*?:(\\d+): [^\\n:]*error : ([^\\n]*)"));
        if (const QRegularExpressionMatch found = first.match(error_); found.hasMatch()) {
            errorLine_ = found.captured(1).toInt();
            errorReason_ = found.captured(2).trimmed();
        }
        if (error_.isEmpty()) {
            error_ = QStringLiteral("The stylesheet is no well-formed XML");
        }
        return false;
    }
    return true;
}

QList<QHash<QString, QString>> TXslDocument::ElementsByTagName(const QString& tagName) const {
    QList<QHash<QString, QString>> found;
    if (!doc_) {
        return found;
    }
    const qsizetype slash = tagName.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        CollectElements(xmlDocGetRootElement(doc_), tagName, found);
        return found;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc_);
    if (!root || QualifiedName(root) != tagName.left(slash)) {
        return found;
    }
    const QString childName = tagName.mid(slash + 1);
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && QualifiedName(child) == childName) {
            found.append(AttributesOf(child));
        }
    }
    return found;
}

bool TXslDocument::Transform(const QByteArray& xml, QByteArray& result, bool keepStylesheetEncoding) {
    QByteArray copy = xml;  // shares the data; nothing is copied
    return Transform(std::move(copy), result, keepStylesheetEncoding);
}

bool TXslDocument::Transform(QByteArray&& xml, QByteArray& result, bool keepStylesheetEncoding) {
    result.clear();
    if (!StartTransform()) {
        return false;
    }
    xmlDocPtr input =
        xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "report.xml", nullptr, ReportXmlParseOptions());
    // A report's XML, its parsed tree, the result tree and the result text can each be
    // large: each is let go as soon as the next step no longer needs it.
    xml = QByteArray();
    return TransformParsed(input, result, keepStylesheetEncoding);
}

bool TXslDocument::Transform(QIODevice& xml, QByteArray& result, bool keepStylesheetEncoding) {
    result.clear();
    if (!StartTransform()) {
        return false;
    }
    xmlDocPtr input = ParseReportXml(xml, ReportXmlParseOptions());
    return TransformParsed(input, result, keepStylesheetEncoding);
}

bool TXslDocument::Transform(TReportXmlTree& xml, QByteArray& result, bool keepStylesheetEncoding) {
    result.clear();
    if (!StartTransform()) {
        return false;
    }
    return TransformParsed(xml.TakeDocument(), result, keepStylesheetEncoding);
}

bool TXslDocument::Transform(TReportXmlTree& xml, TLargeText& result, bool keepStylesheetEncoding) {
    result.Clear();
    if (!StartTransform()) {
        return false;
    }
    return TransformParsed(xml.TakeDocument(), result, keepStylesheetEncoding);
}

bool TXslDocument::StartTransform() {
    error_.clear();
    if (!doc_) {
        error_ = QStringLiteral("No stylesheet is loaded");
        return false;
    }
    TakeXmlErrors();
    return true;
}

template <class TText>
bool TXslDocument::TransformParsed(_xmlDoc* input, TText& result, bool keepStylesheetEncoding) {
    if (!input) {
        error_ = QStringLiteral("The report XML does not parse: ") + TakeXmlErrors();
        return false;
    }
    // The report XML is our own; what the stylesheet makes of it is bounded from here on.
    TXmlBudget budget;
    // Compiling takes the document over; the loaded one stays for the next call.
    xsltStylesheetPtr style = xsltParseStylesheetDoc(xmlCopyDoc(doc_, 1));
    if (!style || style->errors > 0 || !budget.Within()) {
        error_ = budget.Exceeded() ? budget.ErrorText()
                                   : QStringLiteral("The stylesheet does not compile: ") + TakeXmlErrors();
        if (style) {
            xsltFreeStylesheet(style);
        }
        xmlFreeDoc(input);
        return false;
    }
    xsltTransformContextPtr context = xsltNewTransformContext(style, input);
    bool ok = context != nullptr;
    xmlDocPtr output = nullptr;
    if (ok) {
        xsltSetCtxtSecurityPrefs(xsltGetDefaultSecurityPrefs(), context);
        xsltSetTransformErrorFunc(context, nullptr, CollectXmlError);
        budget.Watch(context);
        output = xsltApplyStylesheetUser(style, input, nullptr, nullptr, nullptr, context);
        budget.Watch(nullptr);
        ok = output != nullptr && context->state == XSLT_STATE_OK && budget.Within();
    }
    // The result tree holds copies of what it took from the input (its strings live in
    // the shared, reference-counted dictionary), so the input can go before writing.
    if (context) {
        xsltFreeTransformContext(context);
    }
    xmlFreeDoc(input);
    if (ok && !keepStylesheetEncoding) {
        // Whatever the stylesheet asks for, the result is UTF-8 and declared so.
        xmlFree(const_cast<xmlChar*>(style->encoding));
        style->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    }
    if (ok) {
        ok = WriteResult(output, style, result, budget) && budget.Within();
    }
    if (!ok) {
        ClearResultText(result);
        const QString reasons = TakeXmlErrors();
        error_ = budget.Exceeded() ? budget.ErrorText() : QStringLiteral("The transformation failed: ") + reasons;
    }
    if (output) {
        xmlFreeDoc(output);
    }
    xsltFreeStylesheet(style);
    return ok;
}

QString GetXslMediaType(TVardelDatabase* connection, const TXslDocument& stylesheet) {
    (void)connection;
    const QList<QHash<QString, QString>> outputs = stylesheet.ElementsByTagName(QStringLiteral("xsl:stylesheet/xsl:output"));
    return outputs.isEmpty() ? QString() : outputs.first().value(QStringLiteral("media-type"));
}
