/*
 * Implements the C interface to the messenger: it creates and frees the handles and turns calls
 * into messages that differ in type, status and sequence number. New messages start with number -1
 * and hand a number back; later calls about the same message pass that number in again. Each
 * handle owns copies of its names, so the caller's strings may go away, and a heartbeat handle
 * does not depend on the API handle it was made from. The terminate functions free their handle,
 * which must not be used afterwards.
 */
#include "messenger/qorvmsgr.h"

#include <cstring>
#include <string>

#include "messenger/messenger_install.h"
#include "messenger/send_message.h"

using namespace qorv::messenger;

namespace {

constexpr std::int32_t kTypeError = 1;
constexpr std::int32_t kTypeWarning = 2;
constexpr std::int32_t kTypeHint = 3;
constexpr std::int32_t kTypeLife = 4;  // heartbeats and the application's life

constexpr std::int32_t kStatusNew = 0;
// Values from here up to 31 are notifications; action, solved, cancelled and rejected are codes 1
// to 4 within that range.
constexpr std::int32_t kStatusNotification = 16;
constexpr std::int32_t kStatusAction = 17;
constexpr std::int32_t kStatusSolved = 18;
constexpr std::int32_t kStatusCancelled = 19;
constexpr std::int32_t kStatusRejected = 20;
constexpr std::int32_t kStatusReply = 32;

constexpr std::int32_t kDefaultCategory = 2;
constexpr const char* kHeartbeatText = "Heartbeat";

std::string Text(const char* text) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty text here.
    return text != nullptr ? std::string(text) : std::string();
}

// The copy includes the terminating zero and comes from new[], so it has to be released with
// delete[], as both Free functions do.
char* CopyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// No exception crosses the C interface: one inside the library becomes `onException`.
template <typename Body>
std::int32_t Guarded(std::int32_t onException, Body body) {
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

bool IsCategory(std::int32_t category) {
    return category >= 1 && category <= 4;
}

// Updates reach only messengers from 4.7 on.
bool TakesUpdates(const MESSENGERAPIHANDLE& handle) {
    // 4.7 and 5.0 pass; 4.6 does not, nor does 0.0, which stands for a version that could not be
    // read.
    return handle.majorVersion > 4 || (handle.majorVersion == 4 && handle.minorVersion > 6);
}

// A follow-up on a kept number (status 16 and up): sub-name and text are not sent.
std::int32_t SendFollowUp(const MESSENGERAPIHANDLE& handle, std::int32_t sequenceNumber,
                          std::int32_t status) {
    // sequenceNumber is this function's own copy, so the caller's number stays as it is whatever
    // the send does.
    return Guarded(kMessengerFailed, [&] {
        return SendMessengerMessage(sequenceNumber, status, kTypeError, kDefaultCategory,
                                    handle.applicationName, {}, {}, 0);
    });
}

std::int32_t SendNewMessage(MESSENGERAPIHANDLE* handle, std::int32_t type, std::int32_t category,
                            const char* subName, std::int32_t* sequenceNumber, const char* text) {
    // Without a place for the number there is nothing to hand back: refuse rather than crash.
    if (sequenceNumber == nullptr) {
        return kMessengerFailed;
    }
    *sequenceNumber = -1;
    // The caller's number is already -1 at this point, so a refused message leaves a number that
    // SendOnKeptNumber refuses as well.
    if (!IsCategory(category) || handle == nullptr) {
        return kMessengerFailed;
    }
    return Guarded(kMessengerFailed, [&] {
        return SendMessengerMessage(*sequenceNumber, kStatusNew, type, category, handle->applicationName,
                                    Text(subName), Text(text), 0);
    });
}

std::int32_t SendOnKeptNumber(MESSENGERAPIHANDLE* handle, std::int32_t sequenceNumber, std::int32_t status) {
    // Kept numbers start at 1; the -1 left by a message that was not sent stops here.
    if (sequenceNumber < 1 || handle == nullptr) {
        return kMessengerFailed;
    }
    return SendFollowUp(*handle, sequenceNumber, status);
}

void Free(MESSENGERAPIHANDLE* handle) {
    delete[] handle->applicationName;
    delete handle;
}

// Works on a half-built handle too, as delete[] ignores a null name. _InitializeMessengerHeartbeat
// relies on this when copying fails.
void Free(MESSENGERHEARTBEATHANDLE* heartbeat) {
    delete[] heartbeat->applicationName;
    delete[] heartbeat->subName;
    delete heartbeat;
}

}  // namespace

