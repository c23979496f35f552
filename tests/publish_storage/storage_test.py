#!/usr/bin/python3
"""quorvel-publish into S3-compatible storage (s3_server.py: every request's
Signature V4 checked with botocore) and into WebDAV (nginx with its DAV
modules, basic authentication, TLS with a certificate pinned by
fingerprint), on 127.0.0.1. One row per run:

  storage_test.py --publish BIN --convert BIN ROW

Each row checks the exit status, the message and the time taken (at most
BOUND_S), and that what the server holds is exactly the local site or that a
final error named the cause. Run with /usr/bin/python3 (Debian's botocore).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from s3_server import Store  # noqa: E402
from webdav_server import WebDav  # noqa: E402

BOUND_S = 60
BUCKET, KEY_ID, SECRET = "club-games", "AKIDQUORVELTEST", "s3cret/Key+with=signs"
USER, PASSWORD = "club", "dav-Pw 1"
PREFIX = "events/live"
GAMES = "vyr_quorvel_games"
PAGES = ("vyr_quorvel.htm", "quorvel_gui.html")
HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "../../../shared/corpus/real/mliebelt__pgn-parser/twic-01-232games.pgn")
FIXTURE = os.path.join(HERE, "../fixtures/awkward.pgn")


class Run:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"),
                        HOME=os.path.join(work, "home"), AWS_ACCESS_KEY_ID=KEY_ID,
                        AWS_SECRET_ACCESS_KEY=SECRET, QUORVEL_FTP_PASSWORD=PASSWORD)
        self.env.pop("AWS_PROFILE", None)
        self.env.pop("AWS_SHARED_CREDENTIALS_FILE", None)
        os.makedirs(self.env["HOME"], exist_ok=True)

    def pgn(self):
        if os.path.isfile(CORPUS):
            return CORPUS
        print("note: the corpus is absent; the repository's fixture is published instead")
        return FIXTURE

    def convert(self, pgn, folder, per_file=None):
        shutil.rmtree(folder, ignore_errors=True)
        extra = ["--games-per-file", str(per_file)] if per_file else []
        subprocess.run([self.args.convert] + extra + [pgn, folder], check=True,
                       capture_output=True, timeout=BOUND_S)
        return folder

    def publish(self, options, folder, env=None, expect=0):
        start = time.time()
        result = subprocess.run([self.args.publish, "--reply-timeout", "2"] + options + [folder],
                                capture_output=True, text=True, env=env or self.env,
                                timeout=BOUND_S + 30, stdin=subprocess.DEVNULL)
        took = time.time() - start
        out = result.stdout + result.stderr
        check(result.returncode == expect, "exit %d, not %d:\n%s" % (result.returncode, expect, out))
        check(took < BOUND_S, "took %.1f s" % took)
        check(SECRET not in out and PASSWORD not in out, "a secret was printed:\n" + out)
        return out


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def site_files(games_folder, program_folder):
    """The site as published: site name -> bytes (the pages from the program folder)."""
    files = {}
    for name in os.listdir(games_folder):
        with open(os.path.join(games_folder, name), "rb") as f:
            files[GAMES + "/" + name] = f.read()
    for page in PAGES:
        with open(os.path.join(program_folder, page), "rb") as f:
            files[page] = f.read()
    return files


MANAGED = re.compile(r"^(vyr_quorvel\.htm|quorvel_gui\.html|%s/(headers|gamedata\d+|catalogue\d*|"
                     r"events|search-[a-z0-9_]{1,2})\.xml)$" % GAMES)


def live_files(site, managed_only=False):
    files = {}
    for base, _, names in os.walk(site):
        for name in names:
            path = os.path.join(base, name)
            name = os.path.relpath(path, site).replace(os.sep, "/")
            if managed_only and not MANAGED.match(name):
                continue
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def s3_held(store):
    with store.lock:
        return {k[len(PREFIX) + 1:]: v[0] for k, v in store.objects.items()
                if k.startswith(PREFIX + "/")}


def dav_held(dav):
    return live_files(os.path.join(dav.root, PREFIX))


def same(held, wanted, what):
    missing = sorted(set(wanted) - set(held))
    extra = sorted(set(held) - set(wanted))
    changed = sorted(n for n in wanted if n in held and held[n] != wanted[n])
    check(not missing and not extra and not changed,
          "%s differs: missing %s, extra %s, changed %s" % (what, missing[:5], extra[:5],
                                                            changed[:5]))


def s3_options(store, extra=()):
    return ["--protocol", "s3", "--endpoint", store.endpoint, "--bucket", BUCKET,
            "--dir", PREFIX] + list(extra)


def dav_options(dav, extra=()):
    return ["--protocol", "webdav", "--host", dav.url, "--user", USER, "--dir", PREFIX,
            "--fingerprint", dav.fingerprint] + list(extra)


def follow_live(run, options, held, program_folder):
    """--watch: the first cycle publishes the event; a game added to it
    sends the files it changed and no other (its game file, the catalogue
    and its index, the last page, the search files of its names); the server
    then holds the site folder."""
    pgn = os.path.join(run.work, "event.pgn")
    source = open(run.pgn(), "rb").read()
    games = [g for g in re.split(rb"\n(?=\[Event )", source) if g.strip()]
    with open(pgn, "wb") as f:
        f.write(b"\n".join(games[:-1]) + b"\n")
    site = os.path.join(run.work, "live-site")
    process = subprocess.Popen([run.args.publish, "--reply-timeout", "2"] + options +
                               ["--watch", pgn, "--site", site], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=run.env,
                               stdin=subprocess.DEVNULL)
    lines = []

    def read():
        for line in process.stdout:
            lines.append(line.rstrip())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def cycle(count):
        deadline = time.time() + BOUND_S
        while time.time() < deadline:
            cycles = [l for l in lines if re.search(r"\d games, \d+ files sent|failed:", l)]
            if len(cycles) >= count:
                return cycles[count - 1]
            time.sleep(0.1)
        raise AssertionError("no cycle %d:\n%s" % (count, "\n".join(lines)))

    try:
        first = cycle(1)
        check("failed" not in first, "\n".join(lines))
        before = live_files(site, True)
        same(held(), before, "after the first cycle")
        time.sleep(1.1)  # a new modification time
        with open(pgn, "ab") as f:
            f.write(b"\n" + games[-1] + b"\n")
        second = cycle(2)
        sent = int(re.search(r"(\d+) files sent", second).group(1))
        after = live_files(site, True)
        changed = [n for n in after if before.get(n) != after[n]]
        check("failed" not in second and sent == len(changed),
              "cycle after one game: %s; changed: %s" % (second, changed))
        same(held(), after, "after a game was added")
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join(5)
    check(process.returncode == 0, "ended with %d:\n%s" % (process.returncode, "\n".join(lines)))
    out = "\n".join(lines)
    check(SECRET not in out and PASSWORD not in out, "a secret was printed")


# --- rows --------------------------------------------------------------------

def row_s3_site(run):
    store = Store(BUCKET, KEY_ID, SECRET)
    try:
        program = os.path.dirname(run.args.publish)
        games = run.convert(run.pgn(), os.path.join(run.work, "site"))
        run.publish(s3_options(store), games)
        same(s3_held(store), site_files(games, program), "the bucket")
        with store.lock:
            kept = dict(store.objects)
        for key, (_, headers) in kept.items():
            name = key.rsplit("/", 1)[-1]
            wanted = ("application/xml" if name.endswith(".xml")
                      else "text/html; charset=utf-8")
            check(headers.get("Content-Type") == wanted, "%s: %s" % (key, headers))
            short = name in ("headers.xml", "catalogue.xml", "events.xml")
            check(("max-age=5" in headers.get("Cache-Control", "")) == short,
                  "%s: %s" % (key, headers))
        # Another layout: the games are written over in place (no staging
        # folder, no temporary names on object storage), stale ones deleted.
        games = run.convert(run.pgn(), os.path.join(run.work, "site"), per_file=3)
        run.publish(s3_options(store), games)
        same(s3_held(store), site_files(games, program), "the bucket after a new layout")
        check(not any(".part" in path for _, path, _ in store.requests), "a temporary name")
        # Nothing changed: nothing is sent.
        before = len([r for r in store.requests if r[0] == "PUT"])
        run.publish(s3_options(store), games)
        check(len([r for r in store.requests if r[0] == "PUT"]) == before, "unchanged files sent")
    finally:
        store.close()


def row_s3_live(run):
    store = Store(BUCKET, KEY_ID, SECRET)
    try:
        follow_live(run, s3_options(store), lambda: s3_held(store), None)
    finally:
        store.close()


def row_s3_wrong_key(run):
    store = Store(BUCKET, KEY_ID, SECRET)
    try:
        games = run.convert(FIXTURE, os.path.join(run.work, "site"))
        cases = [  # (variable, value, what the error names)
            ("AWS_SECRET_ACCESS_KEY", "not-the-secret", "SignatureDoesNotMatch"),
            ("AWS_ACCESS_KEY_ID", "AKIDUNKNOWN", "InvalidAccessKeyId"),
        ]
        for variable, value, cause in cases:
            env = dict(run.env, **{variable: value})
            out = run.publish(s3_options(store), games, env=env, expect=1)
            check(cause in out and "not-the-secret" not in out, variable + ":\n" + out)
        # No keys at all, and a profile of ~/.aws/credentials that has them.
        env = {k: v for k, v in run.env.items() if not k.startswith("AWS_")}
        out = run.publish(s3_options(store), games, env=env, expect=1)
        check("AWS_ACCESS_KEY_ID" in out, out)
        os.makedirs(os.path.join(env["HOME"], ".aws"), exist_ok=True)
        with open(os.path.join(env["HOME"], ".aws", "credentials"), "w") as f:
            f.write("[default]\naws_access_key_id = x\naws_secret_access_key = y\n"
                    "[club]\naws_access_key_id = %s\naws_secret_access_key = %s\n"
                    % (KEY_ID, SECRET))
        run.publish(s3_options(store, ["--profile", "club"]), games, env=env)
        check(len(s3_held(store)) > 2, "nothing stored with the profile's keys")
    finally:
        store.close()


def row_s3_many_keys(run):
    """More than 1,000 keys under the games folder: the listing is read
    page by page, and every stale game file found is deleted."""
    store = Store(BUCKET, KEY_ID, SECRET)
    try:
        with store.lock:
            for n in range(1500):
                store.objects["%s/%s/gamedata%d.xml" % (PREFIX, GAMES, n + 1000)] = (b"old", {})
            store.objects["%s/%s/notes.txt" % (PREFIX, GAMES)] = (b"ours", {})
        games = run.convert(FIXTURE, os.path.join(run.work, "site"))
        run.publish(s3_options(store), games)
        held = s3_held(store)
        check(held.pop(GAMES + "/notes.txt", None) == b"ours", "a file not ours was touched")
        same(held, site_files(games, os.path.dirname(run.args.publish)), "the bucket")
        pages = [p for m, p, _ in store.requests if "continuation-token=" in p]
        check(len(pages) >= 1, "no page after the first was read")
    finally:
        store.close()


def hostile_s3(mode, cause):
    def row(run):
        store = Store(BUCKET, KEY_ID, SECRET)
        store.mode = mode
        try:
            games = run.convert(FIXTURE, os.path.join(run.work, "site"))
            out = run.publish(s3_options(store), games, expect=1)
            check(re.search(cause, out), "the cause is not named:\n" + out)
        finally:
            store.close()
    return row


def row_webdav_site(run):
    dav = WebDav(os.path.join(run.work, "dav"), USER, PASSWORD)
    try:
        program = os.path.dirname(run.args.publish)
        games = run.convert(run.pgn(), os.path.join(run.work, "site"))
        run.publish(dav_options(dav), games)
        same(dav_held(dav), site_files(games, program), "the WebDAV folder")
        # Another layout: the games go through a staging folder that MOVE switches in.
        games = run.convert(run.pgn(), os.path.join(run.work, "site"), per_file=3)
        out = run.publish(dav_options(dav, ["--verbose"]), games)
        check("RENAME vyr_quorvel_games.part vyr_quorvel_games" in out, out)
        same(dav_held(dav), site_files(games, program), "the WebDAV folder after a new layout")
    finally:
        dav.close()


def row_webdav_live(run):
    dav = WebDav(os.path.join(run.work, "dav"), USER, PASSWORD)
    try:
        follow_live(run, dav_options(dav), lambda: dav_held(dav), None)
    finally:
        dav.close()


def row_webdav_refused(run):
    dav = WebDav(os.path.join(run.work, "dav"), USER, PASSWORD)
    try:
        games = run.convert(FIXTURE, os.path.join(run.work, "site"))
        out = run.publish(dav_options(dav), games, env=dict(run.env, QUORVEL_FTP_PASSWORD="wrong"),
                          expect=1)
        check("password was refused (401" in out, out)
        # An unknown certificate is refused and its fingerprint shown.
        options = [o for o in dav_options(dav) if o not in ("--fingerprint", dav.fingerprint)]
        out = run.publish(options, games, expect=1)
        check("not trusted" in out and dav.fingerprint in out, out)
        check(not os.path.exists(os.path.join(dav.root, PREFIX)), "stored over a refused link")
        # Plain http is refused before any connection.
        out = run.publish(["--protocol", "webdav", "--host", dav.url.replace("https", "http"),
                           "--user", USER], games, expect=2)
        check("https://" in out, out)
    finally:
        dav.close()


ROWS = {
    "s3-site": row_s3_site,
    "s3-live": row_s3_live,
    "s3-wrong-key": row_s3_wrong_key,
    "s3-many-keys": row_s3_many_keys,
    "s3-huge-listing": hostile_s3("huge", r"larger than \d+ KB"),
    "s3-bad-xml": hostile_s3("badxml", r"not valid XML"),
    "s3-redirect": hostile_s3("redirect", r"redirects to https://elsewhere\.invalid/"),
    "s3-slow-drip": hostile_s3("drip", r"did not answer in time|too slow|Operation too slow"),
    "webdav-site": row_webdav_site,
    "webdav-live": row_webdav_live,
    "webdav-refused": row_webdav_refused,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--publish", required=True)
    parser.add_argument("--convert", required=True)
    parser.add_argument("row", choices=sorted(ROWS))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-storage-")
    try:
        ROWS[args.row](Run(args, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok " + args.row)


if __name__ == "__main__":
    main()
