#!/usr/bin/env python3
"""A real FTP server for the tests: one user with write access to one folder, on loopback.

With --cert and --key it speaks explicit TLS and requires it on the control and the data
connections. With --throttle the data connections run at that many bytes a second. Each
accepted control connection prints a line "CONNECT", so tests can count connections.
With --port 0 it binds a port the kernel picks; "READY <port>" says which, once it listens.

With --cut-once RETR or STOR the first such command on a name ending in ".$$$" is cut
off (a RETR sends nothing, a STOR leaves the few bytes "cut off" in the file) and the
server then turns every connection away for --outage seconds: a peer whose link drops.
"""
import argparse
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--cut-once", choices=["RETR", "STOR"])
    parser.add_argument("--outage", type=float, default=0)
    args = parser.parse_args()

    base = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base = TLS_FTPHandler

        class SecureData(TLS_DTPHandler):
            # A client may secure the data connection before it sends the command that
            # uses it; the library would drop such a connection as idle.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                if not self.receive and not self._initialized:
                    return False
                return super().readable()

    outage = {"cut": args.cut_once, "until": 0.0}

    class Handler(base):
        def on_connect(self):
            if time.monotonic() < outage["until"]:
                self.close()
                return
            print("CONNECT", flush=True)

        def cut_off(self, command, file):
            if outage["cut"] != command or not file.endswith(".$$$"):
                return False
            outage["cut"] = None
            outage["until"] = time.monotonic() + args.outage
            if command == "STOR":
                with open(file, "wb") as partial:
                    partial.write(b"cut off")
            self.close()
            return True

        def ftp_RETR(self, file):
            if not self.cut_off("RETR", file):
                return super().ftp_RETR(file)

        def ftp_STOR(self, file, mode="w"):
            if not self.cut_off("STOR", file):
                return super().ftp_STOR(file, mode)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    # Tests try wrong passwords; the library would wait seconds before each answer.
    Handler.auth_failed_timeout = 0.1
    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        # Clients resume the control connection's TLS session on the data connections,
        # which the server refuses unless its context has a session id.
        from OpenSSL import SSL
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        context.set_session_id(b"qorv-ftp-test")
        Handler.ssl_context = context
        Handler.dtp_handler = SecureData
    if args.throttle > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.throttle
        dtp.write_limit = args.throttle
        Handler.dtp_handler = dtp

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("READY %d" % server.address[1], flush=True)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
