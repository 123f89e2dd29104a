// Terminal links and tunnels: a terminal waits on the collector for a logger's call and
// is then joined with it; a tunnel server and a logger meet by serial number and session
// id. Each side relays what it reads to the other's socket until one side goes quiet or
// closes; the side that ends first shuts the other's socket down, which ends the other
// relay. A partner's socket is only ever shut down or written through its handle, never
// closed from here, so its number cannot reach a stranger.
#include <QElapsedTimer>
#include <cmath>

#include "collector/transports/tcp/logger_connection.h"
#include "collector/transports/tcp/tunnel_list.h"

namespace {

// A relay sends once it holds this many bytes.
constexpr qsizetype kRelaySendSize = 1029;
// How long a relay waits at most before it looks at its idle time again.
constexpr int kRelayPollMs = 100;

// "1d+06:00:00": whole days, then the rest as hh:nn:ss, rounded to the second.
QString DaysAndTime(double days) {
    const qint64 seconds = std::llround(std::abs(days) * kSecondsPerDay);
    return QString::asprintf("%lldd+%02lld:%02lld:%02lld", seconds / 86400, seconds % 86400 / 3600,
                             seconds % 3600 / 60, seconds % 60);
}

}  // namespace

QString TerminalWaitMessage(double daysToCall, const QString& serialNumber) {
    return QStringLiteral("\f%1: %2, SN=%3\r\n")
        .arg(daysToCall >= 0 ? QStringLiteral("LINK_EXPECTED_IN") : QStringLiteral("LINK_OVERDUE_BY"),
             DaysAndTime(daysToCall), serialNumber);
}

bool TTCPCollectorClient::Pause(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!isInterruptionRequested()) {
        const qint64 left = milliseconds - clock.elapsed();
        if (left <= 0) {
            return true;
        }
        msleep(static_cast<unsigned long>(std::min<qint64>(left, 50)));
    }
    return false;
}

void TTCPCollectorClient::Relay(const TSocketRef& partner, const QString& keyText, int flushMs) {
    QByteArray buffer;
    buffer.reserve(kRelaySendSize + 1);
    QElapsedTimer sinceByte;  // the last byte read
    QElapsedTimer sinceWork;  // the last byte read or the last send
    sinceByte.start();
    sinceWork.start();
    const auto flush = [&] {
        const bool sent = Io.SendTo(partner, buffer, keyText) >= 0;
        buffer.clear();
        sinceWork.restart();
        return sent;
    };
    for (;;) {
        const qint64 wait = buffer.isEmpty()
                                ? std::min<qint64>(Timeouts.RelayIdleMs - sinceWork.elapsed(), kRelayPollMs)
                                : flushMs - sinceByte.elapsed();
        char byte = 0;
        const int got = Io.ReceiveByte(static_cast<int>(std::max<qint64>(wait, 0)), byte);
        if (got < 0) {
            break;  // the peer closed, or the partner's side shut this socket down
        }
        if (got == 1) {
            buffer.append(byte);
            sinceByte.restart();
            sinceWork.restart();
            if (buffer.size() >= kRelaySendSize && !flush()) {
                return;
            }
            continue;
        }
        if (!buffer.isEmpty()) {
            if (sinceByte.elapsed() >= flushMs && !flush()) {
                return;
            }
        } else if (sinceWork.elapsed() >= Timeouts.RelayIdleMs) {
            return;  // quiet for too long
        }
    }
    if (!buffer.isEmpty()) {
        flush();  // what came before the end still reaches the partner
    }
}

TStationConnection TTCPCollectorClient::OwnLink() const {
    TStationConnection own;
    own.Socket = Io.Socket();
    own.UsesAes = Io.Aes != nullptr;
    own.AesKey = Io.Aes ? Io.Aes->KeyText : QString();
    return own;
}

void TTCPCollectorClient::TerminalLinkCommand() {
    QString serialNumber = Keys.SN;
    TStationLink* station = Context->Stations->FindStation(serialNumber);
    if (!station) {
        Send(QStringLiteral("ERROR: Station unknown, SN=%1\r\n").arg(Keys.SN).toLatin1());
        DrainAfterError();
        return;
    }
    Keys.SN = serialNumber;
    if (Send("ACK+TLA\r\n") < 0) {
        return;
    }
    const TStationConnection own = OwnLink();
    while (!isInterruptionRequested()) {
        const TTerminalWait wait = Context->Stations->TerminalWaitStep(own, station);
        if (wait.State == TTerminalLinkState::Linked) {
            if (Io.SendTo(wait.LoggerSocket, "\r", wait.LoggerKey) >= 0) {
                Relay(wait.LoggerSocket, wait.LoggerKey, Timeouts.TerminalRelayFlushMs);
            }
            break;
        }
        const QString message = wait.State == TTerminalLinkState::Busy
                                    ? QStringLiteral("\fLINK_BUSY: SN=%1\r\n").arg(Keys.SN)
                                    : TerminalWaitMessage(wait.DaysToCall, Keys.SN);
        if (Send(message.toLatin1()) < 0 || !Pause(Timeouts.LinkWaitMs)) {
            break;
        }
    }
    Context->Stations->ReleaseTerminalSide(own, station);
}

