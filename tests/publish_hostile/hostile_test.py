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
import fnmatch
import logging
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xml.dom.minidom

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

BOUND_S = 60


def fnmatch_magic(name):
    return any(c in name for c in "*?[")
USER, PASSWORD = "tester", "s3cret-Pw"
GAMES = "vyr_quorvel_games"


class Server:
    """pyftpdlib in a thread on a free port; handler and dtp are subclasses.
    With list_limit, LIST, NLST and MLSD show at most that many entries (the
    first by name), as hosts with a listing limit do; with glob, NLST matches
    a name pattern."""

    def __init__(self, home, handler=FTPHandler, dtp=None, password=PASSWORD, list_limit=0,
                 glob=False):
        self.commands = []
        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, password, home, perm="elradfmwMT")
        log = self.commands

        class CutFS(AbstractedFS):
            def listdir(self, path):
                names = sorted(super().listdir(path))
                return names[:list_limit] if list_limit else names

        class Logged(handler):
            def pre_process_command(self, line, cmd, arg):
                log.append("PASS ***" if cmd == "PASS" else line)
                return super().pre_process_command(line, cmd, arg)

            def ftp_NLST(self, path):
                folder, pattern = os.path.split(path)
                if not (glob and fnmatch_magic(pattern)):
                    return super().ftp_NLST(path)
                names = sorted(fnmatch.filter(os.listdir(folder), pattern))[:list_limit or None]
                self.push_dtp_data("".join(n + "\r\n" for n in names).encode(), cmd="NLST")
                return path

        Logged.abstracted_fs = CutFS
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


