#pragma once

#include <QString>

// What a mail holds, told by its subject (tested in this order).
enum class TMailKind {
    None,            // empty subject: read, not handled
    BodyRecords,     // "Zelvo-045 (station)": the body holds a names, a units and data lines
    SbdMessage,      // "SBD Msg From Unit: unit": an Iridium SBD payload
    DataAttachment,  // an attachment named like an import file of a known module
    ModelMail,       // any other subject: the body is a text log of the subject's station
};

struct TMailSubject {
    TMailKind Kind = TMailKind::None;
    QString Identifier;  // station (body records, model mail) or unit (SBD); empty otherwise
};

// `hasDataAttachment`: whether the message carries an attachment named like an import
// file of one of the collector's modules (see HasDataAttachment).
TMailSubject ClassifyMailSubject(const QString& subject, bool hasDataAttachment);
