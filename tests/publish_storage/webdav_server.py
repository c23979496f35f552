#!/usr/bin/python3
"""nginx as a WebDAV server on 127.0.0.1 for the tests and the benchmark: its
DAV module (PUT, DELETE, MKCOL, COPY, MOVE) and the dav-ext module (PROPFIND,
OPTIONS), basic authentication, TLS with a certificate made for the run. The
files land in FOLDER/www/dav/.

As a program: prints the port and the certificate's SHA-256 fingerprint,
serves until its standard input closes.

  webdav_server.py --folder DIR --user U --password P
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time

MODULE = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDav:
    def __init__(self, folder, user, password):
        self.folder = os.path.abspath(folder)
        self.root = os.path.join(self.folder, "www", "dav")
        os.makedirs(self.root, exist_ok=True)
        for sub in ("tmp", "logs"):
            os.makedirs(os.path.join(self.folder, sub), exist_ok=True)
        cert, key = os.path.join(self.folder, "cert.pem"), os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert],
                             check=True, capture_output=True, text=True).stdout
        self.fingerprint = out.strip().split("=", 1)[1]
        hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                capture_output=True, text=True).stdout.strip()
        with open(os.path.join(self.folder, "htpasswd"), "w") as out:
            out.write("%s:%s\n" % (user, hashed))
        self.port = free_port()
        conf = os.path.join(self.folder, "nginx.conf")
        f = self.folder
        with open(conf, "w") as out:
            out.write(f"""load_module {MODULE};
daemon off;
master_process off;
worker_processes 1;
pid {f}/nginx.pid;
error_log {f}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log {f}/logs/access.log;
  client_body_temp_path {f}/tmp/body;
  proxy_temp_path {f}/tmp/proxy;
  fastcgi_temp_path {f}/tmp/fastcgi;
  uwsgi_temp_path {f}/tmp/uwsgi;
  scgi_temp_path {f}/tmp/scgi;
  client_max_body_size 100m;
  server {{
    listen 127.0.0.1:{self.port} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    location /dav/ {{
      root {f}/www;
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_ext_methods PROPFIND OPTIONS;
      dav_access user:rw group:r all:r;
      auth_basic "Quorvel test";
      auth_basic_user_file {f}/htpasswd;
    }}
  }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-c", conf, "-p", f, "-e",
                                         f + "/logs/error.log"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                break
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        else:
            self.close()
            raise RuntimeError("nginx did not start")
        if self.process.poll() is not None:
            raise RuntimeError("nginx did not start: " +
                               open(f + "/logs/error.log").read()[-2000:])

    @property
    def url(self):
        return "https://127.0.0.1:%d/dav/" % self.port

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    server = WebDav(args.folder, args.user, args.password)
    print(server.port, flush=True)
    print(server.fingerprint, flush=True)
    sys.stdin.read()
    server.close()


if __name__ == "__main__":
    main()
