/*
 * Serves one logger connection on its own thread, from the challenge to the graceful close.
 * Execute sends the challenge and reads the first 15 bytes, which go either to the DirectIP
 * handler or to Converse. Converse turns a line into Keys, checks the login and runs the command,
 * repeating while CNT promises more lines; work waiting for the logger follows the loop. The login
 * check must come before the command, since it also sets the password, root location, forwarding
 * mode and FTP session that the commands use.
 */
#include "collector/transports/tcp/logger_connection.h"

#include <QElapsedTimer>

#include "collector/core/safe_file_names.h"
#include "unattended/login_back_off.h"
#include "collector/transports/tcp/tunnel_list.h"
#include "datastore/common/utilities.h"

namespace {

// Answers to terminal prompts may begin with what the terminal sent after the last
// Enter (a line feed or a zero byte).
QString PromptAnswer(const QByteArray& bytes) {
    // Only leading bytes are dropped: "\n1234" gives "1234", while a line feed further in stays.
    qsizetype start = 0;
    while (start < bytes.size() && (bytes[start] == '\n' || bytes[start] == '\0')) {
        ++start;
    }
    return QString::fromLatin1(bytes.mid(start));
}

// Spaces and control characters count as blank, and so does an empty text, which is what ReadLine
// returns on a time-out or failure.
bool IsBlank(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > ' ') {
            return false;
        }
    }
    return true;
}

}  // namespace

// The initializers read Context, not the parameter, which is empty once moved from. This relies on
// Context being declared before Settings, Timeouts and Io. Settings and Timeouts are references
// into the context, which the shared pointer keeps alive.
TTCPCollectorClient::TTCPCollectorClient(std::shared_ptr<TSocketHandle> socket,
                                         std::shared_ptr<const TLoggerContext> context, int connectionNumber)
    : Context(std::move(context)),
      Settings(Context->Settings),
      Timeouts(Context->Settings.Timeouts),
      ConnectionNumber(connectionNumber),
      Io(std::move(socket), Context->StatusDisplay) {
    Io.AesBlockRestMs = Timeouts.AesBlockRestMs;
    TcpPassword = Settings.TcpPassword;
}

TTCPCollectorClient::~TTCPCollectorClient() {
    // The thread uses the members until run returns, so they must not be destroyed earlier.
    wait();
}

std::function<void()> TTCPCollectorClient::Waker() const {
    // A weak pointer lets the waker outlive the connection: it neither keeps the socket open nor
    // touches one that is gone.
    std::weak_ptr<TSocketHandle> socket = Io.Socket();
    return [socket] {
        if (auto handle = socket.lock()) {
            handle->ShutDown();
        }
    };
}

void TTCPCollectorClient::run() {
    // An exception leaving a thread's run would end the whole process. The clean-up has a try
    // block of its own so that it also happens after Execute has thrown.
    try {
        Execute();
    } catch (...) {
    }
    try {
        UploadFile.reset();
        FtpClose();
        Io.Aes.reset();
        Io.Socket()->CloseGracefully(Timeouts.CloseDrainMs);
    } catch (...) {
    }
}

void TTCPCollectorClient::Execute() {
    Challenge = MakeChallenge(ConnectionNumber);
    // The deadline starts before the challenge delay, so that delay counts towards it.
    Io.SetDeadline(Timeouts.LoginDeadlineMs);
    Io.PeerAddress = PeerAddressText(Io.Descriptor());
    // An empty gateway setting turns DirectIP off. The gateway gets neither the delay nor a
    // challenge.
    DirectIp = !Settings.DirectIpGateway.isEmpty() && Io.PeerAddress == Settings.DirectIpGateway;
    if (!DirectIp) {
        msleep(static_cast<unsigned long>(Timeouts.ChallengeDelayMs));
        if (!SendAllBytes(Io.Descriptor(), "CHL=" + ChallengeText(Challenge).toLatin1() + "\r\r")) {
            return;
        }
    }
    QByteArray first;
    const bool complete = Io.ReadBytes(first, 15, Timeouts.FirstBytesMs, false);
    if (DirectIp) {
        ReceiveDirectIpMessage(first, complete);
        return;
    }
    Converse(first);
}