extern "C" {

int32_t _InitializeMessengerApi(MESSENGERAPIHANDLE** handle, const char* applicationName) {
    if (handle == nullptr) {
        return kMessengerFailed;
    }
    *handle = nullptr;
    // The caller's pointer is null by now, so every failure from here on leaves no stale handle
    // behind.
    if (applicationName == nullptr || *applicationName == '\0') {
        return MESSENGER_NO_NAME;
    }
    try {
        const QString key = InstalledMessengerKey();
        if (key.isEmpty()) {
            return MESSENGER_NOT_INSTALLED;
        }
        // A key without a readable version still leads to a handle, with version 0.0; updates are
        // then skipped.
        const TMessengerVersion version = ReadMessengerVersion(key);
        auto* created = new MESSENGERAPIHANDLE{nullptr, version.major, version.minor};
        // Copying the name may run out of memory. The handle has no owner yet, so it is deleted
        // here before the outer catch turns the exception into kMessengerFailed.
        try {
            created->applicationName = CopyText(applicationName);
        } catch (...) {
            delete created;
            throw;
        }
        *handle = created;
        return kMessengerOk;
    } catch (...) {
        return kMessengerFailed;
    }
}

int32_t _TerminateMessengerApi(MESSENGERAPIHANDLE* handle) {
    if (handle == nullptr) {
        return kMessengerOk;
    }
    // The outcome of the cancel message is ignored: the handle is freed and success returned even
    // if the messenger cannot be reached.
    Guarded(kMessengerFailed, [&] {
        std::int32_t number = -1;
        return SendMessengerMessage(number, kStatusCancelled, kTypeLife, kDefaultCategory,
                                    handle->applicationName, {}, {}, 0);
    });
    Free(handle);
    return kMessengerOk;
}

int32_t _InitializeMessengerHeartbeat(MESSENGERAPIHANDLE* handle, const char* subName, int32_t timeout,
                                      MESSENGERHEARTBEATHANDLE** heartbeat) {
    if (handle == nullptr) {
        return MESSENGER_NO_API_HANDLE;
    }
    if (heartbeat == nullptr) {
        return kMessengerFailed;
    }
    try {
        // Both names start as null so that Free can be called whichever of the two copies fails.
        auto* created = new MESSENGERHEARTBEATHANDLE{nullptr, nullptr, timeout};
        try {
            created->applicationName = CopyText(handle->applicationName);
            created->subName = CopyText(subName != nullptr ? subName : "");
        } catch (...) {
            Free(created);
            throw;
        }
        *heartbeat = created;
        // The handle is handed over before the first heartbeat goes out. That call returns
        // kMessengerOk for any handle that is not null, so an unreachable messenger does not undo
        // the creation.
        return _SendMessengerHeartbeat(created);
    } catch (...) {
        // The caller's heartbeat pointer was not written in this case, so the return code has to
        // be checked before using it.
        return kMessengerFailed;
    }
}

int32_t _SendMessengerHeartbeat(MESSENGERHEARTBEATHANDLE* heartbeat) {
    if (heartbeat == nullptr) {
        return MESSENGER_NO_HEARTBEAT_HANDLE;
    }
    // A messenger that is gone or busy does not make the watched worker fail.
    Guarded(kMessengerFailed, [&] {
        // Each heartbeat starts from -1 again, and no number is kept in the handle.
        std::int32_t number = -1;
        return SendMessengerMessage(number, kStatusNew, kTypeLife, kDefaultCategory,
                                    heartbeat->applicationName, heartbeat->subName, kHeartbeatText,
                                    heartbeat->timeout);
    });
    return kMessengerOk;
}

int32_t _TerminateMessengerHeartbeat(MESSENGERHEARTBEATHANDLE* heartbeat) {
    if (heartbeat == nullptr) {
        return kMessengerFailed;
    }
    // Unlike _TerminateMessengerApi, this returns the outcome of the cancel message.
    const std::int32_t result = Guarded(kMessengerFailed, [&] {
        std::int32_t number = -1;
        return SendMessengerMessage(number, kStatusCancelled, kTypeLife, kDefaultCategory,
                                    heartbeat->applicationName, heartbeat->subName, kHeartbeatText,
                                    heartbeat->timeout);
    });
    // Freed even when the cancel message failed, so a failure must not be answered by calling
    // again with the same handle.
    Free(heartbeat);
    return result;
}

int32_t _SendMessengerUpdateMessage(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber, const char* text) {
    if (sequenceNumber < 1 || handle == nullptr) {
        return kMessengerFailed;
    }
    // For an older messenger the update is skipped and still reported as success, so callers need
    // no version check of their own.
    if (!TakesUpdates(*handle)) {
        return kMessengerOk;
    }
    return Guarded(kMessengerFailed, [&] {
        // An update is a message with status new that carries an existing number, unlike the -1 of
        // a first message.
        return SendMessengerMessage(sequenceNumber, kStatusNew, kTypeError, kDefaultCategory,
                                    handle->applicationName, {}, Text(text), 0);
    });
}

int32_t _SendMessengerErrorMessage(MESSENGERAPIHANDLE* handle, int32_t category, const char* subName,
                                   int32_t* sequenceNumber, const char* text) {
    return SendNewMessage(handle, kTypeError, category, subName, sequenceNumber, text);
}

int32_t _SendMessengerWarningMessage(MESSENGERAPIHANDLE* handle, int32_t category, const char* subName,
                                     int32_t* sequenceNumber, const char* text) {
    return SendNewMessage(handle, kTypeWarning, category, subName, sequenceNumber, text);
}

int32_t _SendMessengerHintMessage(MESSENGERAPIHANDLE* handle, int32_t category, const char* subName,
                                  const char* text) {
    // A hint gives its caller no number, so it cannot be followed up. The local variable is there
    // because SendNewMessage refuses a null pointer.
    std::int32_t number = -1;
    return SendNewMessage(handle, kTypeHint, category, subName, &number, text);
}

int32_t _SendMessengerCancelMessage(MESSENGERAPIHANDLE* handle, const char* subName, int32_t sequenceNumber) {
    return SendOnKeptNumber(handle, sequenceNumber, kStatusCancelled);
}

int32_t _SendMessengerActionMessage(MESSENGERAPIHANDLE* handle, const char* subName, int32_t sequenceNumber) {
    return SendOnKeptNumber(handle, sequenceNumber, kStatusAction);
}

int32_t _SendMessengerRejectMessage(MESSENGERAPIHANDLE* handle, const char* subName, int32_t sequenceNumber) {
    return SendOnKeptNumber(handle, sequenceNumber, kStatusRejected);
}

int32_t _SendMessengerSolveMessage(MESSENGERAPIHANDLE* handle, const char* subName, int32_t sequenceNumber) {
    if (handle == nullptr) {
        return kMessengerFailed;
    }
    // Goes directly to SendFollowUp, so the number is passed on without the lower bound of
    // SendOnKeptNumber.
    return SendFollowUp(*handle, sequenceNumber, kStatusSolved);
}

int32_t _SendMessengerNotification(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber, int32_t code) {
    if (handle == nullptr) {
        return kMessengerFailed;
    }
    // The mask keeps the code within 0 to 15 and the status within 16 to 31, below the replies.
    // Code 2 gives 18, the same status as solved.
    return SendFollowUp(*handle, sequenceNumber, kStatusNotification + (code & 15));
}

int32_t _SendMessengerReply(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber, int32_t code) {
    if (handle == nullptr) {
        return kMessengerFailed;
    }
    // The same mask keeps replies within 32 to 47: code 1 gives 33, and so does code 17.
    return SendFollowUp(*handle, sequenceNumber, kStatusReply + (code & 15));
}

int32_t _IsMessengerInstalled(void) {
    // Either of the two keys counts as installed; an exception during the lookup reads as not
    // installed.
    return Guarded(0, [] { return InstalledMessengerKey().isEmpty() ? 0 : 1; });
}

}  // extern "C"
