# shellcheck shell=bash
# What the test servers' scripts (test-sshd.sh, test-dropbear.sh) share; sourced by them,
# not run. The script sets LOG_NAME, ENV_FILE and PID_FILE and defines start_server and
# stop_server before it calls run_server_command "$@".

# shellcheck disable=SC2034 # used by the scripts that source this
STATE_DIR="${CLIPVANE_SSHD_DIR:-${TMPDIR:-/tmp}/clipvane-sshd-$(id -u)}"

log() { echo "$LOG_NAME: $*" >&2; }

reachable() { # port
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Ends the server of PID_FILE, giving it five seconds, and forgets it and its ENV_FILE.
stop_by_pid_file() {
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
}

free_port() { # first, last -> prints the first port nothing listens on, or exits
    local candidate
    for candidate in $(seq "$1" "$2"); do
        if ! reachable "$candidate"; then
            echo "$candidate"
            return
        fi
    done
    log "no free port in $1..$2"
    exit 1
}

# Waits up to ten seconds for the daemonised server to write its pid and listen on `port`,
# then records in ENV_FILE where it listens and for whom.
announce_when_listening() { # port, user, password, home, log file
    for _ in $(seq 100); do
        if [ -s "$PID_FILE" ] && reachable "$1"; then
            break
        fi
        sleep 0.1
    done
    if ! reachable "$1"; then
        log "the server did not start; see $5"
        exit 1
    fi
    cat >"$ENV_FILE" <<EOF
HOST=127.0.0.1
PORT=$1
USER=$2
PASSWORD=$3
ROOT=$4
EOF
    log "listening on 127.0.0.1:$1 for $2 (details in $ENV_FILE)"
}

run_server_command() { # start|stop|status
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
}
