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

STATE_DIR="${CLIPVANE_SSHD_DIR:-${TMPDIR:-/tmp}/clipvane-sshd-$(id -u)}"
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

log() { echo "test-sshd: $*" >&2; }

reachable() { # port
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

stop_server() {
    if [ -f "$PID_FILE" ]; then
        local pid
        pid="$(cat "$PID_FILE")"
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        rm -f "$PID_FILE"
    fi
    rm -f "$ENV_FILE"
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

    local port=""
    for candidate in $(seq 42200 42299); do
        if ! reachable "$candidate"; then
            port="$candidate"
            break
        fi
    done
    [ -n "$port" ] || { log "no free port in 42200..42299"; exit 1; }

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
    for _ in $(seq 100); do
        if [ -s "$PID_FILE" ] && reachable "$port"; then
            break
        fi
        sleep 0.1
    done
    if ! reachable "$port"; then
        log "the server did not start; see $STATE_DIR/sshd.log"
        exit 1
    fi
    cat >"$ENV_FILE" <<EOF
HOST=127.0.0.1
PORT=$port
USER=$user
PASSWORD=$password
ROOT=$home
EOF
    log "listening on 127.0.0.1:$port for $user (details in $ENV_FILE)"
}

case "${1:-}" in
start) start_server ;;
stop) stop_server ;;
status)
    [ -f "$ENV_FILE" ] && reachable "$(sed -n 's/^PORT=//p' "$ENV_FILE")"
    ;;
*)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
