#include "reportengine/stylesheet/report_xml_input.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "reportengine/stylesheet/xml_sandbox.h"

namespace {

constexpr char kOpen[] = "<![CDATA[";
constexpr int kOpenLength = sizeof kOpen - 1;
constexpr qint64 kChunk = 64 * 1024;

// The document as the parser is fed it: every CDATA section emptied, its place in the
// device noted. A report's texts are escaped, so "<![CDATA[" and "]]>" only ever occur
// as the section markup itself.
class TSectionLifter {
public:
    explicit TSectionLifter(QIODevice& device) : device_(device), offset_(device.pos()) {}

    struct TSection {
        qint64 start;
        qint64 length;
    };
    const std::vector<TSection>& Sections() const { return sections_; }
    bool Failed() const { return failed_; }

    // libxml2's read callback: nothing may be thrown through it.
    static int Read(void* lifter, char* out, int length) noexcept {
        try {
            return static_cast<TSectionLifter*>(lifter)->Read(out, length);
        } catch (...) {
            static_cast<TSectionLifter*>(lifter)->failed_ = true;
            return -1;
        }
    }

private:
    int Read(char* out, int length) {
        int written = 0;
        while (written < length) {
            if (pending_ > 0) {
                // The closing "]]>" of a lifted section, held back until the section ended.
                const int n = std::min(pending_, length - written);
                std::memcpy(out + written, "]]>" + (3 - pending_), n);
                pending_ -= n;
                written += n;
                continue;
            }
            if (position_ == chunk_.size() && !Refill()) {
                break;
            }
            const char c = chunk_[position_++];
            const qint64 at = offset_ + position_ - 1;
            if (!inside_) {
                out[written++] = c;
                matched_ = c == kOpen[matched_] ? matched_ + 1 : (c == kOpen[0] ? 1 : 0);
                if (matched_ == kOpenLength) {
                    inside_ = true;
                    matched_ = 0;
                    sections_.push_back({at + 1, 0});
                }
            } else if (c == ']') {
                matched_ = std::min(matched_ + 1, 2);
            } else if (c == '>' && matched_ == 2) {
                sections_.back().length = at - 2 - sections_.back().start;
                inside_ = false;
                matched_ = 0;
                pending_ = 3;
            } else {
                matched_ = 0;
            }
        }
        return failed_ ? -1 : written;
    }

    bool Refill() {
        offset_ += chunk_.size();
        chunk_.resize(kChunk);
        const qint64 n = device_.read(chunk_.data(), kChunk);
        failed_ = n < 0;
        chunk_.resize(std::max<qint64>(n, 0));
        position_ = 0;
        return n > 0;
    }

    QIODevice& device_;
    QByteArray chunk_;
    qsizetype position_ = 0;
    qint64 offset_;  // of chunk_[0] in the device
    bool inside_ = false;
    int matched_ = 0;  // of "<![CDATA[" outside a section, of "]]" inside
    int pending_ = 0;
    bool failed_ = false;
    std::vector<TSection> sections_;
};

// The section's text with its line ends as the parser makes them (CR LF and CR alone
// become LF), in a block of its own size. Null when the text holds more than printable
// ASCII, tab and line ends: anything else gets the parser's own checks.
xmlChar* ReadSection(QIODevice& device, const TSectionLifter::TSection& section) {
    if (!device.seek(section.start)) {
        return nullptr;
    }
    auto* text = static_cast<xmlChar*>(xmlMalloc(section.length + 1));
    if (!text) {
        return nullptr;
    }
    qint64 length = 0;
    qint64 left = section.length;
    bool afterCr = false;
    while (left > 0) {
        // Read into the free end of the block, then compact in place.
        char* chunk = reinterpret_cast<char*>(text) + section.length - left;
        const qint64 n = device.read(chunk, std::min(left, kChunk));
        if (n <= 0) {
            xmlFree(text);
            return nullptr;
        }
        for (qint64 i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(chunk[i]);
            if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
                xmlFree(text);
                return nullptr;
            }
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            text[length++] = afterCr ? '\n' : c;
        }
        left -= n;
    }
    text[length] = 0;
    if (length < section.length) {
        if (auto* smaller = static_cast<xmlChar*>(xmlRealloc(text, length + 1))) {
            text = smaller;
        }
    }
    return text;
}

// The CDATA nodes in document order.
void CollectSections(xmlNodePtr node, std::vector<xmlNodePtr>& found) {
    for (; node; node = node->next) {
        if (node->type == XML_CDATA_SECTION_NODE) {
            found.push_back(node);
        } else if (node->type == XML_ELEMENT_NODE) {
            CollectSections(node->children, found);
        }
    }
}

// Reads each lifted text into its node.
bool FillSections(xmlDocPtr doc, QIODevice& device, const std::vector<TSectionLifter::TSection>& sections) {
    return PutSectionTexts(doc, sections.size(), [&](std::size_t index, xmlChar*& text) {
        text = sections[index].length == 0 ? nullptr : ReadSection(device, sections[index]);
        return sections[index].length == 0 || text != nullptr;
    });
}

}  // namespace

bool PutSectionTexts(_xmlDoc* doc, std::size_t count, const std::function<bool(std::size_t, xmlChar*&)>& textOf) {
    std::vector<xmlNodePtr> nodes;
    CollectSections(doc->children, nodes);
    if (nodes.size() != count) {
        return false;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        xmlNodePtr node = nodes[i];
        if (node->content && xmlStrlen(node->content) != 0) {
            return false;
        }
        xmlChar* text = nullptr;
        if (!textOf(i, text)) {
            return false;
        }
        if (!text) {
            continue;
        }
        if (node->content && !(doc->dict && xmlDictOwns(doc->dict, node->content))) {
            xmlFree(node->content);
        }
        node->content = text;
    }
    return true;
}

namespace {

// The document read as it is.
xmlDocPtr ParseWhole(QIODevice& device, int options) {
    const auto read = [](void* from, char* buffer, int length) noexcept -> int {
        try {
            return static_cast<int>(static_cast<QIODevice*>(from)->read(buffer, length));
        } catch (...) {
            return -1;  // called from libxml2: nothing may be thrown through it
        }
    };
    return xmlReadIO(read, nullptr, &device, "report.xml", nullptr, options);
}

}  // namespace

int ReportXmlParseOptions() {
    return XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING;
}

_xmlDoc* ParseReportXml(QIODevice& device, int options) {
    if (device.isSequential()) {
        return ParseWhole(device, options);
    }
    const qint64 start = device.pos();
    xmlDocPtr doc = nullptr;
    {
        TSectionLifter lifter(device);
        doc = xmlReadIO(TSectionLifter::Read, nullptr, &lifter, "report.xml", nullptr, options);
        if (doc && (lifter.Failed() || !FillSections(doc, device, lifter.Sections()))) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
    }
    if (doc) {
        return doc;
    }
    // A document that is none of ours, or a failure: the parser reads it as it is, and
    // its errors then name the places in the whole text.
    TakeXmlErrors();
    return device.seek(start) ? ParseWhole(device, options) : nullptr;
}