void TTCPCollectorClient::Converse(const QByteArray& firstBytes) {
    bool firstPass = true;
    for (;;) {
        if (isInterruptionRequested()) {
            return;
        }
        QString line;
        if (firstPass) {
            line = ReadFirstLine(firstBytes);
            if (line.isEmpty()) {
                return;
            }
        } else {
            // A blank or missing later line returns instead of breaking, so the work after the
            // loop is skipped.
            line = QString::fromLatin1(Io.ReadLine(QString(), false, Timeouts.NextLineMs, false, '\r'));
            if (IsBlank(line)) {
                return;
            }
        }
        firstPass = false;

        if (HasNameValuePairs(line)) {
            ParseLine(line);
        } else {
            ReadTerminalLogin(line);
        }
        // A logger without a serial number may go on only when FAT is positive; otherwise the
        // connection closes without a reply.
        const bool wantsSerialNumber = Keys.FAT > 0 && Keys.SN.isEmpty();
        if (Keys.SN.isEmpty() && !wantsSerialNumber) {
            return;
        }
        if (Keys.NAME.isEmpty() && !Keys.SN.isEmpty()) {
            Keys.NAME = SafeFileNamePart(QStringLiteral("%1-%2").arg(Keys.MODULE, Keys.SN));
        }
        // The login is checked again for every line, as each one is parsed into the same Keys.
        Accepted = CheckLogin();
        if (!Accepted) {
            Refuse();
            return;
        }
        Io.SetDeadline(-1);  // from here on only the waits per byte hold
        if (wantsSerialNumber) {
            // Only an accepted logger gets a number: refused peers must not use them up.
            // Written back at once under the table's lock, so two loggers asking at the
            // same time never get the same number.
            GeneratedSerialNumber = Context->Stations->NextGeneratedSerialNumber();
            Keys.SN = QString::number(GeneratedSerialNumber);
            // The fallback above was skipped while SN was empty, so the name is built here: module
            // "M" and number 1001 give "M-1001".
            if (Keys.NAME.isEmpty()) {
                Keys.NAME = SafeFileNamePart(QStringLiteral("%1-%2").arg(Keys.MODULE, Keys.SN));
            }
        }
        const TNext next = RunCommand();
        if (next == TNext::EndConnection) {
            return;
        }
        // With CNT 2 or more another line is read; with 1 or less the loop ends.
        if (next == TNext::EndLoop || Keys.CNT <= 1) {
            break;
        }
    }
    FtpClose();
    if (LastCommand == 1 || LastCommand == 4 || LastCommand == 5 || LastCommand == 6) {
        TransferPendingWork();
    }
    // UpdateLink sets this terminal during an upload or a call registration.
    if (WaitingTerminal) {
        LinkWaitingTerminal();
    }
}

QString TTCPCollectorClient::ReadFirstLine(const QByteArray& firstBytes) {
    // The first 15 bytes (zero bytes for those that did not come) begin the line.
    QByteArray bytes = firstBytes + Io.ReadLine(QString(), false, Timeouts.LineMs, false, '\r');
    const qsizetype end = bytes.indexOf('\r');
    if (end >= 0) {
        bytes.truncate(end);  // a line shorter than 15 bytes
    }
    if (Io.DeadlineExpired()) {
        return {};  // what came before the deadline is no line to act on
    }
    // A silent peer leaves 15 padding zeros, which become an empty line here and so lead to the
    // prompt.
    bytes.replace('\0', QByteArray());
    QString line = QString::fromLatin1(bytes);
    if (IsBlank(line)) {
        // A terminal user: ask for the logger, giving a person time to type.
        Io.SetDeadline(Timeouts.TerminalLoginDeadlineMs);
        line = PromptAnswer(
            Io.ReadLine(QStringLiteral("\fLogger SN or Name"), false, Timeouts.PromptMs, true, '\r'));
        if (IsBlank(line)) {
            return {};
        }
    }
    return line;
}

void TTCPCollectorClient::ReadTerminalLogin(const QString& line) {
    // Restarts the deadline, so the user and password prompts share a full period however long the
    // first line took.
    Io.SetDeadline(Timeouts.TerminalLoginDeadlineMs);
    Keys.CMD = 2;
    Keys.SN = line;
    Keys.USR = PromptAnswer(Io.ReadLine(QStringLiteral("User"), false, Timeouts.TerminalLoginMs, true, '\r'));
    Keys.PSW =
        PromptAnswer(Io.ReadLine(QStringLiteral("Password"), true, Timeouts.TerminalLoginMs, true, '\r'));
}

void TTCPCollectorClient::ParseLine(const QString& line) {
    const std::unique_ptr<TStringList> pairs = ParseNameValueList(line, QLatin1Char('&'));
    // Accepted is false only for the first line, because a refused login ends the conversation.
    // The AES choice therefore holds for the whole connection.
    if (!Accepted) {
        ReadFirstLineKeys(*pairs, Keys);
        // The logger's line feed after the carriage return comes before any framing.
        Io.ReadLine(QString(), false, Timeouts.SkipToLineFeedMs, false, '\n');
        if (Keys.AES > 0) {
            Io.Aes = std::make_unique<QORV_AES>();
        }
    }
    ReadLineKeys(*pairs, Keys, Now());
}