def publish(args, port, folder, extra=(), interrupt_after=None, password=PASSWORD, data=None):
    # A data folder of its own unless given: no run knows what an earlier one published.
    keep = data is not None
    data = data or tempfile.mkdtemp(prefix="quorvel-data-")
    env = dict(os.environ, QUORVEL_FTP_PASSWORD=password, XDG_DATA_HOME=data)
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
        if not keep:
            shutil.rmtree(data, ignore_errors=True)
    return process.returncode, out, err, time.monotonic() - started


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def convert(args, games, folder, per_file=None):
    """A real conversion of `games` games into folder (quorvel-convert)."""
    os.makedirs(folder, exist_ok=True)
    pgn = os.path.join(folder, "..", os.path.basename(folder) + ".pgn")
    with open(pgn, "w") as out:
        for i in range(games):
            out.write('[Event "Club %d"]\n[Round "%d"]\n[White "W%d"]\n[Black "B%d"]\n'
                      '[Result "1-0"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n'
                      % (i // 100, i % 7, i, i))
    per_file = ["--games-per-file", str(per_file)] if per_file else []
    subprocess.run([args.convert, *per_file, pgn, folder], check=True, stdout=subprocess.DEVNULL)
    return folder


def games_missing(catalogue, read):
    """The games a catalogue names that the game data file it names lacks;
    read(name) gives a file's bytes or None when it is not there."""
    per_file = int(re.search(rb'gamesperfile="(\d+)"', catalogue).group(1))
    files = {}
    missing = []
    for game in re.findall(rb'<game id="(\d+)"', catalogue):
        name = "gamedata%d.xml" % ((int(game) - 1) // per_file)
        if name not in files:
            files[name] = read(name)
        if files[name] is None or b'<game id="%s">' % game not in files[name]:
            missing.append("game %s in %s" % (game.decode(), name))
    return missing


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
    """A server that accepts and never greets: final after a few reply
    time-outs (one second each here), saying so."""
    server = Silent()
    status, out, err, elapsed = publish(row.args, server.port, row.local,
                                        extra=("--reply-timeout", "1"))
    row.expect_final(status, out, err, elapsed,
                     "Could not connect to 127.0.0.1:%d: the server sent no greeting within 1 s."
                     % server.port)
    check(elapsed < 10, "took %.1f s" % elapsed)
    check(len(server.held) <= 3, "%d connections" % len(server.held))
    return server, out, err


def row_stalled_store(row):
    """A server that stops reading in the middle of a store: final within a
    few reply time-outs; the next run against a sound server clears what the
    stalled store left."""
    class Stalling(DTPHandler):
        def handle_read(self):
            if self.tot_bytes_received < 1000:
                super().handle_read()

        def readable(self):
            return self.tot_bytes_received < 1000 and super().readable()
        handle_read_event = handle_read
    data = tempfile.mkdtemp(prefix="quorvel-data-")
    server = Server(row.home, dtp=Stalling)
    status, out, err, elapsed = publish(row.args, server.port, row.local, data=data,
                                        extra=("--reply-timeout", "1"))
    row.expect_final(status, out, err, elapsed, "no answer from the server within 1 s")
    check(elapsed < 15, "took %.1f s" % elapsed)
    server.stop()
    sound = Server(row.home)
    status, out, err, elapsed = publish(row.args, sound.port, row.local, data=data)
    shutil.rmtree(data, ignore_errors=True)
    check(status == 0, "exit %s\n%s%s" % (status, out, err))
    row.expect_identical()
    check(not [f for f in all_files(row.home) if ".part" in f], "left: %s" % all_files(row.home))
    return sound, out, err


def row_one_letter_password(row):
    """The password "p": the server's message keeps every "p" it has."""
    shutil.rmtree(os.path.join(row.home, "www"))
    server = Server(row.home, password="p")
    status, out, err, elapsed = publish(row.args, server.port, row.local, password="p")
    row.expect_final(status, out, err, elapsed,
                     "tried the folders auto, www, public_html, htdocs and httpdocs")
    row.target = os.path.join(row.home, "none")
    return server, out, err


def row_tls_required(row):
    """A server that takes only FTPS, asked for plain FTP: headed as that,
    not as a wrong password."""
    from pyftpdlib.handlers import TLS_FTPHandler
    os.makedirs(os.path.join(row.tmp, "certs"))
    pem = os.path.join(row.tmp, "certs", "server.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", pem,
                    "-out", pem + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(pem, "a") as out, open(pem + ".crt") as cert:
        out.write(cert.read())

    class TlsOnly(TLS_FTPHandler):
        certfile = pem
        tls_control_required = True
        tls_data_required = True
    server = Server(row.home, TlsOnly)
    status, out, err, elapsed = publish(row.args, server.port, row.local)
    row.expect_final(status, out, err, elapsed,
                     "The server accepts only encrypted connections (FTPS): 550 SSL/TLS required "
                     "on the control channel.", "run without --no-tls")
    check("Invalid username or password" not in err, "headed as a wrong password:\n" + err)
    row.target = os.path.join(row.home, "none")
    return server, out, err


def listing_cut(row, glob):
    """A host whose listings stop at 2,000 entries, with more game files than
    that: an unchanged publication sends nothing, a smaller one leaves exactly
    its own game files."""
    data = tempfile.mkdtemp(prefix="quorvel-data-")
    shutil.rmtree(row.local)
    convert(row.args, 2010, row.local, per_file=1)
    site = len(os.listdir(row.local)) + 2  # and the two viewer pages
    server = Server(row.home, list_limit=2000, glob=glob)
    runs = []
    for games in (None, None, 1000):
        if games:
            shutil.rmtree(row.local)
            convert(row.args, games, row.local, per_file=1)
        mark = len(server.commands)
        status, out, err, elapsed = publish(row.args, server.port, row.local, data=data)
        check(status == 0, "exit %s\n%s%s" % (status, out, err))
        runs.append([c for c in server.commands[mark:] if c.startswith("STOR")])
    shutil.rmtree(data, ignore_errors=True)
    check(len(runs[0]) == site, "%d files stored at first, not %d" % (len(runs[0]), site))
    check(runs[1] == [], "an unchanged publication stored %d files" % len(runs[1]))
    # The smaller one sends its catalogue only, headers.xml last.
    check(runs[2][-1:] == ["STOR headers.xml.part"] and
          not [c for c in runs[2] if "gamedata" in c], "the smaller one stored %s" % runs[2][:5])
    row.expect_identical()
    return server, out, err


def row_listing_cut(row):
    return listing_cut(row, True)


def row_listing_cut_no_patterns(row):
    return listing_cut(row, False)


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
    again, while 2,000 games replace 1,000 (another games-per-file figure):
    every file read is whole, and every game the catalogue names is in the
    file it names, once the visitor has read the catalogue again, as the
    viewer does, when one is not."""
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
    seen = {"reads": 0, "new": 0, "healed": 0, "problems": []}

    def read(name):
        try:
            with open(os.path.join(site, name), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return None
        if data not in versions[name]:
            seen["problems"].append("%s partial" % name)
        return data

    def visit():
        while not stop.is_set():
            for again in (False, True):
                catalogue = read("headers.xml")
                missing = ["no catalogue"] if catalogue is None else games_missing(catalogue, read)
                if not missing:
                    break
                if again:
                    seen["problems"].append(missing[0])
                else:
                    seen["healed"] += 1
                    time.sleep(0.01)
            if catalogue is None or catalogue not in catalogues:
                continue
            seen["reads"] += 1
            seen["new"] += catalogues[catalogue] is new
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
    print("visitor: %d catalogues read, %d read again" % (seen["reads"], seen["healed"]))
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
