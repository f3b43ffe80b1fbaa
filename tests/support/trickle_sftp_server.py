#!/usr/bin/python3
"""A panel server that answers folder listings badly, for the SFTP client's tests.

    trickle_sftp_server.py --mode MODE --root FOLDER --user NAME --password WORD

It listens on 127.0.0.1 on a free port, prints "PORT <n>" on a line of its own once it
accepts connections, and serves FOLDER over SFTP (files may be written, folders made,
files renamed and removed, as on a panel) until it is ended. Only the listings differ:

  trickle    every READDIR answer carries one made-up entry and comes --delay seconds
             (0.5 by default) after the request; the listing never ends. With --mark
             FILE, FILE is created when the first READDIR arrives
  longnames  a listing carries --count entries (3 by default) whose names are
             --name-bytes long (250 kB by default), as no real folder could hold
"""

import argparse
import os
import socket
import sys
import threading
import time

import paramiko
from paramiko.sftp import CMD_NAME
from paramiko.sftp_attr import SFTPAttributes
from paramiko.sftp_server import SFTPServer
from paramiko.sftp_si import SFTPServerInterface
from paramiko.sftp_handle import SFTPHandle
from paramiko.message import Message


class Options:
    mode = "trickle"
    delay = 0.5
    count = 3
    name_bytes = 250 * 1000
    mark = ""
    root = "/"
    user = ""
    password = ""


class Handle(SFTPHandle):
    def stat(self):
        try:
            return SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def chattr(self, attr):
        try:
            SFTPServer.set_file_attr(self.filename, attr)
            return paramiko.SFTP_OK
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)


class Folder(SFTPServerInterface):
    """The folder FOLDER as it is, with paths taken as they come (absolute or below it)."""

    def _local(self, path):
        path = self.canonicalize(path)
        return os.path.join(Options.root, path.lstrip("/"))

    def canonicalize(self, path):
        return os.path.normpath("/" + path.decode() if isinstance(path, bytes) else "/" + path)

    def list_folder(self, path):
        if Options.mode == "longnames":
            entries = []
            for i in range(Options.count):
                attr = SFTPAttributes()
                attr.filename = ("n%d" % i) + "x" * (Options.name_bytes - 2)
                attr.st_size = 1
                attr.st_mode = 0o100644
                attr.st_mtime = attr.st_atime = int(time.time())
                entries.append(attr)
            return entries
        try:
            local = self._local(path)
            out = []
            for name in os.listdir(local):
                attr = SFTPAttributes.from_stat(os.lstat(os.path.join(local, name)))
                attr.filename = name
                out.append(attr)
            return out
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
        try:
            fd = os.open(local, flags | getattr(os, "O_BINARY", 0), 0o644)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        if flags & os.O_WRONLY:
            mode = "ab" if flags & os.O_APPEND else "wb"
        elif flags & os.O_RDWR:
            mode = "a+b" if flags & os.O_APPEND else "r+b"
        else:
            mode = "rb"
        handle = Handle(flags)
        handle.filename = local
        handle.readfile = handle.writefile = os.fdopen(fd, mode)
        return handle

    def remove(self, path):
        try:
            os.remove(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return paramiko.SFTP_OK

    def rename(self, oldpath, newpath):
        if os.path.exists(self._local(newpath)):
            return paramiko.SFTP_FAILURE
        try:
            os.rename(self._local(oldpath), self._local(newpath))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return paramiko.SFTP_OK

    def mkdir(self, path, attr):
        try:
            os.mkdir(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return paramiko.SFTP_OK

    def rmdir(self, path):
        try:
            os.rmdir(self._local(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return paramiko.SFTP_OK

    def chattr(self, path, attr):
        try:
            SFTPServer.set_file_attr(self._local(path), attr)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return paramiko.SFTP_OK


class TricklingSftp(SFTPServer):
    """Answers each READDIR of a trickling listing late, with one entry, and never ends."""

    counter = 0

    def _read_folder(self, request_number, folder):
        if Options.mode != "trickle":
            return SFTPServer._read_folder(self, request_number, folder)
        if Options.mark:
            open(Options.mark, "a").close()
        time.sleep(Options.delay)
        TricklingSftp.counter += 1
        attr = SFTPAttributes()
        attr.filename = "t%07d.avi" % TricklingSftp.counter
        attr.st_size = 1
        attr.st_mode = 0o100644
        attr.st_mtime = attr.st_atime = int(time.time())
        msg = Message()
        msg.add_int(request_number)
        msg.add_int(1)
        msg.add_string(attr.filename)
        msg.add_string(attr.filename)
        attr._pack(msg)
        self._send_packet(CMD_NAME, msg)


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


def serve(client, host_key):
    transport = paramiko.Transport(client)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", TricklingSftp, Folder)
    try:
        transport.start_server(server=Login())
    except Exception:
        return
    while transport.is_active():
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["trickle", "longnames"], default="trickle")
    parser.add_argument("--delay", type=float, default=0.5)
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--name-bytes", type=int, default=250 * 1000)
    parser.add_argument("--mark", default="")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    Options.mode = args.mode
    Options.delay = args.delay
    Options.count = args.count
    Options.name_bytes = args.name_bytes
    Options.mark = args.mark
    Options.root = args.root
    Options.user = args.user
    Options.password = args.password

    host_key = paramiko.ECDSAKey.generate()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, host_key), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
