/*
 * Sorts a mail by its subject, and by the attachment flag once no marker matched, and cuts the
 * station or unit out of it; the first test that fits wins.
 */
#include "collector/transports/mail/mail_subjects.h"

TMailSubject ClassifyMailSubject(const QString& subject, bool hasDataAttachment) {
    const int parenthesis = subject.indexOf(QLatin1Char('('));
    if (parenthesis >= 0 && subject.left(parenthesis + 1).toUpper().contains(QLatin1String("ZELVO-045"))) {
        QString station = subject.mid(parenthesis + 1);
        station.chop(1);  // the closing parenthesis
        station = station.trimmed();
        // An empty station, as in "Zelvo-045 ()", does not end here but falls through to the tests
        // below.
        if (!station.isEmpty()) {
            return {TMailKind::BodyRecords, station};
        }
    }
    static const QString sbdMarker = QStringLiteral("SBD Msg From Unit:");
    const int sbd = subject.indexOf(sbdMarker);
    if (sbd >= 0) {
        return {TMailKind::SbdMessage, subject.mid(sbd + sbdMarker.size()).trimmed()};
    }
    const QString trimmed = subject.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    if (hasDataAttachment) {
        return {TMailKind::DataAttachment, QString()};
    }
    return {TMailKind::ModelMail, trimmed};
}
