/*
 * Carries out one request that a map page has written as text. HandleMapAction parses the text and
 * hands it to a TMapRequest, whose Run picks the work by the absolute code. Work on a tag or a
 * parameter first checks that it belongs to the current location and, except for showing data,
 * that the user has the right. A successful change is normally followed by a rebuild of the page,
 * and exceptions end as a status text.
 */
#include <QDialog>
#include <QLabel>
#include <QTreeWidget>
#include <cstdlib>
#include <stdexcept>

#include "datastore/common/utilities.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query_error.h"
#include "datastore/values/calculated_tags.h"
#include "datastore/values/measurement_store.h"
#include "datastore/values/tag_comments.h"
#include "datastore/values/tag_limits.h"
#include "desktop/map/requests/current_location_tags.h"
#include "desktop/map/requests/map_action_text.h"
#include "desktop/map/requests/map_alarm_acknowledge.h"
#include "desktop/map/requests/map_requests.h"
#include "desktop/mainwindow/forms/main_form.h"
#include "desktop/mainwindow/shell/dialog_registry.h"
#include "desktop/mainwindow/shell/user_prompt.h"

namespace {

// The request codes the pages write (the absolute value; a negative code asks for the
// same work without a rebuild of the page).
enum TMapActionCode {
    kEnterValue = 1,
    kEditSetpoints = 2,
    kShowLocation = 3,
    kShowData = 4,
    kSetRecentValue = 5,
    kShowLocationByCode = 6,
    kCloseWindow = 7,
    kPrintPage = 8,
    kEnterComment = 9,
    kFirstLimit = 16,
    kLastLimit = 23,
    kFirstAction = 32,
    kLastAction = 38,
    kFirstSolve = 48,
    kLastSolve = 54,
    kSelectDisplayUnit = 64,
};

// Serves a single request and holds only references, so the form, host and action must outlive it.
// code_ has lost the sign; code that must know whether the page asked for a quiet change reads
// action_.code instead.
class TMapRequest {
public:
    TMapRequest(TVardelMainForm& form, TMapRequestHost& host, const TMapAction& action)
        : form_(form), host_(host), action_(action), code_(std::abs(action.code)) {}

    void Run() {
        switch (code_) {
            case kEnterValue:
                EnterValue();
                return;
            case kEnterComment:
                EnterComment();
                return;
            case kEditSetpoints:
                EditSetpoints();
                return;
            case kShowLocation:
                ShowLocation(action_.id);
                return;
            case kShowLocationByCode:
                // Here field 2 is a location's code as text, not a number. Without the hook the id
                // is 0, for which ShowLocation finds no node.
                ShowLocation(form_.hooks.LocationIdByCode ? form_.hooks.LocationIdByCode(action_.Field(2)) : 0);
                return;
            case kShowData:
                ShowData();
                return;
            case kSetRecentValue:
                SetRecentValue();
                return;
            case kCloseWindow:
                if (Prompt().Confirm(&form_, QStringLiteral("Do you really want to close this application?"))) {
                    form_.ExitMenuClick();
                }
                return;
            case kPrintPage:
                if (host_.printPage) {
                    host_.printPage();
                }
                return;
            case kSelectDisplayUnit:
                SelectUnit();
                return;
            default:
                break;
        }
        // Codes in the gaps are ignored: 18 writes a limit, 50 goes to Acknowledge, and 40 does
        // nothing. So does 0, which ParseMapAction gives for an unreadable code.
        if (code_ >= kFirstLimit && code_ <= kLastLimit) {
            WriteLimit();
        } else if ((code_ >= kFirstAction && code_ <= kLastAction) || (code_ >= kFirstSolve && code_ <= kLastSolve)) {
            Acknowledge();
        }
    }

private:
    TVardelDatabase* Database() const { return form_.database.get(); }
    // The requested tag is one of the current location's.
    bool OwnTag() const { return IsCurrentLocationTag(form_, action_.id); }

    // The host's own rebuild goes before the form's hook; with neither set, nothing happens.
    void Rebuild() {
        if (host_.rebuild) {
            host_.rebuild();
        } else if (form_.hooks.BuildMapPage) {
            form_.hooks.BuildMapPage();
        }
    }
    // The rebuild after a change that a negative code suppresses.
    void RebuildUnlessQuiet() {
        if (action_.code > 0) {
            Rebuild();
        }
    }
    void ReloadTags() {
        if (form_.hooks.LoadLocationTags) {
            form_.hooks.LoadLocationTags();
        }
    }
    void ShowLastError() { form_.ShowStatus(Database()->LastError); }

