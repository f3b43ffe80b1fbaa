#!/usr/bin/env bash
# The OpenSSH server the SFTP tests and the transfer benchmark talk to.
#
#   scripts/test-sshd.sh start   start it (a running one is stopped first)
#   scripts/test-sshd.sh stop    stop it by its pid
#   scripts/test-sshd.sh status  exit 0 when it accepts connections
#
# It listens on 127.0.0.1 only, with its own configuration, host keys and a free port,
# and serves one account with a password made up at every start:
#   - run as root: the account "clipvanetest" (another name for another state folder),
#     created when missing, whose home is the
#     server's folder below the state folder;
#   - run as another user: that user's own account (a server that is not root can only
#     serve the user running it). Such a server cannot read the system's password
#     database, so a small preloaded library answers its password lookup for that one
#     user with the made-up password.
# The state folder (CLIPVANE_SSHD_DIR, default $TMPDIR/clipvane-sshd-UID) keeps the pid,
# the log and server.env, from which the tests read HOST, PORT, USER, PASSWORD, ROOT.
set -euo pipefail

LOG_NAME=test-sshd
# shellcheck source=scripts/test-server-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/test-server-common.sh"
ENV_FILE="$STATE_DIR/server.env"
PID_FILE="$STATE_DIR/sshd.pid"
SSHD=/usr/sbin/sshd
# One account per state folder, so that servers of several checkouts on one machine do
# not change each other's password or home: the default folder keeps the plain name.
if [ -z "${CLIPVANE_SSHD_DIR:-}" ]; then
    ROOT_ACCOUNT=clipvanetest
else
    ROOT_ACCOUNT="cvt$(printf '%s' "$STATE_DIR" | md5sum | cut -c1-8)"
fi

stop_server() {
    stop_by_pid_file
    if [ "$(id -u)" -eq 0 ] && id "$ROOT_ACCOUNT" >/dev/null 2>&1; then
        usermod -L "$ROOT_ACCOUNT" >/dev/null 2>&1 || true
    fi
}

make_password() {
    head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20
}

build_preload() { # user, password -> prints the path of the library
    local src="$STATE_DIR/spwd.c" lib="$STATE_DIR/spwd.so" hash
    hash="$(openssl passwd -6 "$2" 2>/dev/null || true)"
    if [ -z "$hash" ]; then
        hash="$(python3 -c 'import crypt,sys; print(crypt.crypt(sys.argv[1], crypt.mksalt(crypt.METHOD_SHA512)))' "$2")"
    fi
    cat >"$src" <<EOF
#include <shadow.h>
#include <string.h>
struct spwd* getspnam(const char* name)
{
    static struct spwd entry;
    if (strcmp(name, "$1") != 0)
        return 0;
    memset(&entry, 0, sizeof entry);
    entry.sp_namp = (char*)"$1";
    entry.sp_pwdp = (char*)"$hash";
    entry.sp_lstchg = -1;
    entry.sp_min = -1;
    entry.sp_max = -1;
    entry.sp_warn = -1;
    entry.sp_inact = -1;
    entry.sp_expire = -1;
    return &entry;
}
EOF
    cc -shared -fPIC -o "$lib" "$src"
    echo "$lib"
}

start_server() {
    stop_server
    umask 077
    if [ ! -x "$SSHD" ]; then
        log "$SSHD is missing (scripts/install-deps.sh installs openssh-server)"
        exit 1
    fi
    mkdir -p "$STATE_DIR"
    chmod 0711 "$STATE_DIR"
    local home="$STATE_DIR/home" password user preload=""
    mkdir -p "$home"
    password="$(make_password)"

    if [ "$(id -u)" -eq 0 ]; then
        user="$ROOT_ACCOUNT"
        if ! id "$user" >/dev/null 2>&1; then
            useradd --system --no-create-home --home-dir "$home" --shell /bin/sh "$user"
        fi
        usermod --home "$home" "$user" >/dev/null 2>&1 || true
        echo "$user:$password" | chpasswd
        usermod -U "$user" >/dev/null 2>&1 || true
        chown "$user" "$home"
        chmod 0755 "$home"
        mkdir -p /run/sshd
        chmod 0755 /run/sshd
    else
        user="$(id -un)"
        preload="$(build_preload "$user" "$password")"
    fi

    rm -f "$STATE_DIR"/host_*
    ssh-keygen -q -t ed25519 -N '' -f "$STATE_DIR/host_ed25519" >/dev/null
    ssh-keygen -q -t ecdsa -N '' -f "$STATE_DIR/host_ecdsa" >/dev/null

    local port
    port="$(free_port 42200 42299)"

    cat >"$STATE_DIR/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $STATE_DIR/host_ed25519
HostKey $STATE_DIR/host_ecdsa
PidFile $PID_FILE
AllowUsers $user
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
AuthorizedKeysFile none
PermitRootLogin no
UsePAM no
StrictModes no
PrintMotd no
MaxStartups 100
MaxSessions 20
LoginGraceTime 30
LogLevel ERROR
Subsystem sftp internal-sftp
EOF
    "$SSHD" -t -f "$STATE_DIR/sshd_config"
    # Started by absolute path (sshd re-executes itself); it daemonises and writes its pid.
    if [ -n "$preload" ]; then
        LD_PRELOAD="$preload" "$SSHD" -f "$STATE_DIR/sshd_config" -E "$STATE_DIR/sshd.log"
    else
        "$SSHD" -f "$STATE_DIR/sshd_config" -E "$STATE_DIR/sshd.log"
    fi
    announce_when_listening "$port" "$user" "$password" "$home" "$STATE_DIR/sshd.log"
}

run_server_command "$@"
