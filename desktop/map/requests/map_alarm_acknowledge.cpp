/*
 * The acknowledgement goes to the database first, and the number it returns decides whether the
 * messenger is called at all. A solve or an action message then carries that number. Failures with
 * a text end in the window's status, while a number of zero ends quietly.
 */
#include "desktop/map/requests/map_alarm_acknowledge.h"

#include <cstdlib>

#include "datastore/sql/connection.h"
#include "datastore/values/tag_limits.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "messenger/qorvmsgr.h"

bool AcknowledgeMapAlarm(TVardelMainForm& form, int tagId, int code) {
    TVardelDatabase* database = form.database.get();
    // The sign plays no part here: -50 and 50 both give a solve message, while 35 gives an action
    // message.
    const bool solve = std::abs(code) >= 48;
    // Cleared so that the test after the call cannot pick up an error left by an earlier
    // statement.
    database->LastError.clear();
    const int number = AcknowledgeAlarm(database, tagId, std::abs(code));
    if (number < 0 && !database->LastError.isEmpty()) {
        form.ShowStatus(database->LastError);
        return false;
    }
    if (number <= 0) {
        return false;  // no raised alarm: nothing to tell
    }
    const int result = solve ? _SendMessengerSolveMessage(form.messengerHandle, "", number)
                             : _SendMessengerActionMessage(form.messengerHandle, "", number);
    if (result != MESSENGER_OK) {
        form.ShowStatus(QStringLiteral("Alarm %1 of tag %2 was acknowledged, but the messenger was not told "
                                       "(%3 message, result %4).")
                            .arg(number)
                            .arg(tagId)
                            .arg(solve ? QStringLiteral("solve") : QStringLiteral("action"))
                            .arg(result));
        return false;
    }
    return true;
}
