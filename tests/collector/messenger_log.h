/*
 * Picks the requests of one kind out of what the test messenger received, by their type and status
 * numbers, so that tests can count errors, hints, solves and heartbeats.
 */
#pragma once

#include <QList>

#include "tests/support/test_messenger.h"

namespace qorv::testing {

// The requests of one kind that the test messenger received.
inline QList<TestMessengerRequest> RequestsOf(const TestMessenger& messenger, int type, int status) {
    QList<TestMessengerRequest> found;
    for (const TestMessengerRequest& request : messenger.Requests()) {
        if (request.IntValue("type") == type && request.IntValue("status") == status) {
            found.append(request);
        }
    }
    return found;
}

inline QList<TestMessengerRequest> Errors(const TestMessenger& m) {
    return RequestsOf(m, 1, 0);
}
inline QList<TestMessengerRequest> Hints(const TestMessenger& m) {
    return RequestsOf(m, 3, 0);
}
// A solve has the same type as an error; only status 18 tells them apart.
inline QList<TestMessengerRequest> Solves(const TestMessenger& m) {
    return RequestsOf(m, 1, 18);
}
inline QList<TestMessengerRequest> Heartbeats(const TestMessenger& m) {
    return RequestsOf(m, 4, 0);
}

}  // namespace qorv::testing
