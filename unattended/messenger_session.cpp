/*
 * Pairs the application handle with an optional heartbeat handle; a null handle turns the matching
 * sends into no-ops, so callers need not ask whether the messenger is there.
 */
#include "unattended/messenger_session.h"

TMessengerSession::~TMessengerSession() {
    Stop(false);
}

bool TMessengerSession::Start(const QString& applicationName, int heartbeatTimeoutSeconds) {
    Stop(false);
    const QByteArray name = applicationName.toUtf8();
    if (_InitializeMessengerApi(&handle_, name.constData()) != 0) {
        handle_ = nullptr;
        return false;
    }
    SendHint(QStringLiteral("Application started"));
    if (heartbeatTimeoutSeconds > 0 &&
        _InitializeMessengerHeartbeat(handle_, "", heartbeatTimeoutSeconds, &heartbeat_) != 0) {
        // A refused heartbeat does not fail the start: hints still go out.
        heartbeat_ = nullptr;
    }
    return true;
}

void TMessengerSession::Stop(bool announceStop) {
    if (!handle_) {
        return;
    }
    // The heartbeat was created from handle_ and the stop hint is sent through it, so handle_ is
    // freed last.
    if (heartbeat_) {
        _TerminateMessengerHeartbeat(heartbeat_);
        heartbeat_ = nullptr;
    }
    if (announceStop) {
        SendHint(QStringLiteral("Application stopped"));
    }
    _TerminateMessengerApi(handle_);
    handle_ = nullptr;
}

void TMessengerSession::SendHeartbeat() {
    if (heartbeat_) {
        _SendMessengerHeartbeat(heartbeat_);
    }
}

void TMessengerSession::SendHint(const QString& text) {
    if (handle_) {
        const QByteArray bytes = text.toUtf8();
        _SendMessengerHintMessage(handle_, 2, "", bytes.constData());
    }
}
