#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class TStationTable;
class TStatusDisplay;
class TTunnelList;
class TPeerAddressLimit;
class TLoginBackOff;
class TUploadWriteFailures;

// The waits of the logger protocol, in milliseconds. The defaults are what loggers,
// terminals and the DirectIP gateway are used to; tests shorten them.
struct TLoggerTimeouts {
    int ChallengeDelayMs = 20;      // before the challenge goes out
    int FirstBytesMs = 3000;        // per byte of the first 15 bytes
    int LineMs = 8000;              // per byte of the rest of the first line
    int PromptMs = 30000;           // per byte of an answer to a terminal prompt
    int TerminalLoginMs = 8000;     // per byte of the user and password answers
    int NextLineMs = 60000;         // per byte of the next line of a connection
    int SkipToLineFeedMs = 1000;    // dropping the rest of the login line
    int DataByteMs = 8000;          // per byte of uploaded data
    int AesBlockRestMs = 8000;      // at least this per byte for the rest of an AES block
    int ReplyLineMs = 8000;         // per byte of the line a logger sends after a reply
    int RefusalDrainReadMs = 4000;  // per read while draining after a refusal
    int DrainFirstReadMs = 1000;    // the first read of the drain after an error reply
    int DrainWindowMs = 800;        // how long a drain goes on
    int DirectIpByteMs = 8000;      // per byte of a DirectIP message after its first 15
    int DirectIpConfirmMs = 1000;   // waiting for the gateway after the confirmation
    int CloseDrainMs = 2000;        // reading leftover input while closing gracefully
    int SendTimeoutMs = 60000;      // a peer that stops reading fails the send
    int FtpConnectMs = 30000;       // forwarding FTP: connecting and each read
    int FtpTransferMs = 60000;      // forwarding FTP: an upload is aborted after this
    // Configuration, firmware and limit-change transfers to a logger:
    int TransferSkipLineMs = 1000;    // per line of input skipped before the start bytes
    int TransferAnswerByteMs = 8000;  // per byte of the answer to the start bytes
    int TransferFinalByteMs = 30000;  // per byte of the final answer
    int TransferChunkPauseMs = 100;   // after each chunk from the second attempt on
    // Terminal links and tunnels:
    int LinkWaitMs = 1000;           // between the waiting texts to a terminal
    int RelayFlushMs = 50;           // a relay sends what it holds after this quiet time
    int TerminalRelayFlushMs = 100;  // the same from a terminal to its logger
    int RelayIdleMs = 300000;        // a relay with nothing to carry for this long ends
    // From the accept to the accepted login line, whatever the waits per byte: a peer that
    // trickles bytes cannot hold a connection slot (INI tcplogintimeout, seconds).
    int LoginDeadlineMs = 30000;
    // The same for a terminal user typing at the prompts (INI tcpterminallogintimeout).
    int TerminalLoginDeadlineMs = 180000;
};

// What the TCP server hands every connection.
struct TLoggerServerSettings {
    QString ImportDirectory;
    QString ConfigTransferDirectory;
    QString TcpUser;                   // INI tcpuser
    QString TcpPassword;               // INI tcppsw
    QString TunnelToken;               // INI tunneltoken
    QStringList UsersWithoutPassword;  // TCP2FTP users whose entry has no password
    // The Iridium DirectIP gateway (INI directipgateway): a peer with exactly this address
    // text sends DirectIP messages instead of logging in. Empty: no DirectIP.
    QString DirectIpGateway;
    // The most connections served at once (INI tcpmaxconnections); a connection beyond
    // it is closed at once, so a flood cannot exhaust the threads.
    int MaxConnections = 500;
    // The largest upload taken in (INI tcpmaxupload, bytes): a larger SIZE is refused and
    // data without SIZE stop being read at this many bytes.
    qint64 MaxUploadBytes = 64LL * 1024 * 1024;
    // The most connections from one peer address at once (INI tcpmaxperaddress), well
    // below MaxConnections, so that a few machines cannot take every slot.
    int MaxConnectionsPerAddress = 32;
    TLoggerTimeouts Timeouts;
};

// The settings and shared tables of all connections. The connections hold it shared:
// the tunnel list lives as long as the last of them.
struct TLoggerContext {
    TLoggerServerSettings Settings;
    TStatusDisplay* StatusDisplay = nullptr;  // none in service mode
    TStationTable* Stations = nullptr;        // owned by the collector, outlives the connections
    std::shared_ptr<TTunnelList> Tunnels;
    std::shared_ptr<TPeerAddressLimit> AddressLimit;
    std::shared_ptr<TLoginBackOff> LoginBackOff;
    // Runs of uploads that could not be saved, for the log file; none: not logged.
    std::shared_ptr<TUploadWriteFailures> WriteFailures;
};
