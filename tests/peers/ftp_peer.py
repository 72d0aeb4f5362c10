#!/usr/bin/python3
"""An FTP server on loopback for the transfer tests and the benchmark (pyftpdlib).

Serves --root for user --user/--password, binds port 0 and prints "READY <port>".
  --tls CERT KEY   explicit FTPS (AUTH TLS) required on control and data connections.
  --no-mlsd        a server without MLST/MLSD: the client must use LIST.
  --hostile        the listing of the root also names an entry "../x".
  --cut NAME       a download of NAME stops after half of the file, as a dropped connection would.
  --late-handshake the TLS handshake of a data connection is finished only after the transfer command,
                   and the server then stalls for a second, as a busy server does: an uploading client has
                   sent everything and closed the connection before the server reads it.
"""
import argparse
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="user")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--no-mlsd", action="store_true")
    ap.add_argument("--hostile", action="store_true")
    ap.add_argument("--cut")
    ap.add_argument("--late-handshake", action="store_true")
    ap.add_argument("--logins", help="a file that gets one line per successful login")
    args = ap.parse_args()

    class CutFile:
        def __init__(self, real, limit):
            self.real, self.limit, self.sent = real, limit, 0
            self.name = real.name
            self.closed = False

        def read(self, size=-1):
            if self.sent >= self.limit:
                raise OSError("connection dropped")
            data = self.real.read(min(size if size > 0 else self.limit, self.limit - self.sent))
            self.sent += len(data)
            return data

        def close(self):
            self.closed = True
            self.real.close()

        def __getattr__(self, name):
            return getattr(self.real, name)

    class PeerFS(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            if args.cut and "r" in mode and os.path.basename(filename) == args.cut:
                return CutFile(f, os.path.getsize(filename) // 2)
            return f

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
            if args.hostile and os.path.realpath(basedir) == os.path.realpath(self.root):
                yield b"type=file;size=3;modify=20260101000000; ../x\r\n"

        def format_list(self, basedir, listing, ignore_err=True):
            yield from super().format_list(basedir, listing, ignore_err)
            if args.hostile and os.path.realpath(basedir) == os.path.realpath(self.root):
                yield b"-rw-r--r--   1 owner    group           3 Jan 01  2026 ../x\r\n"

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.tls:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base = TLS_FTPHandler

        class PeerDTP(TLS_DTPHandler):
            _handshake_steps = 0
            _judged = False

            # pyftpdlib 1.5.7 closes a data connection that is readable before the transfer
            # command arrives, taking it for a disconnect; a client that starts TLS on the data
            # connection at once (libcurl, curl) sends its hello exactly then. Wait for the command.
            def readable(self):
                if not self._initialized and not self.receive:
                    if args.late_handshake and self._handshake_steps > 0:
                        return False
                    return self._ssl_accepting or self._ssl_want_read
                return super().readable()

            def _do_ssl_handshake(self):
                self._handshake_steps += 1
                return super()._do_ssl_handshake()

            def enable_receiving(self, type, cmd):
                super().enable_receiving(type, cmd)
                if args.late_handshake:
                    time.sleep(1.0)

            # pyftpdlib takes any end of an upload's connection for its end, a reset included, and
            # answers 226. A server that counts an upload complete only when the client closed TLS
            # (close_notify) answers 426 instead, so that a cut upload is never reported complete.
            def close(self):
                if (not self._judged and self.receive and self.transfer_finished
                        and isinstance(self.socket, SSL.Connection)
                        and not self.socket.get_shutdown() & SSL.RECEIVED_SHUTDOWN):
                    self.transfer_finished = False
                    self._resp = ("426 Data connection cut; transfer aborted.", logging.debug)
                self._judged = True
                super().close()
    else:
        base = FTPHandler

    class Handler(base):
        def on_login(self, username):
            if args.logins:
                with open(args.logins, "a") as f:
                    f.write(username + "\n")

    if args.tls:
        Handler.dtp_handler = PeerDTP

    Handler.authorizer = authorizer
    Handler.abstracted_fs = PeerFS
    Handler.banner = "test peer ready"
    Handler.auth_failed_timeout = 0  # refused logins answer at once
    if args.tls:
        Handler.certfile = args.tls[0]
        Handler.keyfile = args.tls[1]
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        # TLS 1.3 sends session tickets after the handshake. A server that finishes a data connection's
        # handshake late sends them to a client that has uploaded everything and closed already; the
        # client's system answers with a reset that drops what it had not yet sent, the end of the file.
        # The peer sends no tickets (pyOpenSSL has no call for it: libssl's own), else speaks TLS 1.2,
        # whose tickets are part of the handshake.
        context = Handler.get_ssl_context()
        try:
            import ctypes
            from OpenSSL._util import ffi
            libssl = ctypes.CDLL("libssl.so.3")
            libssl.SSL_CTX_set_num_tickets.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
            if libssl.SSL_CTX_set_num_tickets(int(ffi.cast("uintptr_t", context._context)), 0) != 1:
                raise OSError("SSL_CTX_set_num_tickets failed")
        except (OSError, AttributeError, ImportError):
            context.set_max_proto_version(SSL.TLS1_2_VERSION)
    if args.cut:
        Handler.use_sendfile = False  # the cut happens in read()
    if args.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k not in ("MLSD", "MLST")}

    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    print("READY %d" % server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=False)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    logging.basicConfig(level=logging.ERROR)
    sys.exit(main())
