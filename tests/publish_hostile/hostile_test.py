#!/usr/bin/python3
"""quorvel-publish against FTP servers on 127.0.0.1 that misbehave the way hosts
and networks do, one server per row, with default settings. Each row checks the
exit status, the message and the time taken (at most BOUND_S), that the files
on the server are the local ones or a final error was given, that no injected
command ran and that nothing was written outside the target folder.

  hostile_test.py --publish BIN --convert BIN --fixtures DIR ROW

Run with /usr/bin/python3 (Debian's python3-pyftpdlib).
"""
import argparse
import logging
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xml.dom.minidom

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

BOUND_S = 60
USER, PASSWORD = "tester", "s3cret-Pw"
GAMES = "vyr_quorvel_games"


class Server:
    """pyftpdlib in a thread on a free port; handler and dtp are subclasses."""

    def __init__(self, home, handler=FTPHandler, dtp=None):
        self.commands = []
        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, PASSWORD, home, perm="elradfmwMT")
        log = self.commands

        class Logged(handler):
            def pre_process_command(self, line, cmd, arg):
                log.append("PASS ***" if cmd == "PASS" else line)
                return super().pre_process_command(line, cmd, arg)

        Logged.authorizer = authorizer
        Logged.auth_failed_timeout = 0
        Logged.permit_foreign_addresses = False
        if dtp:
            Logged.dtp_handler = dtp
        self.server = FTPServer(("127.0.0.1", 0), Logged)
        self.port = self.server.address[1]
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"timeout": 0.1, "handle_exit": False}, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.close_all()


