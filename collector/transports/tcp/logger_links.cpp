// Terminal links, tunnels and the transfers that follow a logger's uploads. This build
// answers these commands and keeps the tables; the relays between two connections and
// the configuration, firmware and limit-change transfers are not part of it yet, so
// those exchanges end after their first reply.
#include "collector/transports/tcp/logger_connection.h"
#include "collector/transports/tcp/tunnel_list.h"

void TTCPCollectorClient::TerminalLinkCommand() {
    QString serialNumber = Keys.SN;
    if (!Context->Stations->FindStation(serialNumber)) {
        Send(QStringLiteral("ERROR: Station unknown, SN=%1\r\n").arg(Keys.SN).toLatin1());
        DrainAfterError();
        return;
    }
    Keys.SN = serialNumber;
    Send("ACK+TLA\r\n");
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
    Send("ACK+TLA\r\n");
    ShowStatus(QStringLiteral("A terminal is waiting for a tunnel with data logger S/N: %1").arg(Keys.SN));
}

void TTCPCollectorClient::TunnelJoinCommand() {
    if (!Context->Tunnels || !Context->Tunnels->JoinTunnel(Io.Socket(), Keys.SN, Keys.SID)) {
        Send("ACK\r\n");
        IgnoreOneLine();
        return;
    }
    Send("ACK+TLR\r\n");
    ShowStatus(QStringLiteral("Secure tunnel with data logger S/N: %1 established").arg(Keys.SN));
    Context->Tunnels->RemoveTunnelOfLogger(Keys.SN, Keys.SID);
}

void TTCPCollectorClient::LinkWaitingTerminal() {
    if (Station) {
        Context->Stations->ReleaseLoggerSide(Link, Station);
    }
}
