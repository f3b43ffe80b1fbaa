#!/usr/bin/env bash
# The second panel server of the SFTP tests and the transfer benchmark: dropbear, as
# embedded panel controllers run it, with OpenSSH's sftp-server as its SFTP subsystem.
#
#   scripts/test-dropbear.sh start   start it (a running one is stopped first)
#   scripts/test-dropbear.sh stop    stop it by its pid
#   scripts/test-dropbear.sh status  exit 0 when it accepts connections
#
# It serves the account of the OpenSSH test server (scripts/test-sshd.sh, started first),
# with the same password and home, so that a test reads what either server wrote in the
# same folder. It listens on 127.0.0.1 only, on a free port, with a host key of its own,
# and otherwise runs with dropbear's own defaults (its receive window among them): what a
# panel's dropbear does. dropbear starts its SFTP subsystem as /usr/lib/sftp-server, which
# Debian's openssh-sftp-server provides.
# The state folder is the OpenSSH server's (CLIPVANE_SSHD_DIR); dropbear.env there holds
# HOST, PORT, USER, PASSWORD, ROOT.
set -euo pipefail

LOG_NAME=test-dropbear
# shellcheck source=scripts/test-server-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/test-server-common.sh"
SSHD_ENV="$STATE_DIR/server.env"
ENV_FILE="$STATE_DIR/dropbear.env"
PID_FILE="$STATE_DIR/dropbear.pid"
DROPBEAR=/usr/sbin/dropbear
SFTP_SERVER=/usr/lib/sftp-server

stop_server() {
    stop_by_pid_file
}

start_server() {
    stop_server
    umask 077
    for tool in "$DROPBEAR" /usr/bin/dropbearkey "$SFTP_SERVER"; do
        if [ ! -x "$tool" ]; then
            log "$tool is missing (scripts/install-deps.sh installs dropbear-bin and openssh-sftp-server)"
            exit 1
        fi
    done
    if [ ! -f "$SSHD_ENV" ]; then
        log "the OpenSSH test server is not running (start scripts/test-sshd.sh first): its account is served"
        exit 1
    fi
    local user password home
    user="$(sed -n 's/^USER=//p' "$SSHD_ENV")"
    password="$(sed -n 's/^PASSWORD=//p' "$SSHD_ENV")"
    home="$(sed -n 's/^ROOT=//p' "$SSHD_ENV")"

    rm -f "$STATE_DIR/dropbear_host_ed25519"
    dropbearkey -t ed25519 -f "$STATE_DIR/dropbear_host_ed25519" >/dev/null 2>&1

    local port
    port="$(free_port 42300 42399)"

    # No forwarding, no root logins; it forks into the background and writes its pid.
    # Not run as root it can serve only the user running it, whose password the OpenSSH
    # server's preloaded lookup answers (the same library serves dropbear's lookup).
    local preload=""
    [ "$(id -u)" -eq 0 ] || preload="$STATE_DIR/spwd.so"
    LD_PRELOAD="$preload" "$DROPBEAR" -r "$STATE_DIR/dropbear_host_ed25519" \
        -p "127.0.0.1:$port" -P "$PID_FILE" -w -j -k -m -E </dev/null >>"$STATE_DIR/dropbear.log" 2>&1
    announce_when_listening "$port" "$user" "$password" "$home" "$STATE_DIR/dropbear.log"
}

run_server_command "$@"