    // The request points at a local copy of the id, which is gone after the return. The dialog
    // must therefore be finished when OpenDialog returns, and callers must not read
    // request.objectId afterwards.
    int OpenTagDialog(const QString& name, const QString& title, TDialogRequest& request) {
        int tagId = action_.id;
        request.objectId = &tagId;
        return form_.OpenDialog(name, title, request);
    }
    void OpenValueDialog() {
        TDialogRequest request;
        request.locationId = form_.currentLocationId;
        if (OpenTagDialog(QStringLiteral("TSetValueDlg"), QStringLiteral("Set value"), request) ==
            QDialog::Accepted) {
            Rebuild();
        }
    }

    // Field 4 when the request has one, else now; 0 when field 4 is no time.
    TDateTime RequestTime() const {
        // An unreadable time gives 0 and not the current time, so a bad field cannot store a value
        // at the wrong moment: EntryTime refuses it.
        const QString field = action_.Field(4);
        if (field.isEmpty()) {
            return Now();
        }
        TDateTime time = 0;
        return ParseMapActionTime(field, time) ? time : 0;
    }

    // Codes 1 and 9: without a value the value dialog, else the time to store at; false
    // when nothing is left to store (no right, another location's tag, no valid time).
    bool EntryTime(TDateTime& time) {
        if (!form_.operatorRight || !OwnTag()) {
            return false;
        }
        // The dialog path returns false because OpenValueDialog already does the rebuild, and the
        // caller has nothing left to store.
        if (action_.Field(3).isEmpty()) {
            OpenValueDialog();
            return false;
        }
        time = RequestTime();
        // Refuses the 0 that RequestTime returns for a bad field, along with every other time up
        // to 1.0.
        return time > 1.0;
    }

    void EnterValue() {
        TDateTime time = 0;
        if (!EntryTime(time)) {
            return;
        }
        // MapActionNumber throws on a bad number, so this comes before the save and nothing is
        // stored; HandleMapAction shows the message.
        const double value = MapActionNumber(action_.Field(3));
        // The order matters: dependants are recalculated from the new value, so it is saved first,
        // and a failed save skips the recalculation. Either failure shows the last error and
        // leaves the page as it is.
        if (!SaveMeasurement(Database(), action_.id, time, value, 0, 1.0, 0.0, 0, false, 0) ||
            !RecalculateDependants(Database(), action_.id, time, false, 1)) {
            ShowLastError();
            return;
        }
        Rebuild();
    }

    void EnterComment() {
        TDateTime time = 0;
        if (!EntryTime(time)) {
            return;
        }
        // Decoding comes after the text was split into fields, so a comment can contain a
        // semicolon if the page sends it as %3B.
        if (SaveTagComment(Database(), action_.id, time, UrlDecode(action_.Field(3)), false)) {
            Rebuild();
        } else {
            Prompt().ShowMessage(&form_, Database()->LastError);
        }
    }

    void EditSetpoints() {
        if (!form_.supervisorRight || !OwnTag()) {
            return;
        }
        TDialogRequest request;
        if (OpenTagDialog(QStringLiteral("TSetpointDlg"), QStringLiteral("Setpoints"), request) == QDialog::Accepted) {
            // The tags are reloaded before the rebuild, so that a page made from the loaded tags
            // gets the new setpoints.
            ReloadTags();
            Rebuild();
        }
    }

    // Needs neither the operator nor the supervisor right, only a tag of the current location. The
    // dialog's result is not used, and no rebuild follows.
    void ShowData() {
        if (!OwnTag()) {
            return;
        }
        TDialogRequest request;
        request.periodStart = form_.startOfPeriod;
        request.periodEnd = form_.endOfPeriod;
        request.flag = false;
        OpenTagDialog(QStringLiteral("TDataDlg"), QStringLiteral("Tag data"), request);
    }

