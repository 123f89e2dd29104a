/*
 * Answers questions about a session's rights and locations from its in-memory list, and ends its
 * collector link. The lookups by id go through Find, a linear search that skips null entries and
 * gives null for an unknown id; each caller turns that into its own default.
 */
#include "webserver/core/vardel_session.h"

#include <QSet>
#include <QStringList>

#include "webserver/relay/collector_link.h"

TVardelSession::~TVardelSession() { CloseCollectorSocket(); }

void TVardelSession::CloseCollectorSocket() {
    // The link is shared, so it is shut down explicitly: dropping this reference alone would not
    // end it while another holder remains.
    if (CollectorSocket) CollectorSocket->ShutDown();
    CollectorSocket.reset();
    TerminalLocationId = 0;
}

const TLocationRight* TVardelSession::Find(int locationId) const {
    for (const auto& entry : Locations) {
        if (entry && entry->LocId == locationId) return entry.get();
    }
    return nullptr;
}

int TVardelSession::LocationRight(int locationId) const {
    if (UserRight == 1) return 3;
    const TLocationRight* entry = Find(locationId);
    if (!entry || entry->AccessRight == 5) return 2;
    return entry->AccessRight;
}

int TVardelSession::RightsMask(int locationId) const {
    // Tested before the switch, because LocationRight gives an administrator 3, which would yield
    // 7 and lose the administrate bit.
    if (UserRight == 1) return 15;
    switch (LocationRight(locationId)) {
    case 1: return 1;
    case 3: return 7;
    case 4: return 3;
    default: return 0;
    }
}

int TVardelSession::LocationIdByCode(const QString& code) const {
    for (const auto& entry : Locations) {
        if (entry && entry->LocCode.compare(code, Qt::CaseInsensitive) == 0) return entry->LocId;
    }
    return 0;
}

bool TVardelSession::HasLocation(int locationId) const { return Find(locationId) != nullptr; }

QString TVardelSession::LocationName(int locationId) const {
    const TLocationRight* entry = Find(locationId);
    return entry ? entry->LocName : QString();
}

QString TVardelSession::LocationPath(int locationId) const {
    QStringList path;
    QSet<int> visited{locationId};
    const TLocationRight* entry = Find(locationId);
    // Climbs until a parent id is not positive, is missing from the list or was seen before; the
    // last test ends a cycle of parents. The location's own name is left out.
    while (entry && entry->ParentLocId > 0 && !visited.contains(entry->ParentLocId)) {
        visited.insert(entry->ParentLocId);
        entry = Find(entry->ParentLocId);
        if (entry) path.prepend(entry->LocName);
    }
    return path.join(QLatin1Char('\\'));
}
