#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>

// How the e-mail collector reaches its mailbox.
struct TPop3Settings {
    QString Host;
    int Port = 110;
    // Implicit TLS from the first byte (POP3S), the server's certificate verified.
    // Without it the session still turns to TLS (STLS) when the server offers it, so
    // that the password does not cross the network in the clear where it need not.
    bool UseTls = false;
    QString User;
    QString Password;
    // Root certificates the server's certificate is verified against; empty: the
    // system's trusted roots.
    QString CaFile;
    int ConnectTimeoutMs = 30000;
    // A reply or data that stays away this long fails the command (whole seconds).
    int ReadTimeoutMs = 30000;
    // No command takes longer than this, however slowly the server keeps sending.
    int CommandTimeoutMs = 10 * 60 * 1000;
    // Larger messages are not retrieved, and a reply that grows past it is cut off.
    qint64 MessageSizeLimit = 32 * 1024 * 1024;
};

// A failed connection, login, TLS handshake or command; what() says why.
class TPop3Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One session with a POP3 server (libcurl underneath). The connection opens with
// Connect and stays open for the commands that follow; deletions take effect only
// when Disconnect ends the session with QUIT. Every command throws TPop3Error when it
// fails. Not thread-safe: one thread uses it.
class TPop3Client {
public:
    struct TListing {
        int Number = 0;  // counting from 1
        qint64 Size = 0;
    };

    // `cancelled` is asked while a command waits; true aborts it (the collector stops).
    TPop3Client(TPop3Settings settings, std::function<bool()> cancelled = {});
    ~TPop3Client();
    TPop3Client(const TPop3Client&) = delete;
    TPop3Client& operator=(const TPop3Client&) = delete;

    // Connects and logs in.
    void Connect();
    // The messages in the mailbox with their sizes (LIST).
    QList<TListing> ListMessages();
    // The headers of message n (TOP n 0).
    QByteArray RetrieveHeader(int number);
    // The whole message n (RETR).
    QByteArray Retrieve(int number);
    // Marks message n for deletion (DELE).
    void Delete(int number);
    bool Connected() const { return handle_ != nullptr; }
    // Ends the session (QUIT); never throws.
    void Disconnect();

    const TPop3Settings& Settings() const { return settings_; }

private:
    QByteArray Perform(const QString& path, const char* command, bool withBody);
    QString BaseUrl() const;

    TPop3Settings settings_;
    std::function<bool()> cancelled_;
    void* handle_ = nullptr;  // CURL*
    QByteArray serverError_;  // the server's last "-ERR" line: why it refused
};
