#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "datastore/common/date_time.h"

// One leaf of a MIME message, as the e-mail collector looks at it: a text part with its
// lines, or an attachment with its file name and decoded content.
struct TMailPart {
    bool IsAttachment = false;
    QString FileName;    // attachments only; empty when the part names none
    QStringList Lines;   // text parts: the text in UTF-8, split into lines
    QString Text;        // text parts: the whole text
    QByteArray Content;  // attachments: the decoded bytes
};

// A received e-mail, decoded: encoded words in the subject, base64 and quoted-printable
// bodies, text in any character set turned into Unicode, nested multiparts flattened
// into their leaves in order.
struct TMailMessage {
    QString Subject;
    QString SenderAddress;  // the first address of From
    TDateTime Date = 0;     // the Date header in the collector's local time; 0 when none
    // Without parts (a single-part text message) its body, split into lines.
    QStringList BodyLines;
    std::vector<TMailPart> Parts;
};

// Parses a message as the server sent it (also headers alone, as a header-only
// retrieval gives them). Never fails: what cannot be read stays empty.
TMailMessage ParseMailMessage(const QByteArray& raw);

// Splits a text at line breaks (CR LF, LF or CR); a last line break ends the last line
// and adds no empty one.
QStringList SplitMailLines(const QString& text);
// The same for bytes: each line keeps its bytes unchanged.
QList<QByteArray> SplitMailLines(const QByteArray& bytes);
