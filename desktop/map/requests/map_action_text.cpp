/*
 * Splits the text of a page request into fields and reads them as whole numbers, decimals or
 * times. Numbers are read in the C locale, so the user's regional settings do not matter. Bad
 * input ends differently by type: whole numbers take the fallback, decimals throw and times return
 * false.
 */
#include "desktop/map/requests/map_action_text.h"

#include <QLocale>
#include <stdexcept>

#include "datastore/common/number_input.h"
#include "datastore/common/period.h"
#include "datastore/common/string_list.h"
#include "datastore/common/utilities.h"

TMapAction ParseMapAction(const QString& text) {
    TMapAction action;
    TStringList fields;
    SplitDelimitedText(text, QStringLiteral(";"), QStringLiteral("\""), fields);
    action.fields = fields.Items();
    // Fields count from 1: "2;17" gives code 2 and id 17.
    if (action.FieldCount() >= 2) {
        action.code = MapActionInt(action.Field(1), 0);
        action.id = MapActionInt(action.Field(2), 0);
    }
    return action;
}

int MapActionInt(const QString& field, int fallback) {
    bool ok = false;
    const int value = QLocale::c().toInt(field.trimmed(), &ok);
    return ok ? value : fallback;
}

double MapActionNumber(const QString& field) {
    double value = 0;
    if (!ReadFiniteNumber(field, QLocale::c(), &value)) {
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid floating point value").arg(field.left(40)).toStdString());
    }
    return value;
}

bool ParseMapActionTime(const QString& field, TDateTime& time) {
    DateTimeStr2Double reader;
    // Minutes are "nn" because "mm" is the month.
    reader.SetFormat(QStringLiteral("yyyymmddhhnnss"));
    return reader.Parse(field, time);
}
