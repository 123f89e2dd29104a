#!/usr/bin/env python3
"""A real SMTP receiver for the tests: aiosmtpd on loopback, every mail stored in a Maildir.

--tlscert/--tlskey offer STARTTLS and require it; --smtpscert/--smtpskey speak TLS from the
start (implicit TLS); --user/--password require a login (only over TLS). With --port 0 it
binds a port the kernel picks. Prints "READY <port>" once it accepts connections and stops
on SIGTERM.
"""
import argparse
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class BoundController(Controller):
    """Takes the port the server got, where it was asked for port 0."""

    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--tlscert")
    parser.add_argument("--tlskey")
    parser.add_argument("--smtpscert")
    parser.add_argument("--smtpskey")
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()

    parameters = {}
    if args.tlscert:
        parameters["tls_context"] = server_context(args.tlscert, args.tlskey)
        parameters["require_starttls"] = True
    if args.user:
        def authenticator(server, session, envelope, mechanism, auth_data):
            good = (auth_data.login or b"").decode() == args.user and \
                (auth_data.password or b"").decode() == args.password
            return AuthResult(success=good)
        parameters["authenticator"] = authenticator
        parameters["auth_required"] = True
        parameters["auth_require_tls"] = True
    ssl_context = server_context(args.smtpscert, args.smtpskey) if args.smtpscert else None
    # A generous bound: the machine may be busy.
    controller = BoundController(Mailbox(args.maildir), hostname="127.0.0.1", port=args.port,
                                 ssl_context=ssl_context, ready_timeout=60, **parameters)
    controller.start()
    print("READY %d" % controller.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
