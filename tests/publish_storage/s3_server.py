#!/usr/bin/python3
"""A small S3-compatible store on 127.0.0.1 for the tests and the benchmark:
objects of one bucket in memory (or in a folder), ListObjectsV2 in pages with
continuation tokens, and every request's Signature V4 recomputed with
botocore (Debian python3-botocore) and refused on a mismatch, as S3 does:
403 SignatureDoesNotMatch, InvalidAccessKeyId, XAmzContentSHA256Mismatch.

As a program (for the benchmark): prints its port, serves until its standard
input closes.

  s3_server.py --bucket B --key-id K --secret S [--folder DIR]

As a module: Store(...) runs in a thread; its objects, requests and a fault
mode (huge, badxml, redirect, drip) are there to inspect and set.
"""
import argparse
import hashlib
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request,\s*"
                  r"SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$")
EMPTY_SHA = hashlib.sha256(b"").hexdigest()
PAGE = 1000


class Store:
    def __init__(self, bucket, key_id, secret, folder=None):
        self.bucket, self.key_id, self.secret, self.folder = bucket, key_id, secret, folder
        self.objects = {}  # key -> (bytes, {header: value})
        self.requests = []  # (method, path, status)
        self.mode = None
        self.lock = threading.Lock()
        store = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                store.handle(self)

            do_PUT = do_DELETE = do_HEAD = do_POST = do_GET

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    @property
    def endpoint(self):
        return "http://127.0.0.1:%d" % self.port

    # ------------------------------------------------------------------
    def reply(self, h, status, body=b"", headers=None):
        h.send_response(status)
        for name, value in (headers or {}).items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(body)
        with self.lock:
            self.requests.append((h.command, h.path, status))

    def error(self, h, status, code, message=""):
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code>"
                "<Message>%s</Message></Error>" % (code, escape(message))).encode()
        self.reply(h, status, body, {"Content-Type": "application/xml"})

    def check_signature(self, h, body):
        """The S3 error code of the request's signature, None when it holds."""
        match = AUTH.match(h.headers.get("Authorization", ""))
        if not match:
            return "AccessDenied"
        key_id, _, region, signed, signature = match.groups()
        if key_id != self.key_id:
            return "InvalidAccessKeyId"
        headers = {}
        for name in signed.split(";"):
            if h.headers.get(name) is None:
                return "SignatureDoesNotMatch"
            headers[name] = h.headers[name]
        request = AWSRequest(method=h.command, url="http://%s%s" % (h.headers["host"], h.path),
                             headers=headers, data=body)
        request.context["timestamp"] = h.headers.get("x-amz-date", "")
        signer = S3SigV4Auth(Credentials(self.key_id, self.secret), "s3", region)
        canonical = signer.canonical_request(request)
        expected = signer.signature(signer.string_to_sign(request, canonical), request)
        if expected != signature:
            return "SignatureDoesNotMatch"
        declared = h.headers.get("x-amz-content-sha256")
        if declared != "UNSIGNED-PAYLOAD" and declared != hashlib.sha256(body).hexdigest():
            return "XAmzContentSHA256Mismatch"
        return None

    def handle(self, h):
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length else b""
        problem = self.check_signature(h, body)
        if problem:
            status = 400 if problem == "XAmzContentSHA256Mismatch" else 403
            return self.error(h, status, problem, "refused by the test store")
        url = urllib.parse.urlsplit(h.path)
        path = urllib.parse.unquote(url.path)
        if not path.startswith("/" + self.bucket):
            return self.error(h, 404, "NoSuchBucket", path)
        key = path[len(self.bucket) + 2:]
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if h.command == "GET" and not key and query.get("list-type") == "2":
            return self.list(h, query)
        if h.command == "PUT" and key:
            kept = {k: h.headers[k] for k in ("Content-Type", "Cache-Control") if h.headers[k]}
            with self.lock:
                self.objects[key] = (body, kept)
            if self.folder:
                target = os.path.join(self.folder, key)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    out.write(body)
            return self.reply(h, 200, b"", {"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
        if h.command == "DELETE" and key:
            with self.lock:
                self.objects.pop(key, None)
            if self.folder and os.path.isfile(os.path.join(self.folder, key)):
                os.remove(os.path.join(self.folder, key))
            return self.reply(h, 204)
        if h.command in ("GET", "HEAD") and key in self.objects:
            data, kept = self.objects[key]
            return self.reply(h, 200, data, kept)
        return self.error(h, 404, "NoSuchKey", key)

    def list(self, h, query):
        if self.mode == "redirect":
            return self.reply(h, 301, b"", {"Location": "https://elsewhere.invalid/"})
        if self.mode == "badxml":
            return self.reply(h, 200, b"<ListBucketResult><Contents><Key>a</Key></Conte",
                              {"Content-Type": "application/xml"})
        if self.mode == "huge":
            return self.huge(h)
        if self.mode == "drip":
            return self.drip(h)
        prefix, delimiter = query.get("prefix", ""), query.get("delimiter", "")
        size = min(int(query.get("max-keys", PAGE)), PAGE)
        start = query.get("continuation-token", "")
        with self.lock:
            keys = sorted(k for k in self.objects if k.startswith(prefix))
        entries = []  # (name, is_prefix, size)
        seen = set()
        for key in keys:
            rest = key[len(prefix):]
            if delimiter and delimiter in rest:
                common = prefix + rest.split(delimiter)[0] + delimiter
                if common not in seen:
                    seen.add(common)
                    entries.append((common, True, 0))
            else:
                entries.append((key, False, len(self.objects[key][0])))
        if start:
            entries = [e for e in entries if e[0] > start]
        page, rest = entries[:size], entries[size:]
        parts = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                 "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">",
                 "<Name>%s</Name><Prefix>%s</Prefix><KeyCount>%d</KeyCount><MaxKeys>%d</MaxKeys>"
                 % (self.bucket, escape(prefix), len(page), size)]
        for name, is_prefix, length in page:
            if is_prefix:
                parts.append("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(name))
            else:
                parts.append("<Contents><Key>%s</Key><Size>%d</Size></Contents>"
                             % (escape(name), length))
        parts.append("<IsTruncated>%s</IsTruncated>" % ("true" if rest else "false"))
        if rest:
            parts.append("<NextContinuationToken>%s</NextContinuationToken>"
                         % escape(page[-1][0]))
        parts.append("</ListBucketResult>")
        self.reply(h, 200, "".join(parts).encode(), {"Content-Type": "application/xml"})

    def huge(self, h):
        """A listing without end: 200 MB announced, sent as fast as it is read."""
        h.send_response(200)
        h.send_header("Content-Length", str(200 << 20))
        h.end_headers()
        chunk = b"<ListBucketResult>" + b"<Contents><Key>x</Key></Contents>" * 30000
        try:
            for _ in range((200 << 20) // len(chunk)):
                h.wfile.write(chunk)
        except OSError:
            pass
        with self.lock:
            self.requests.append((h.command, h.path, 200))

    def drip(self, h):
        """A listing one byte a second: never stalled, never done."""
        h.send_response(200)
        h.send_header("Content-Length", str(1 << 20))
        h.end_headers()
        try:
            for _ in range(600):
                h.wfile.write(b" ")
                h.wfile.flush()
                time.sleep(1)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bucket", required=True)
    parser.add_argument("--key-id", required=True)
    parser.add_argument("--secret", required=True)
    parser.add_argument("--folder")
    args = parser.parse_args()
    store = Store(args.bucket, args.key_id, args.secret, args.folder)
    print(store.port, flush=True)
    sys.stdin.read()
    store.close()


if __name__ == "__main__":
    main()