bool TTCPCollectorClient::CheckLogin() {
    TLoginBackOff* backOff = Context->LoginBackOff.get();
    // While an address is held back after repeated failures its logins are refused
    // unchecked, with the usual refusal, so that guessing learns nothing.
    if (backOff && backOff->HeldBack(Io.PeerAddress)) {
        // Returns before Note, so a held-back attempt is not recorded as a failure.
        return false;
    }
    const bool accepted = CheckCredentials();
    if (backOff) {
        backOff->Note(Io.PeerAddress, accepted);
    }
    return accepted;
}

// The checks run from the narrowest to the station table, and the first match wins. The first
// three leave RootLocation and ForwardMode as they were; only a station match sets them.
bool TTCPCollectorClient::CheckCredentials() {
    NewPassword.clear();
    // A logger may join a tunnel without a user check, but only one that a tunnel
    // server is waiting on with this serial number and session id.
    if (Keys.CMD == 18 && Context->Tunnels && Context->Tunnels->IsWaiting(Keys.SN, Keys.SID)) {
        return true;
    }
    if (Keys.CMD == 17 && !Settings.TunnelToken.isEmpty() &&
        CheckPassword(Settings.TunnelToken, Keys.TOKEN, Challenge, Io.Aes.get())) {
        return true;
    }
    if (OwnLoginAccepts(Settings.TcpUser, Settings.TcpPassword, Keys.USR, Keys.PSW, Challenge,
                        Io.Aes.get())) {
        return true;
    }
    TCredentialsRequest request;
    request.SN = Keys.SN;
    request.USR = Keys.USR;
    request.PSW = Keys.PSW;
    request.SkipUserEntries = Keys.CMD == 2 || Keys.CMD == 16 || Keys.CMD == 7 || Keys.CMD == 8;
    request.Challenge = Challenge;
    request.Aes = Io.Aes.get();
    request.TcpUser = Settings.TcpUser;
    request.TcpPassword = Settings.TcpPassword;
    TCredentialsResult result;
    ForwardMode = 1;
    if (!FindCredentials(*Context->Stations, request, result)) {
        return false;
    }
    RootLocation = result.RootLocation;
    // UpdateLink later passes this password to the station table.
    TcpPassword = result.AcceptedPassword;
    NewPassword = result.NewPassword;
    ForwardMode = result.Forward.Mode;
    // Upload tests bit 1 for the import folder and 2 or more for FTP: mode 2 only forwards, mode 3
    // does both. The session opens during the login, so a failed FTP connection refuses the login
    // before any command runs.
    if (ForwardMode >= 2) {
        FtpClose();
        Ftp = std::make_unique<TFtpForward>();
        QString error;
        if (!Ftp->Open(result.Forward.FtpLocation, result.Forward.FtpUser, result.Forward.FtpPassword,
                       ForwardMode, Timeouts.FtpConnectMs, error)) {
            Ftp.reset();
            ShowStatus(error);
            return false;
        }
    }
    return true;
}

void TTCPCollectorClient::Refuse() {
    Io.Aes.reset();  // the refusal goes out unframed
    const QString what = Keys.CMD == 17 ? QStringLiteral("tunnel token") : QStringLiteral("credentials");
    Send(QStringLiteral("ERROR: Invalid %1\r\n").arg(what).toLatin1());
    ShowStatus(QStringLiteral("%1(%2) supplied invalid %3").arg(Keys.NAME, Keys.SN, what));
    QElapsedTimer clock;
    clock.start();
    char byte = 0;
    // Closing a socket with unread input can reset the connection and lose the refusal on its way.
    // What the peer still sends is discarded until it pauses or the window ends.
    while (clock.elapsed() < Timeouts.DrainWindowMs &&
           Io.RawReceiveByte(Timeouts.RefusalDrainReadMs, byte) == 1) {
    }
}

void TTCPCollectorClient::FtpClose() {
    // May be called repeatedly: a second call finds no session and does nothing.
    if (Ftp) {
        Ftp->Close();
        Ftp.reset();
    }
}

QString UploadExtension(int command) {
    switch (command) {
        case 1:
            return QStringLiteral("txt");
        case 4:
            return QStringLiteral("jpg");
        case 5:
            return QStringLiteral("csv");
        case 6:
            return QStringLiteral("json");
        default:
            return {};
    }
}

QString UploadFileName(const TLoginKeys& keys, const QString& extension) {
    // One arg call fills all five places in a single pass, so a "%1" inside a value is not
    // replaced again.
    return QStringLiteral("%1_%2_%3_%4.%5")
        .arg(SafeFileNamePart(keys.MODULE), SafeFileNamePart(keys.NAME), SafeFileNamePart(keys.SN),
             SafeFileNamePart(keys.TS), extension);
}
