#!/usr/bin/python3
"""A real FTP server for the publishing tests: pyftpdlib on 127.0.0.1.

Serves one user whose home is --home; the password comes from the environment
variable FTP_TEST_PASSWORD. Prints the listening port on a line of its own once
it accepts connections, and ends when its standard input closes. Every command
is appended to --log (the password masked), one line each, so that tests can
see what went over the wire.
Run it with /usr/bin/python3 (Debian's python3-pyftpdlib).
"""
import argparse
import fnmatch
import glob
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--log", help="file receiving every command")
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--cert", help="PEM with key and certificate: explicit TLS")
    parser.add_argument("--cut-after", type=int, default=0,
                        help="drop the session once, after this many bytes of a STOR")
    parser.add_argument("--read-limit", type=int, default=0,
                        help="bytes per second accepted on data connections")
    parser.add_argument("--tls13-only", action="store_true",
                        help="with --cert: TLS 1.3 only")
    parser.add_argument("--data-cert",
                        help="with --cert: PEM shown on data connections instead")
    parser.add_argument("--refuse-prot", action="store_true",
                        help="with --cert: answer PROT P with 534, take data in clear")
    parser.add_argument("--list-limit", type=int, default=0,
                        help="LIST, NLST and MLSD show at most this many entries (the first "
                             "by name), as hosts with a listing limit do")
    parser.add_argument("--glob", action="store_true",
                        help="NLST matches a name pattern (\"gamedata1*\") in its folder")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ.get("FTP_TEST_PASSWORD", ""), args.home,
                        perm="elradfmwMT")

    base = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    log = open(args.log, "a", buffering=1) if args.log else None
    cuts_left = [1 if args.cut_after else 0]

    class CutFS(AbstractedFS):
        def listdir(self, path):
            names = sorted(super().listdir(path))
            return names[:args.list_limit] if args.list_limit else names

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(("PASS ***" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            folder, pattern = os.path.split(path)
            if not (args.glob and glob.has_magic(pattern)):
                return super().ftp_NLST(path)
            names = sorted(fnmatch.filter(os.listdir(folder), pattern))
            if args.list_limit:
                names = names[:args.list_limit]
            data = "".join(name + "\r\n" for name in names).encode("utf8")
            self.push_dtp_data(data, cmd="NLST")
            return path

    dtp = ThrottledDTPHandler if args.read_limit else DTPHandler

    class Dtp(dtp):
        def handle_read(self):
            super().handle_read()
            if cuts_left[0] > 0 and self.tot_bytes_received >= args.cut_after:
                cuts_left[0] -= 1
                if log:
                    log.write("-- session cut\n")
                self.cmd_channel.close()

        handle_read_event = handle_read  # the base binds its own under this name

    if args.read_limit:
        Dtp.read_limit = args.read_limit
    if args.cert:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_DTPHandler

        data_context = None
        if args.data_cert:
            data_context = SSL.Context(SSL.TLS_METHOD)
            data_context.use_certificate_chain_file(args.data_cert)
            data_context.use_privatekey_file(args.data_cert)

        class TlsDtp(TLS_DTPHandler):
            # Every data connection is logged as "-- data tls" or "-- data clear".
            def __init__(self, sock, cmd_channel):
                if log:
                    log.write("-- data %s\n" % ("tls" if cmd_channel._prot else "clear"))
                super().__init__(sock, cmd_channel)

            def secure_connection(self, ssl_context):
                super().secure_connection(data_context or ssl_context)

        Handler.certfile = args.cert
        Handler.tls_control_required = True
        Handler.tls_data_required = not args.refuse_prot
        Handler.dtp_handler = TlsDtp
        if args.tls13_only:
            Handler.ssl_options |= SSL.OP_NO_TLSv1_2
        if args.refuse_prot:
            def refuse(self, line):
                if line.upper() == "P":
                    self.respond("534 Protection level refused.")
                else:
                    base.ftp_PROT(self, line)
            Handler.ftp_PROT = refuse
    else:
        Handler.dtp_handler = Dtp

    Handler.abstracted_fs = CutFS
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons_per_ip = args.max_cons_per_ip
    print(server.address[1], flush=True)
    # The test holds our standard input open; when it ends, even by a crash, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    logging.basicConfig(level=logging.WARNING)
    sys.exit(main())
