#!/usr/bin/env python3
"""A small SFTP server for tests that behaves like panel servers that are not OpenSSH.

    quirky_sftp_server.py --mode MODE --root FOLDER --user NAME --password WORD

It serves one folder (the client's "/" is that folder) on 127.0.0.1 with password login
and prints "PORT <number>" on its first line once it listens. --mode chooses how it
differs from OpenSSH:

  plain         like OpenSSH as far as the transfer can tell
  in-order      refuses a write anywhere but at the file's end (SFTP status 4, failure)
  reopen-empty  opening an existing file for writing empties it (a server with a write
                cache that keeps new files only)
  no-exclusive  ignores the exclusive-create flag
  trickle       every READDIR answer carries one made-up entry and comes --delay seconds
                (0.5 by default) after the request; the listing never ends. With --mark
                FILE, FILE is created when a READDIR arrives
  longnames     a listing carries --count entries (3 by default) whose names are
                --name-bytes long (250 kB by default), as no real folder could hold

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
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.message import Message
from paramiko.sftp import CMD_NAME, SFTP_FAILURE, SFTP_OK

MODES = ("plain", "in-order", "reopen-empty", "no-exclusive", "trickle", "longnames")


class Options:
    mode = "plain"
    delay = 0.5
    count = 3
    name_bytes = 250 * 1000
    mark = ""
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


def answer(action, *args):
    """What `action` returns (SFTP_OK for nothing), or the SFTP status of its OSError."""
    try:
        result = action(*args)
    except OSError as e:
        return SFTPServer.convert_errno(e.errno)
    return SFTP_OK if result is None else result


class Handle(SFTPHandle):
    def __init__(self, fd, path, flags):
        super().__init__(flags)
        self.fd = fd
        self.path = path

    def read(self, offset, length):
        return answer(os.pread, self.fd, length, offset)

    def write(self, offset, data):
        try:
            if Options.mode == "in-order" and offset != os.fstat(self.fd).st_size:
                return SFTP_FAILURE
            os.pwrite(self.fd, data, offset)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    def stat(self):
        return answer(lambda: SFTPAttributes.from_stat(os.fstat(self.fd)))

    def chattr(self, attr):
        return answer(SFTPServer.set_file_attr, self.path, attr)

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass


class Folder(SFTPServerInterface):
    def _local(self, path):
        # The client's "/" is the served folder; ".." never leaves it.
        return os.path.join(Options.root, self.canonicalize(path).lstrip("/"))

    def canonicalize(self, path):
        return os.path.normpath("/" + path.lstrip("/"))

    def list_folder(self, path):
        if Options.mode == "longnames":
            return [
                made_up_file(("n%d" % i) + "x" * (Options.name_bytes - 2))
                for i in range(Options.count)
            ]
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
        return answer(lambda: SFTPAttributes.from_stat(os.stat(self._local(path))))

    def lstat(self, path):
        return answer(lambda: SFTPAttributes.from_stat(os.lstat(self._local(path))))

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
        return answer(os.remove, self._local(path))

    def rename(self, oldpath, newpath):
        old = self._local(oldpath)
        new = self._local(newpath)
        if os.path.lexists(new):
            return SFTP_FAILURE
        return answer(os.rename, old, new)

    def mkdir(self, path, attr):
        return answer(os.mkdir, self._local(path))

    def rmdir(self, path):
        return answer(os.rmdir, self._local(path))

    def chattr(self, path, attr):
        return answer(SFTPServer.set_file_attr, self._local(path), attr)


def made_up_file(name):
    attr = SFTPAttributes()
    attr.filename = name
    attr.st_size = 1
    attr.st_mode = 0o100644
    attr.st_mtime = attr.st_atime = int(time.time())
    return attr


class QuirkySftp(SFTPServer):
    """In trickle mode answers each READDIR late, with one entry, and never ends."""

    counter = 0

    def _read_folder(self, request_number, folder):
        if Options.mode != "trickle":
            return SFTPServer._read_folder(self, request_number, folder)
        if Options.mark:
            open(Options.mark, "a").close()
        time.sleep(Options.delay)
        QuirkySftp.counter += 1
        attr = made_up_file("t%07d.avi" % QuirkySftp.counter)
        msg = Message()
        msg.add_int(request_number)
        msg.add_int(1)
        msg.add_string(attr.filename)
        msg.add_string(attr.filename)
        attr._pack(msg)
        self._send_packet(CMD_NAME, msg)


def serve(client, host_key):
    transport = paramiko.Transport(client)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", QuirkySftp, Folder)
    try:
        transport.start_server(server=Login())
    except (paramiko.SSHException, EOFError, OSError):
        transport.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mode", choices=MODES, default="plain")
    parser.add_argument("--delay", type=float, default=0.5)
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--name-bytes", type=int, default=250 * 1000)
    parser.add_argument("--mark", default="")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    # A client that cuts the link is part of the tests: no tracebacks on stderr.
    logging.getLogger("paramiko").addHandler(logging.NullHandler())
    Options.mode = args.mode
    Options.delay = args.delay
    Options.count = args.count
    Options.name_bytes = args.name_bytes
    Options.mark = args.mark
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
