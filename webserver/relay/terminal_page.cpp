/*
 * Serves one request of the browser terminal: typed bytes go to the collector, and its output
 * returns as hexadecimal text in a small XML document. ServeTerminal reuses the session's link
 * while the session's terminal is on the requested location; otherwise LinkTerminal checks the
 * right, finds the serial number and sends the login line. The conversation then runs under the
 * link's Exchange lock. A request that ends without a link resets the session's terminal location
 * to 0, so the next one tries a new connection.
 */
#include "webserver/relay/terminal_page.h"

#include <exception>

#include "datastore/common/date_time.h"
#include "datastore/common/utilities.h"
#include "datastore/sql/query_params.h"
#include "webserver/core/reply_forms.h"
#include "webserver/core/request_context.h"
#include "webserver/core/request_dispatcher.h"
#include "webserver/core/server_properties.h"
#include "webserver/pages/page_queries.h"
#include "webserver/pages/post_frame.h"
#include "webserver/relay/collector_lines.h"
#include "webserver/relay/collector_link.h"

namespace {

const QByteArray kNotConnected("ERROR: NOT CONNECTED\r\n");

void ReplyTerminal(httplib::Response& reply, const QString& content) {
    reply.status = 200;
    SetNoCacheForm(reply, "text/xml");
    reply.body = (QStringLiteral("<?xml version=\"1.0\"?>\r\n<terminal>") + content + QStringLiteral("</terminal>"))
                     .toStdString();
}

// The highest DAQCODE among the locations that share the location's LOCCODE.
QString TerminalSerialNumber(TIdVardelContext& context, int locationId) {
    TPageQuery locations(PageConnection(context), true);
    locations.query->SetSQL(QStringLiteral(
        "SELECT DAQCODE FROM LOCATIONS WHERE LOCCODE= (SELECT LOCCODE FROM LOCATIONS WHERE LOCID=:LOCID) "
        "ORDER BY DAQCODE DESC"));
    SetQueryParam(locations.query->Parameters, QStringLiteral("LOCID"), locationId, false, 0);
    locations.query->Open();
    return locations.query->Eof() ? QString() : locations.query->Fields(0)->AsString().trimmed();
}

// A new link for the location, with the terminal line sent; null when there is none.
TCollectorLinkRef LinkTerminal(TIdVardelContext& context, int locationId) {
    try {
        if (context.SessionSave->LocationRight(locationId) != 3) return nullptr;
        const QString serialNumber = TerminalSerialNumber(context, locationId);
        // A location without a row and one with a blank DAQCODE both end here, before a connection
        // slot is taken.
        if (serialNumber.isEmpty()) return nullptr;
        TCollectorLinkRef link = ConnectCollector(context);
        if (link) {
            // Set before the line goes out: Exchange isn't held here, so Expired could otherwise
            // count the link as one without a login.
            link->LoginSent = true;
            link->Send(TerminalLine(serialNumber, context.Properties->CollectorUser,
                                    context.Properties->CollectorPassword));
        }
        return link;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

QByteArray DecodeHexPairs(const QString& text) {
    QByteArray bytes;
    // "0D0A4" gives the bytes 13 and 10; at i = 4 the test 5 < 5 fails and the lone 4 is dropped.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        bytes.append(static_cast<char>(HexToInt(text.mid(i, 2)) & 0xFF));
    }
    return bytes;
}

void ServeTerminal(TIdVardelContext& context, int locationId, const httplib::Request& request,
                   httplib::Response& reply) {
    // The terminal sends bytes to a logger: only the terminal page itself may ask.
    if (!IsOwnFormPost(context, request)) {
        ReplyTerminal(reply, QString::fromLatin1(kNotConnected.toHex().toUpper()));
        // Must follow ReplyTerminal, which sets the status to 200.
        reply.status = 403;
        return;
    }
    try {
        TCollectorLinkRef link;
        context.SessionSave->With<int>(
            [&](TVardelSession& session) {
                if (locationId == 0 || session.TerminalLocationId != locationId) {
                    session.CloseCollectorSocket();  // also forgets the location
                } else {
                    // Can still be null for the right location, when the link was closed since;
                    // the login below then runs again.
                    link = session.CollectorSocket;
                }
                return 0;
            },
            0);
        // Stands outside the With call because LinkTerminal goes back to the session itself, for
        // the right and to store the link.
        if (!link) link = LinkTerminal(context, locationId);

        QString hex;
        if (link) {
            // Taken after With has returned: the code below enters the session while holding
            // Exchange, so taking the two in the opposite order could deadlock.
            std::unique_lock<std::timed_mutex> exchange(link->Exchange, kCollectorExchangeWait);
            if (!exchange.owns_lock()) throw std::runtime_error("The terminal is busy");
            const QByteArray typed = DecodeHexPairs(ParamNoCase(request, "data"));
            // Ends the terminal only when it is the whole input of one request (data=2B2B2B); with
            // other bytes around it, it is sent on like ordinary input.
            if (typed == "+++") {
                DropCollectorLink(context, link);
                link.reset();
            } else if (!typed.isEmpty() && !link->Send(typed)) {
                DropCollectorLink(context, link);
                link.reset();
            }
            if (link) {
                // Also runs when nothing was typed, so a request without data just collects
                // waiting output.
                const TQuietRead read = ReadUntilQuiet(link);
                hex = QString::fromLatin1(read.Bytes.toHex().toUpper());
                if (read.Broken) {
                    DropCollectorLink(context, link);
                    link.reset();
                } else {
                    context.SessionSave->With<int>(
                        [&](TVardelSession& session) {
                            // Another request may have replaced the link meanwhile.
                            if (session.CollectorSocket == link) {
                                // Recorded once the exchange has gone through; without it the next
                                // request would find another location, close this link and log in
                                // again.
                                session.TerminalLocationId = locationId;
                                session.LastCollectorActivity = Now();
                            }
                            return 0;
                        },
                        0);
                }
            }
        }
        if (!link) {
            context.SessionSave->SetTerminalLocation(0);
            // What came before the collector closed (its last notice) is shown too.
            hex += QString::fromLatin1(kNotConnected.toHex().toUpper());
        }
        ReplyTerminal(reply, hex);
    } catch (const std::exception& e) {
        // The message goes out as plain text rather than hexadecimal pairs, still with status 200;
        // escaping keeps characters such as < from breaking the XML.
        ReplyTerminal(reply, QString::fromLocal8Bit(e.what()).toHtmlEscaped());
    }
}
