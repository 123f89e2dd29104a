/*
 * Checks a host row field by field and stops at the first failure, returning the name of the
 * control to mark; a default TFailedCheck means that the row passed.
 */
#include "desktop/chartsreports/hosts/host_entry_checks.h"

#include "datastore/common/password_scrambling.h"
#include "reportengine/delivery/host_types.h"

TFailedCheck CheckReportHostEntry(const TReportHostRow& row) {
    const auto failed = [](const char* control) { return TFailedCheck{QString(), QLatin1String(control)}; };
    if (row.Name.isEmpty()) {
        return failed("nameEdit");
    }
    if (row.Type < 0) {
        return failed("typeBox");
    }
    if (row.Address.trimmed().isEmpty()) {
        return failed("adrEdit");
    }
    if (IsFtpHostType(row.Type)) {
        if (row.UserCode.isEmpty()) {
            return failed("UserCodeEdit");
        }
        if (row.Password.isEmpty()) {
            return failed("PswEdit");
        }
    }
    if (row.Type == htSmtp && row.UserName.isEmpty()) {
        return failed("UserNameEdit");
    }
    // Measured on the scrambled text, because that is what SaveReportHost stores, and done for
    // every host type.
    if (ScramblePassword(row.Password).size() > kStoredHostPasswordLength) {
        return failed("PswEdit");
    }
    return {};
}