    // Fields 3 and 4 may carry a new period. Both are read into locals first, so the form's period
    // changes only when both are valid. This happens before the node is looked up, so the period
    // changes even if the location is not found.
    void ShowLocation(int locationId) {
        TDateTime start = 0, end = 0;
        if (action_.FieldCount() >= 4 && ParseMapActionTime(action_.Field(3), start) &&
            ParseMapActionTime(action_.Field(4), end)) {
            form_.startOfPeriod = start;
            form_.endOfPeriod = end;
        }
        QTreeWidgetItem* node =
            locationId > 0 && form_.hooks.FindLocationNode ? form_.hooks.FindLocationNode(locationId) : nullptr;
        if (!node) {
            return;
        }
        // Setting the current item again makes the tree send no change signal, so the content is
        // refreshed directly through the hook.
        if (node == form_.NavTree->currentItem()) {
            if (form_.hooks.ContentPageChange) {
                form_.hooks.ContentPageChange();
            }
            return;
        }
        form_.NavTree->setCurrentItem(node);
        if (QTreeWidgetItem* parent = node->parent()) {
            parent->setExpanded(true);
        }
    }

    void SetRecentValue() {
        if (!form_.operatorRight || action_.FieldCount() < 3 || !OwnTag()) {
            return;
        }
        const double value = MapActionNumber(action_.Field(3));
        // The time is taken once, so that the measurement and the recalculation of its dependants
        // use the same moment.
        const TDateTime now = Now();
        if (!SaveMeasurement(Database(), action_.id, now, value, 0, 1.0, 0.0, 0, true, 0) ||
            !RecalculateDependants(Database(), action_.id, now, true, 1)) {
            ShowLastError();
            return;
        }
        RebuildUnlessQuiet();
    }

    void WriteLimit() {
        if (!form_.supervisorRight || action_.FieldCount() < 3 || !OwnTag()) {
            return;
        }
        // The absolute code tells WriteTagLimit which limit is meant. With -18 the limit of code
        // 18 is written, but neither the reload nor the rebuild follows.
        if (WriteTagLimit(Database(), action_.id, code_, MapActionNumber(action_.Field(3))) && action_.code > 0) {
            ReloadTags();
            Rebuild();
        }
    }

    // Besides the operator right this needs a messenger handle; without one the request is dropped
    // before AcknowledgeMapAlarm is called.
    void Acknowledge() {
        if (!form_.operatorRight || !form_.messengerHandle || !OwnTag()) {
            return;
        }
        if (AcknowledgeMapAlarm(form_, action_.id, code_)) {
            RebuildUnlessQuiet();
        }
    }

    // The id is a parameter's here, not a tag's, hence the other ownership check, which queries
    // the database and may throw. An unreadable unit field counts as 1. The location is then
    // selected anew through its hook whatever the sign of the code.
    void SelectUnit() {
        if (!form_.operatorRight || action_.FieldCount() < 3 || !IsCurrentLocationParameter(form_, action_.id)) {
            return;
        }
        SelectDisplayUnit(Database(), action_.id, MapActionInt(action_.Field(3), 1));
        if (form_.hooks.LocationSelected) {
            form_.hooks.LocationSelected();
        }
    }

    TVardelMainForm& form_;
    TMapRequestHost& host_;
    const TMapAction& action_;
    const int code_;
};

}  // namespace

// Returns false only for an empty text. A request that was refused, unknown or failed still gives
// true, so the result does not tell whether anything was done.
bool HandleMapAction(TVardelMainForm& form, const QString& actionText, TMapRequestHost& host) {
    if (actionText.isEmpty()) {
        return false;
    }
    try {
        // The length is checked before parsing, so an oversized text is never split into fields.
        if (actionText.size() > kMaxMapActionLength) {
            form.ShowStatus(QStringLiteral("A request of the page was too long and was not carried out."));
            return true;
        }
        const TMapAction action = ParseMapAction(actionText);
        // The action is a local that outlives the temporary request, which keeps only a reference
        // to it.
        TMapRequest(form, host, action).Run();
    } catch (const EDatabaseError& error) {
        form.ShowStatus(QStringLiteral("Exception : ") + error.Message());
    } catch (const std::exception& error) {
        form.ShowStatus(QStringLiteral("Exception : ") + QString::fromUtf8(error.what()));
    } catch (...) {
        form.ShowStatus(QStringLiteral("Exception : unknown error"));
    }
    return true;
}