void TTCPCollectorClient::LinkWaitingTerminal() {
    if (!Station) {
        return;
    }
    const QString established = QStringLiteral("ACK+TLE\r\n\fLINK_ESTABLISHED: SN=%1\r\n").arg(Keys.SN);
    if (Io.SendTo(WaitingTerminal, established.toLatin1(), TerminalKey) >= 0) {
        Relay(WaitingTerminal, TerminalKey, Timeouts.RelayFlushMs);
        Io.SendTo(WaitingTerminal, QStringLiteral("\fLINK_BROKEN: SN=%1\r\n").arg(Keys.SN).toLatin1(),
                  TerminalKey);
        Pause(Timeouts.LinkWaitMs);
    }
    Context->Stations->ReleaseLoggerSide(Link, Station);
}

void TTCPCollectorClient::TunnelRequestCommand() {
    const QString request = QStringLiteral("&HOST=%1&PORT=%2&UTC=%3&SID=%4&CHL=%5&KEY=%6")
                                .arg(Keys.HOST, Keys.PORT, Keys.UTC, Keys.SID, Keys.CHL, Keys.KEY);
    Context->Stations->SetTunnelRequest(Keys.SN, request);
    Send("ACK\r\n");
    ShowStatus(QStringLiteral("A terminal requested a tunnel for data logger S/N: %1").arg(Keys.SN));
    IgnoreOneLine();
}

void TTCPCollectorClient::TunnelServerCommand() {
    if (!Context->Tunnels || Send("ACK+TLA\r\n") < 0) {
        return;
    }
    ShowStatus(QStringLiteral("A terminal is waiting for a tunnel with data logger S/N: %1").arg(Keys.SN));
    Context->Tunnels->AddTunnel(Io.Socket(), Keys.SN, Keys.SID);
    while (!isInterruptionRequested()) {
        if (const TSocketRef logger = Context->Tunnels->FindTunnelLogger(Keys.SN, Keys.SID)) {
            Relay(logger, Io.Aes ? Io.Aes->KeyText : QString(), Timeouts.RelayFlushMs);
            break;
        }
        // What the tunnel server sends before the logger joins is dropped; what comes
        // once it has joined is the tunnel's.
        if (!Io.WaitForInput(kRelayPollMs) || Context->Tunnels->FindTunnelLogger(Keys.SN, Keys.SID)) {
            continue;
        }
        char byte = 0;
        if (Io.ReceiveByte(0, byte) < 0) {
            break;
        }
    }
    Context->Tunnels->RemoveTunnelOfTerminal(Keys.SN, Keys.SID);
    ShowStatus(QStringLiteral("A terminal has closed the tunnel with data logger S/N: %1").arg(Keys.SN));
}

void TTCPCollectorClient::TunnelJoinCommand() {
    const TSocketRef server =
        Context->Tunnels ? Context->Tunnels->JoinTunnel(Io.Socket(), Keys.SN, Keys.SID) : nullptr;
    if (!server) {
        Send("ACK\r\n");
        IgnoreOneLine();
        return;
    }
    const TDateTime paired = Now();
    QElapsedTimer duration;
    duration.start();
    if (Send("ACK+TLR\r\n") >= 0) {
        ShowStatus(QStringLiteral("Secure tunnel with data logger S/N: %1 established").arg(Keys.SN));
        Relay(server, Io.Aes ? Io.Aes->KeyText : QString(), Timeouts.RelayFlushMs);
        const double seconds = duration.elapsed() / 1000.0;
        ShowStatus(QStringLiteral("Secure tunnel with data logger S/N: %1 finished after %2 seconds")
                       .arg(Keys.SN)
                       .arg(static_cast<qint64>(seconds)));
        if (Settings.TunnelToken.contains(QLatin1String("yT")) && !Settings.ImportDirectory.isEmpty()) {
            WriteTunnelDuration(paired, seconds);
        }
    }
    Context->Tunnels->RemoveTunnelOfLogger(Keys.SN, Keys.SID);
}

void TTCPCollectorClient::WriteTunnelDuration(TDateTime paired, double seconds) {
    // An import file of its own station, "TLR_" and the serial number, read as a text log.
    TLoginKeys keys = Keys;
    keys.MODULE = QStringLiteral("QORV");
    keys.NAME = QStringLiteral("TLR_") + Keys.SN;
    const QByteArray content =
        "L;TLR-DURATION;Tunnel link duration;sec\r\n" +
        QString::asprintf("D;%s;TLR-DURATION;%lf\r\n",
                          qPrintable(FormatDateTime(QStringLiteral("yymmddhhnnss"), paired)), seconds)
            .toLatin1();
    QString error;
    SaveImportFile(Settings.ImportDirectory, keys, QStringLiteral("txt"), content,
                   error);  // failures ignored
}
