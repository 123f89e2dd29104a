/*
 * Fills a definition's tag and location parameters from what the user picks in dialogs. The
 * parameters are sorted by name and type first; the counts decide which picker opens, and the
 * picker may also change the location. The location parameter is written last, because it depends
 * on the location left by that step.
 */
#include "desktop/chartsreports/archives/parameter_linking.h"

#include "datastore/common/report_parameter.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_error.h"
#include "desktop/chartsreports/dialogs/report_tag_selector_dlg.h"
#include "desktop/mainwindow/shell/user_prompt.h"
#include "desktop/tagconfig/pickers/location_selector_dlg.h"
#include "desktop/tagconfig/pickers/tag_selector_dlg.h"

// The id is an integer of ours, never outside text.
QString LinkedLocationCode(QWidget* owner, TVardelDatabase* connection, int locationId) {
    // Declared outside the try block so that the query is released after a failure as well as
    // after success.
    TADOQuery* rows = nullptr;
    QString code;
    try {
        rows = NewQuery(connection, true);
        rows->SetSQL(QStringLiteral("SELECT LOCCODE FROM LOCATIONS WHERE LocID=%1").arg(locationId));
        rows->Open();
        if (!rows->Eof()) {
            code = rows->FieldByName(QStringLiteral("LOCCODE"))->AsString();
        }
    } catch (const EDatabaseError& error) {
        Prompt().ShowMessage(owner, error.Message());
        // Keeps the promise that a failed look-up gives an empty code.
        code.clear();
    }
    FreeQuery(connection, rows);
    return code;
}

bool IsTagParameter(const TReportParameter& parameter) {
    return parameter.Name.toUpper().contains(QLatin1String("TAG")) && parameter.Type != TReportParameter::ptFloat;
}

bool IsNumberedTagParameter(const TReportParameter& parameter) {
    const QString name = parameter.Name.toUpper();
    if (!IsTagParameter(parameter) || !name.startsWith(QLatin1String("TAGCODE"))) {
        return false;
    }
    bool ok = false;
    // Seven is the length of TAGCODE, and at most three characters after it are read. TAGCODE12
    // gives 12; TAGCODE alone and TAGCODE1A fail the conversion, and TAGCODE0 fails the test for a
    // number above 0.
    const int number = name.mid(7, 3).toInt(&ok);
    return ok && number > 0;
}

bool IsLocationParameter(const TReportParameter& parameter) {
    const QString name = parameter.Name.toUpper();
    return name == QLatin1String("LOCATIONID") || name == QLatin1String("LOCATIONCODE") ||
           name == QLatin1String("LOCID") || name == QLatin1String("LOCCODE");
}

void TParameterLinker::LinkParametersToTags(bool numbered) const {
    int tagCount = 0;
    int numberedCount = 0;
    bool hasLocation = false;
    for (const TReportParameter* parameter : *parameters) {
        if (IsTagParameter(*parameter)) {
            ++tagCount;
            // Stays 0 outside numbered mode, so that mode leads to the general selector below.
            numberedCount += numbered && IsNumberedTagParameter(*parameter) ? 1 : 0;
        } else if (IsLocationParameter(*parameter)) {
            hasLocation = true;
        }
    }
    // The location is locked when no parameter could take a new one, or when a non-administrator
    // works in the chart editor.
    const bool fixedLocation = !hasLocation || (chartEditor && notAdministrator);
    // A local copy, because the pickers write through the pointer and the linker's own locationId
    // must remain for the comparison further down.
    int location = locationId;
    if (tagCount > 0) {
        // One tag parameter without a number sends the whole set to the general selector: with
        // three tag parameters, two of them numbered, 2 < 3 holds.
        if (numberedCount < tagCount) {
            TReportTagSelectorDlg selector(owner, connection, &location, QString(), locationTree, parameters,
                                           fixedLocation);
            selector.setWindowTitle(QStringLiteral("Link report parameters to tags"));
            DialogRunner().Exec(selector);
        } else {
            TTagSelection selection(numberedCount);
            int tagId = 0;
            TTagSelectorDlg picker(owner, connection, &location, &tagId, QString(), locationTree, &selection,
                                   fixedLocation, false);
            picker.setWindowTitle(QStringLiteral("Select the tag(s) to be included in the report"));
            if (DialogRunner().Exec(picker) == QDialog::Accepted) {
                int next = 0;
                for (TReportParameter* parameter : *parameters) {
                    // Tags are handed out in list order, not by the number in the name: if
                    // TAGCODE2 stands before TAGCODE1, it takes the first selected tag.
                    if (next < selection.size() && parameter->Name.toUpper().startsWith(QLatin1String("TAGCODE"))) {
                        parameter->Value = selection[next++].tagCode;
                    }
                }
            }
        }
    } else if (hasLocation && !(chartEditor && notAdministrator)) {
        // The picker works on its own copy, so cancelling leaves the location unchanged.
        int picked = location;
        TLocationSelectorDlg picker(owner, connection, &picked, locationTree);
        if (DialogRunner().Exec(picker) == QDialog::Accepted) {
            location = picked;
        }
    }
    const QString code = location != locationId ? LinkedLocationCode(owner, connection, location) : QString();
    for (TReportParameter* parameter : *parameters) {
        if (!IsLocationParameter(*parameter)) {
            continue;
        }
        const QString name = parameter->Name.toUpper();
        // The ending tells code from id: for location 12, LOCID takes the text 12, while LOCCODE
        // takes the looked-up code.
        parameter->Value = name.endsWith(QLatin1String("CODE")) ? code : QString::number(location);
        break;
    }
}
