#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QIODevice;
class TLargeText;
class TReportXmlTree;
class TVardelDatabase;
struct _xmlDoc;

// A report stylesheet loaded from memory, and the transformation of a report XML
// document through it. Parsing and transforming run in the sandbox of xml_sandbox.h:
// the stylesheet cannot read or write files or reach the network; any such attempt
// fails the transformation. Loading, compiling, transforming and writing the result run
// within the stylesheet budget of xml_budget.h; beyond it they fail with ErrorText
// naming the setting.
//
//   TXslDocument stylesheet;
//   if (stylesheet.Load(LoadXslFromStream(db, reportFileBlob, parameters)) &&
//       stylesheet.Transform(reportXml, page)) { contentType = GetXslMediaType(db, stylesheet); }
//
// One object per thread at a time (each request or delivery loads its own).
class TXslDocument {
public:
    TXslDocument();
    ~TXslDocument();
    TXslDocument(const TXslDocument&) = delete;
    TXslDocument& operator=(const TXslDocument&) = delete;

    // Parses the stylesheet bytes (as XslToByteArray gives them). False when they are
    // not well-formed XML, with the reason in ErrorText.
    bool Load(const QByteArray& stylesheet);
    bool Loaded() const { return doc_ != nullptr; }
    const QString& ErrorText() const { return error_; }
    // The line of the stylesheet where Load met the first fault (from 1); 0 when it
    // loaded or the fault has no line.
    int ErrorLine() const { return errorLine_; }
    // The parser's own words for that fault, without place or excerpt.
    const QString& ErrorReason() const { return errorReason_; }

    // The attributes of every element whose qualified name is `tagName` ("img",
    // "xsl:output"), in document order. A path "a/b" names the elements b that are
    // children of the root element a.
    QList<QHash<QString, QString>> ElementsByTagName(const QString& tagName) const;

    // Transforms the report XML. The result is UTF-8 whatever encoding the stylesheet
    // asks for, and says so where its method writes a charset (the XML declaration,
    // the HTML meta element). False, with the reason in ErrorText, when the document
    // does not parse, the stylesheet does not compile, or the transformation fails or
    // tried something the sandbox forbids. With `keepStylesheetEncoding` the result is
    // written in the encoding the stylesheet's xsl:output asks for instead (UTF-8 when
    // it names none): for reports handed to peers that expect that encoding.
    bool Transform(const QByteArray& xml, QByteArray& result, bool keepStylesheetEncoding = false);
    // The same, letting go of the report XML as soon as it is parsed (large reports).
    bool Transform(QByteArray&& xml, QByteArray& result, bool keepStylesheetEncoding = false);
    // The same, reading the report XML from the device (open for reading, at the
    // document's start), so its text is never in memory whole.
    bool Transform(QIODevice& xml, QByteArray& result, bool keepStylesheetEncoding = false);
    // The same from the document's tree as WriteReportXml built it (taken from `xml`).
    bool Transform(TReportXmlTree& xml, QByteArray& result, bool keepStylesheetEncoding = false);
    // The same into a text kept out of the way of the C library's heap (large results).
    bool Transform(TReportXmlTree& xml, TLargeText& result, bool keepStylesheetEncoding = false);

private:
    bool StartTransform();
    // Transforms the parsed report (null when it did not parse) and frees it.
    template <class TText>
    bool TransformParsed(_xmlDoc* input, TText& result, bool keepStylesheetEncoding);

    _xmlDoc* doc_ = nullptr;
    QString error_;
    int errorLine_ = 0;
    QString errorReason_;
};

// The media type declared by xsl:stylesheet/xsl:output ("text/html"); empty when there
// is none or the stylesheet is not loaded. The connection is not used.
QString GetXslMediaType(TVardelDatabase* connection, const TXslDocument& stylesheet);
