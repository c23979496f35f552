#!/usr/bin/python3
"""An SFTP server for the tests, on python3-paramiko: password login for one
user, the files of ROOT as the whole file system ("/" is ROOT).

    sftp_password_server.py ROOT USER PASSWORD HOST_KEY_FILE [KEX]

Listens on a free port of 127.0.0.1, prints the port, and serves until its
standard input closes. Renaming onto an existing file fails, as plain SFTP
servers do. With KEX, that is the only key exchange method offered."""

import os
import posixpath
import socket
import sys
import threading

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface

ROOT, USER, PASSWORD, HOST_KEY = sys.argv[1:5]
KEX = sys.argv[5] if len(sys.argv) > 5 else None


class Login(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        if (username, password) == (USER, PASSWORD):
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


class Handle(SFTPHandle):
    def stat(self):
        f = getattr(self, "writefile", None) or self.readfile
        return SFTPAttributes.from_stat(os.fstat(f.fileno()))

    def chattr(self, attr):
        return paramiko.SFTP_OK


def errors(step):
    def guarded(self, *args):
        try:
            return step(self, *args)
        except OSError as error:
            return SFTPServer.convert_errno(error.errno)

    return guarded


class Files(SFTPServerInterface):
    def canonicalize(self, path):
        return posixpath.normpath(posixpath.join("/", path)).replace("//", "/")

    def local(self, path):
        return os.path.join(ROOT, self.canonicalize(path).lstrip("/"))

    @errors
    def stat(self, path):
        return SFTPAttributes.from_stat(os.stat(self.local(path)))

    lstat = stat

    @errors
    def list_folder(self, path):
        folder = self.local(path)
        found = []
        for name in os.listdir(folder):
            attributes = SFTPAttributes.from_stat(os.stat(os.path.join(folder, name)))
            attributes.filename = name
            found.append(attributes)
        return found

    @errors
    def open(self, path, flags, attr):
        fd = os.open(self.local(path), flags, 0o644)
        writing = flags & (os.O_WRONLY | os.O_RDWR)
        mode = "r+b" if flags & os.O_RDWR else ("wb" if writing else "rb")
        handle = Handle(flags)
        f = os.fdopen(fd, mode)
        if writing:
            handle.writefile = f
        if not flags & os.O_WRONLY:
            handle.readfile = f
        return handle

    @errors
    def remove(self, path):
        os.remove(self.local(path))
        return paramiko.SFTP_OK

    @errors
    def rename(self, oldpath, newpath):
        if os.path.exists(self.local(newpath)):
            return paramiko.SFTP_FAILURE
        os.rename(self.local(oldpath), self.local(newpath))
        return paramiko.SFTP_OK

    @errors
    def mkdir(self, path, attr):
        os.mkdir(self.local(path))
        return paramiko.SFTP_OK

    @errors
    def rmdir(self, path):
        os.rmdir(self.local(path))
        return paramiko.SFTP_OK


def serve(connection, key):
    transport = paramiko.Transport(connection)
    if KEX:
        transport.get_security_options().kex = (KEX,)
    transport.add_server_key(key)
    transport.set_subsystem_handler("sftp", SFTPServer, Files)
    try:
        transport.start_server(server=Login())
    except (paramiko.SSHException, EOFError, OSError):
        transport.close()


def main():
    key = paramiko.Ed25519Key.from_private_key_file(HOST_KEY)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(connection, key), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
