#pragma once

// The messenger client library (libqorvmsgr.so): how every program of the system
// raises, follows up and solves messages in the outside messenger program and keeps
// it informed with heartbeats. Programs link the target `qorvmsgr` and call these
// exports directly. Handles are made and freed by the library; callers only hold
// the pointers.
//
// Strings are zero-terminated UTF-8. No export throws: every failure is a result
// code. Every call that reaches the messenger is one request and one reply over the
// socket "tsmrmsgr" in the runtime folder; connecting and waiting for the reply each
// give up after a few seconds (the environment variables
// QORV_MESSENGER_CONNECT_TIMEOUT_MS and QORV_MESSENGER_REPLY_TIMEOUT_MS change the
// bounds, for tests), so a missing or hung messenger never stalls a program for long.

#include <stdint.h>

#define QORVMSGR_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the exports.
enum {
    MESSENGER_OK = 0,
    MESSENGER_NO_API_HANDLE = 4,  // _InitializeMessengerHeartbeat without an API handle
    MESSENGER_FAILED = 5,
    MESSENGER_NO_NAME = 8,  // _InitializeMessengerApi without an application name
    MESSENGER_NOT_INSTALLED = 9,
    MESSENGER_NO_HEARTBEAT_HANDLE = 10  // _SendMessengerHeartbeat without a handle
};

// One per program, from _InitializeMessengerApi to _TerminateMessengerApi.
typedef struct MESSENGERAPIHANDLE {
    char* applicationName;  // never empty
    int32_t majorVersion;   // of the installed messenger, 0.0 when unknown
    int32_t minorVersion;
} MESSENGERAPIHANDLE;

// Any number per program, from _InitializeMessengerHeartbeat to
// _TerminateMessengerHeartbeat. Holds its own copy of the application name.
typedef struct MESSENGERHEARTBEATHANDLE {
    char* applicationName;
    char* subName;    // names the watched worker
    int32_t timeout;  // seconds, sent with every heartbeat
} MESSENGERHEARTBEATHANDLE;

// 0, 5, 8 (no name) or 9 (not installed); *handle is null unless the result is 0.
// The messenger itself is not contacted.
QORVMSGR_API int32_t _InitializeMessengerApi(MESSENGERAPIHANDLE** handle, const char* applicationName);

// Tells the messenger that the application has ended and frees the handle. Always 0.
QORVMSGR_API int32_t _TerminateMessengerApi(MESSENGERAPIHANDLE* handle);

// 0, 4 (no API handle; *heartbeat untouched) or 5. Sends the first heartbeat.
QORVMSGR_API int32_t _InitializeMessengerHeartbeat(MESSENGERAPIHANDLE* handle, const char* subName,
                                                   int32_t timeout, MESSENGERHEARTBEATHANDLE** heartbeat);

// 10 without a handle, otherwise 0 whether or not the messenger answered.
QORVMSGR_API int32_t _SendMessengerHeartbeat(MESSENGERHEARTBEATHANDLE* heartbeat);

// Tells the messenger that the heartbeat has ended and frees the handle: 0 when the
// messenger accepted, 5 when not or without a handle.
QORVMSGR_API int32_t _TerminateMessengerHeartbeat(MESSENGERHEARTBEATHANDLE* heartbeat);

// A new text for message `sequenceNumber` (1 and above). Dropped with 0 for a
// messenger of version 4.6 or lower.
QORVMSGR_API int32_t _SendMessengerUpdateMessage(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber,
                                                 const char* text);

// A new error or warning of category 1..4: 0 with the messenger's number in
// *sequenceNumber, else 5 with -1.
QORVMSGR_API int32_t _SendMessengerErrorMessage(MESSENGERAPIHANDLE* handle, int32_t category,
                                                const char* subName, int32_t* sequenceNumber,
                                                const char* text);
QORVMSGR_API int32_t _SendMessengerWarningMessage(MESSENGERAPIHANDLE* handle, int32_t category,
                                                  const char* subName, int32_t* sequenceNumber,
                                                  const char* text);

// A hint of category 1..4; its number is not passed back.
QORVMSGR_API int32_t _SendMessengerHintMessage(MESSENGERAPIHANDLE* handle, int32_t category,
                                               const char* subName, const char* text);

// Follow-ups on a kept number (1 and above; solve takes any number). The sub-name is
// accepted and not sent.
QORVMSGR_API int32_t _SendMessengerCancelMessage(MESSENGERAPIHANDLE* handle, const char* subName,
                                                 int32_t sequenceNumber);
QORVMSGR_API int32_t _SendMessengerActionMessage(MESSENGERAPIHANDLE* handle, const char* subName,
                                                 int32_t sequenceNumber);
QORVMSGR_API int32_t _SendMessengerRejectMessage(MESSENGERAPIHANDLE* handle, const char* subName,
                                                 int32_t sequenceNumber);
QORVMSGR_API int32_t _SendMessengerSolveMessage(MESSENGERAPIHANDLE* handle, const char* subName,
                                                int32_t sequenceNumber);

// A notification (status 16 + code) or reply (status 32 + code) on a number; only the
// low four bits of the code count.
QORVMSGR_API int32_t _SendMessengerNotification(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber,
                                                int32_t code);
QORVMSGR_API int32_t _SendMessengerReply(MESSENGERAPIHANDLE* handle, int32_t sequenceNumber, int32_t code);

// 1 when the messenger is installed, else 0.
QORVMSGR_API int32_t _IsMessengerInstalled(void);

#ifdef __cplusplus
}
#endif
