/*
 * Parses a raw e-mail with GMime and copies what is needed into Qt types, so the result does not
 * depend on GMime objects. ParseMailMessage reads the headers, then looks at the body: a multipart
 * is walked recursively and its leaves are listed in order, while a single part is converted
 * directly. LeafOf decides for both whether a part is text or an attachment. The line splitter
 * serves text parts here and is also offered to callers, for text and for bytes.
 */
#include "collector/transports/mail/mail_message.h"

#include <QDateTime>
#include <mutex>

// GLib's headers name a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// GMime must be initialized before its first use; call_once also covers parsers starting on
// several threads together.
void InitializeMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Frees a GLib object when it leaves the scope.
struct TUnref {
    gpointer object;
    ~TUnref() {
        if (object) {
            g_object_unref(object);
        }
    }
};

// GMime returns null for a header or name that is absent, which becomes an empty string here.
QString TextOf(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Writing the wrapper to a stream undoes the transfer encoding, such as base64. The byte array
// belongs to the memory stream, so it is copied before that stream is released.
QByteArray DecodedContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) {
        return {};
    }
    GMimeStream* memory = g_mime_stream_mem_new();
    TUnref release{memory};
    if (g_mime_data_wrapper_write_to_stream(wrapper, memory) < 0) {
        return {};
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    return bytes ? QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len))
                 : QByteArray();
}

TMailPart LeafOf(GMimeObject* object) {
    TMailPart leaf;
    if (GMIME_IS_MESSAGE_PART(object)) {
        // A forwarded message travels as one attachment, in its own text form.
        leaf.IsAttachment = true;
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) {
            char* text = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
            leaf.Content = QByteArray(text);
            g_free(text);
        }
        return leaf;
    }
    // An object of another kind gives an empty leaf that is not marked as an attachment.
    if (!GMIME_IS_PART(object)) {
        return leaf;
    }
    GMimePart* part = GMIME_PART(object);
    leaf.FileName = TextOf(g_mime_part_get_filename(part));
    // A part counts as text only if it is a text part, has no file name and is not declared an
    // attachment; a text file sent with a name is therefore an attachment. The first test also
    // makes the cast to a text part below valid.
    leaf.IsAttachment =
        !GMIME_IS_TEXT_PART(object) || !leaf.FileName.isEmpty() || g_mime_part_is_attachment(part);
    if (leaf.IsAttachment) {
        leaf.Content = DecodedContent(part);
    } else {
        // Decoded from its transfer encoding and converted from its character set.
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        leaf.Text = TextOf(text);
        g_free(text);
        leaf.Lines = SplitMailLines(leaf.Text);
    }
    return leaf;
}

void CollectLeaves(GMimeObject* object, std::vector<TMailPart>& parts, int depth) {
    // Only leaves are stored. The body starts at depth 0, so a multipart at depth 33 is dropped
    // with all it contains, while its siblings are still collected.
    if (GMIME_IS_MULTIPART(object)) {
        // The parser bounds the nesting too; this keeps the walk's own stack small.
        if (depth > 32) {
            return;
        }
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            CollectLeaves(g_mime_multipart_get_part(multipart, i), parts, depth + 1);
        }
        return;
    }
    parts.push_back(LeafOf(object));
}

QString FirstSenderAddress(GMimeMessage* message) {
    InternetAddressList* from = g_mime_message_get_from(message);
    if (!from) {
        return {};
    }
    const int count = internet_address_list_length(from);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(from, i);
        // From may also hold address groups, which have no address of their own; they are passed
        // over until a mailbox is found.
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            return TextOf(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
        }
    }
    return {};
}

TDateTime LocalDateOf(GMimeMessage* message) {
    GDateTime* date = g_mime_message_get_date(message);
    if (!date) {
        return 0;
    }
    // Going through Unix seconds takes the header's zone into account: 12:00 +0200 is 10:00 UTC,
    // which is then shown in local time.
    return FromQDateTime(QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date)).toLocalTime());
}

}  // namespace

TMailMessage ParseMailMessage(const QByteArray& raw) {
    InitializeMime();
    TMailMessage result;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size()));
    TUnref releaseStream{stream};
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    TUnref releaseParser{parser};
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    // Released in reverse order: message, parser, stream. The guard accepts null, so it can stand
    // before the check.
    TUnref releaseMessage{message};
    if (!message) {
        return result;
    }
    result.Subject = TextOf(g_mime_message_get_subject(message));
    result.SenderAddress = FirstSenderAddress(message);
    result.Date = LocalDateOf(message);
    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (!body) {
        return result;
    }
    // Even a multipart with a single text leaf fills Parts and leaves BodyLines empty, so callers
    // have to look at both.
    if (GMIME_IS_MULTIPART(body)) {
        CollectLeaves(body, result.Parts, 0);
        return result;
    }
    TMailPart single = LeafOf(body);
    if (single.IsAttachment) {
        result.Parts.push_back(std::move(single));
    } else {
        result.BodyLines = std::move(single.Lines);
    }
    return result;
}

namespace {

// Lines of a text or of bytes: at CR LF, LF or CR.
template <typename Text>
QList<Text> SplitLinesOf(const Text& text) {
    QList<Text> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF is one break: in "a\r\nb" the CR at 1 ends "a", the LF at 2 is skipped, and
            // the next line starts at 3. Two LFs in a row do give an empty line.
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Adds the rest after the last break, if there is one; "a\n" gives one line and an empty text
    // gives none.
    if (start < size) {
        lines.append(text.mid(start));
    }
    return lines;
}

}  // namespace

QStringList SplitMailLines(const QString& text) {
    return SplitLinesOf(text);
}

QList<QByteArray> SplitMailLines(const QByteArray& bytes) {
    return SplitLinesOf(bytes);
}