class Silent:
    """Accepts connections and never says a word."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.commands = []
        self.held = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def stop(self):
        self.sock.close()


def publish(args, port, folder, extra=(), interrupt_after=None):
    # A data folder of its own: no run knows what an earlier one published.
    data = tempfile.mkdtemp(prefix="quorvel-data-")
    env = dict(os.environ, QUORVEL_FTP_PASSWORD=PASSWORD, XDG_DATA_HOME=data)
    command = [args.publish, "--host", "127.0.0.1:%d" % port, "--user", USER, "--no-tls",
               "--passive", "--dir", "auto/chess", *extra, folder]
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    if interrupt_after:
        interrupt_after(process)
    try:
        out, err = process.communicate(timeout=BOUND_S + 30)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("quorvel-publish did not end within %d s\n%s%s" % (BOUND_S + 30, out, err))
    finally:
        shutil.rmtree(data, ignore_errors=True)
    return process.returncode, out, err, time.monotonic() - started


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def convert(args, games, folder):
    """A real conversion of `games` games into folder (quorvel-convert)."""
    os.makedirs(folder, exist_ok=True)
    pgn = os.path.join(folder, "..", os.path.basename(folder) + ".pgn")
    with open(pgn, "w") as out:
        for i in range(games):
            out.write('[Event "Club %d"]\n[Round "%d"]\n[White "W%d"]\n[Black "B%d"]\n'
                      '[Result "1-0"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n'
                      % (i // 100, i % 7, i, i))
    subprocess.run([args.convert, pgn, folder], check=True, stdout=subprocess.DEVNULL)
    return folder


def files_of(folder):
    result = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                result[name] = f.read()
    return result


def all_files(root):
    return sorted(os.path.relpath(os.path.join(d, n), root)
                  for d, _, names in os.walk(root) for n in names)


class Row:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="hostile-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, "www"))
        self.target = os.path.join(self.home, "www", "chess")
        self.local = convert(args, 40, os.path.join(self.tmp, "local"))

    def common_checks(self, server, out, err):
        log = "\n".join(server.commands)
        check(not any(line.upper().startswith("MKD INJECTED") for line in server.commands),
              "an injected command reached the server:\n" + log)
        check(not os.path.exists(os.path.join(self.home, "injected")), "injected folder made")
        # Local folders sit beside home: a file escaping home lands in tmp itself.
        outside = [f for f in all_files(self.tmp)
                   if (f.startswith("home/") and not f.startswith("home/www/chess/"))
                   or ("/" not in f and not f.endswith(".pgn"))]
        check(not outside, "files outside the target: %s" % outside)
        check(PASSWORD not in out + err, "the password was printed")

    def expect_identical(self):
        check(files_of(os.path.join(self.target, GAMES)) == files_of(self.local),
              "the games on the server differ from the local ones")
        for page in ("quorvel_gui.html", "vyr_quorvel.htm"):
            check(os.path.isfile(os.path.join(self.target, page)), page + " missing")

    def expect_final(self, status, out, err, elapsed, *texts):
        check(status == 1, "exit status %s, not 1\n%s%s" % (status, out, err))
        check(elapsed <= BOUND_S, "took %.1f s, over %d s" % (elapsed, BOUND_S))
        for text in texts:
            check(text in err, "%r not in the message:\n%s" % (text, err))
        check("Completed" not in out, "success reported:\n" + out)


def handler_refusing(predicate, reply):
    class Refusing(FTPHandler):
        stores = 0

        def ftp_STOR(self, file, mode="w"):
            Refusing.stores += 1
            if predicate(Refusing.stores, file):
                self.respond(reply)
                return
            return super().ftp_STOR(file, mode)
    return Refusing


def row_no_web_root(row):
    shutil.rmtree(os.path.join(row.home, "www"))
    server = Server(row.home)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "No web root found", "public_html", "httpdocs",
                     "remote directory")
    check(len(server.commands) < 80, "%d commands sent" % len(server.commands))
    row.target = os.path.join(row.home, "none")
    return server, out, err


def row_550_on_stor(row):
    server = Server(row.home, handler_refusing(lambda n, f: True, "550 Quota exceeded for tester."))
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "550 Quota exceeded for tester.")
    stores = sum(1 for c in server.commands if c.startswith("STOR"))
    check(stores == 2, "%d STOR commands: a permanent refusal is final after one retry" % stores)
    return server, out, err


def row_452_on_third_file(row):
    names = []

    def third(n, file):
        if file not in names:
            names.append(file)
        return names.index(file) == 2
    server = Server(row.home, handler_refusing(third, "452 Insufficient storage space."))
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "452 Insufficient storage space.")
    third_name = os.path.basename(names[2])
    tries = sum(1 for c in server.commands if c.startswith("STOR") and third_name in c)
    check(2 <= tries <= 5, "%d tries of the third file" % tries)
    return server, out, err


def row_data_cut_mid_stor(row):
    cuts = [1]

    class Cutting(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if cuts[0] and self.tot_bytes_received >= 1000:
                cuts[0] = 0
                self.close()
        handle_read_event = handle_read
    server = Server(row.home, dtp=Cutting)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    check(status == 0, "exit %s\n%s%s" % (status, out, err))
    check(cuts[0] == 0, "no cut happened")
    row.expect_identical()
    return server, out, err


def row_data_cut_on_every_try(row):
    """Every try of the first game file is cut mid-STOR (426): a final error,
    and what the tries stored under the temporary name is removed."""
    class Cutting(DTPHandler):
        def handle_read(self):
            super().handle_read()
            name = os.path.basename(self.file_obj.name) if self.file_obj else ""
            if not self._closed and name == "gamedata0.xml.part" and self.tot_bytes_received >= 1000:
                self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
                self.close()
        handle_read_event = handle_read
    server = Server(row.home, dtp=Cutting)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "426")
    tries = sum(1 for c in server.commands if c == "STOR gamedata0.xml.part")
    check(tries == 5, "%d tries of the cut file" % tries)
    left = [f for f in all_files(row.home) if f.endswith(".part")]
    check(not left, "left on the server: %s\n%s" % (left, "\n".join(server.commands)))
    return server, out, err


def row_421_at_login(row):
    class Busy(FTPHandler):
        def handle(self):
            self.respond("421 Too many users, try later.")
            self.close_when_done()
    server = Server(row.home, Busy)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "421")
    return server, out, err


def row_silent_server(row):
    server = Silent()
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "Could not connect")
    return server, out, err


def hostile_name(row, evil, reason):
    """A local file whose name must never reach the server: refused, the rest
    stored, the run a failure naming it."""
    with open(os.path.join(row.local, evil), "w") as f:
        f.write("<x/>")
    server = Server(row.home)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed, "not sent", reason)
    check(not [f for f in all_files(row.tmp) if "evil" in f and not f.startswith("local")],
          "the file reached the server")
    os.remove(os.path.join(row.local, evil))
    row.expect_identical()
    return server, out, err


def row_crlf_name(row):
    return hostile_name(row, "evil\r\nMKD injected\r\nNOOP .xml", "control character")


def row_dotdot_name(row):
    return hostile_name(row, "..\\..\\evil.xml", "separator")


def row_new_conversion_mid_upload(row):
    """The folder is converted anew while the upload runs; the server ends
    holding exactly the conversion the upload started with, and game data
    files of an earlier, larger publication are gone."""
    old = os.path.join(row.target, GAMES)
    os.makedirs(old)
    for k in range(60, 64):
        with open(os.path.join(old, "gamedata%d.xml" % k), "w") as f:
            f.write("<gamedata/>")
    first = files_of(row.local)

    class Slow(ThrottledDTPHandler):
        read_limit = 30000
    server = Server(row.home, dtp=Slow)

    def reconvert(process):
        time.sleep(1.0)
        check(process.poll() is None, "the upload ended before the new conversion")
        shutil.rmtree(row.local)
        convert(row.args, 7, row.local)
    status, out, err, elapsed = publish(row.args, server.port, row.local,
                                        interrupt_after=reconvert)
    check(status == 0, "exit %s\n%s%s" % (status, out, err))
    check(files_of(os.path.join(row.target, GAMES)) == first,
          "the server does not hold exactly the first conversion: %s"
          % sorted(os.listdir(os.path.join(row.target, GAMES))))
    return server, out, err


def row_visitor_polls(row):
    """A visitor reads the catalogue and the game files it names, again and
    again, while 2,000 games replace 1,000: every catalogue names only game
    files that are there and complete."""
    old = convert(row.args, 1000, os.path.join(row.tmp, "old"))
    new = convert(row.args, 2000, os.path.join(row.tmp, "new"))
    shutil.rmtree(row.local)
    shutil.copytree(new, row.local)
    site = os.path.join(row.target, GAMES)
    shutil.copytree(old, site)
    versions = {}
    for folder in (old, new):
        for name, data in files_of(folder).items():
            versions.setdefault(name, set()).add(data)
    catalogues = {files_of(old)["headers.xml"]: old, files_of(new)["headers.xml"]: new}
    stop = threading.Event()
    seen = {"reads": 0, "new": 0, "problems": []}

    def visit():
        while not stop.is_set():
            try:
                with open(os.path.join(site, "headers.xml"), "rb") as f:
                    catalogue = f.read()
            except FileNotFoundError:
                seen["problems"].append("no catalogue")
                continue
            source = catalogues.get(catalogue)
            if source is None:
                seen["problems"].append("a partial catalogue")
                continue
            seen["reads"] += 1
            seen["new"] += source is new
            for name in sorted(files_of(source)):
                try:
                    with open(os.path.join(site, name), "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    seen["problems"].append("%s missing" % name)
                    continue
                if data not in versions[name]:
                    seen["problems"].append("%s partial" % name)
    server = Server(row.home)
    visitor = threading.Thread(target=visit)
    visitor.start()
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    stop.set()
    visitor.join(30)
    check(status == 0, "exit %s\n%s%s" % (status, out, err))
    check(not seen["problems"], "the visitor saw: %s" % seen["problems"][:10])
    check(seen["reads"] > 3 and seen["new"] > 0, "too few visits: %s" % seen)
    row.expect_identical()
    print("visitor: %d catalogues read" % seen["reads"])
    return server, out, err


def row_ctrl_c(row):
    class Slow(ThrottledDTPHandler):
        read_limit = 20000
    server = Server(row.home, dtp=Slow)

    def interrupt(process):
        deadline = time.monotonic() + 20
        while not any(c.startswith("STOR") for c in server.commands):
            check(time.monotonic() < deadline, "no STOR within 20 s")
            time.sleep(0.05)
        time.sleep(0.5)
        process.send_signal(2)
    status, out, err, elapsed = publish(row.args, server.port, row.local,
                                        interrupt_after=interrupt)
    check(status == 130, "exit %s, not 130\n%s%s" % (status, out, err))
    check("files stored" in err, "no counts printed:\n" + err)
    check(elapsed < 15, "took %.1f s" % elapsed)
    deadline = time.monotonic() + 5
    while "QUIT" not in server.commands and time.monotonic() < deadline:
        time.sleep(0.05)
    check("QUIT" in server.commands, "no QUIT:\n" + "\n".join(server.commands[-5:]))
    row.target = os.path.join(row.home, "www")
    return server, out, err


ROWS = {name[4:].replace("_", "-"): fn for name, fn in globals().items()
        if name.startswith("row_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--publish", required=True)
    parser.add_argument("--convert", required=True)
    parser.add_argument("row", choices=sorted(ROWS))
    args = parser.parse_args()
    row = Row(args)
    try:
        server, out, err = ROWS[args.row](row)
        row.common_checks(server, out, err)
        server.stop()
        print("%s: ok\n%s%s" % (args.row, out[-600:], err[-600:]))
    finally:
        shutil.rmtree(row.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
