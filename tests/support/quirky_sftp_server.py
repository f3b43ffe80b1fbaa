#!/usr/bin/env python3
"""A small SFTP server for tests that behaves like panel servers that are not OpenSSH.

It serves one folder (the client's "/" is that folder) on 127.0.0.1 with password login
and prints "PORT <number>" on its first line once it listens. --mode chooses how it
differs from OpenSSH:

  plain         like OpenSSH as far as the transfer can tell
  in-order      refuses a write anywhere but at the file's end (SFTP status 4, failure)
  reopen-empty  opening an existing file for writing empties it (a server with a write
                cache that keeps new files only)
  no-exclusive  ignores the exclusive-create flag

A line "mode MODE" on its standard input changes the mode for every connection from
then on; it answers "MODE MODE" once it has. It runs until it is killed or its standard
input is closed.
"""

import argparse
import logging
import os
import socket
import sys
import threading

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_FAILURE, SFTP_OK

MODES = ("plain", "in-order", "reopen-empty", "no-exclusive")


class Options:
    mode = "plain"
    root = "/"
    user = ""
    password = ""


class Login(paramiko.ServerInterface):
    def check_auth_password(self, username, password):
        if username == Options.user and password == Options.password:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_subsystem_request(self, channel, name):
        return super().check_channel_subsystem_request(channel, name)


class Handle(SFTPHandle):
    def __init__(self, fd, path, flags):
        super().__init__(flags)
        self.fd = fd
        self.path = path

    def read(self, offset, length):
        try:
            return os.pread(self.fd, length, offset)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def write(self, offset, data):
        try:
            if Options.mode == "in-order" and offset != os.fstat(self.fd).st_size:
                return SFTP_FAILURE
            os.pwrite(self.fd, data, offset)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def stat(self):
        try:
            return SFTPAttributes.from_stat(os.fstat(self.fd))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def chattr(self, attr):
        try:
            SFTPServer.set_file_attr(self.path, attr)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass


class Folder(SFTPServerInterface):
    def _local(self, path):
        # The client's "/" is the served folder; ".." never leaves it.
        clean = os.path.normpath("/" + path.lstrip("/"))
        return os.path.join(Options.root, clean.lstrip("/"))

    def canonicalize(self, path):
        return os.path.normpath("/" + path.lstrip("/"))

    def list_folder(self, path):
        local = self._local(path)
        try:
            entries = []
            for name in os.listdir(local):
                attr = SFTPAttributes.from_stat(os.lstat(os.path.join(local, name)))
                attr.filename = name
                entries.append(attr)
            return entries
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def stat(self, path):
        try:
            return SFTPAttributes.from_stat(os.stat(self._local(path)))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def lstat(self, path):
        try:
            return SFTPAttributes.from_stat(os.lstat(self._local(path)))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def open(self, path, flags, attr):
        local = self._local(path)
        writing = flags & (os.O_WRONLY | os.O_RDWR)
        if Options.mode == "reopen-empty" and writing:
            flags |= os.O_TRUNC
        if Options.mode == "no-exclusive":
            flags &= ~os.O_EXCL
        mode = getattr(attr, "st_mode", None)
        try:
            fd = os.open(local, flags, mode if mode is not None else 0o644)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return Handle(fd, local, flags)

    def remove(self, path):
        try:
            os.remove(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def rename(self, oldpath, newpath):
        old = self._local(oldpath)
        new = self._local(newpath)
        if os.path.lexists(new):
            return SFTP_FAILURE
        try:
            os.rename(old, new)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def mkdir(self, path, attr):
        try:
            os.mkdir(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def rmdir(self, path):
        try:
            os.rmdir(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def chattr(self, path, attr):
        try:
            SFTPServer.set_file_attr(self._local(path), attr)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK


def serve(client, host_key):
    transport = paramiko.Transport(client)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", SFTPServer, Folder)
    try:
        transport.start_server(server=Login())
    except (paramiko.SSHException, EOFError, OSError):
        transport.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mode", choices=MODES, default="plain")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    # A client that cuts the link is part of the tests: no tracebacks on stderr.
    logging.getLogger("paramiko").addHandler(logging.NullHandler())
    Options.mode = args.mode
    Options.root = os.path.realpath(args.root)
    Options.user = args.user
    Options.password = args.password

    host_key = paramiko.ECDSAKey.generate()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    # Takes new modes, and ends with the test that started it: when its input closes.
    def watch_stdin():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "mode" and words[1] in MODES:
                Options.mode = words[1]
                print("MODE %s" % words[1], flush=True)
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, host_key), daemon=True).start()


if __name__ == "__main__":
    main()
