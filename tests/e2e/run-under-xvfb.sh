#!/usr/bin/env bash
# Runs an end-to-end script inside its own Xvfb server (xvfb-run picks a free display).
# Exit 77 (skipped) when Xvfb or xdotool is missing, unless CI=true: there it fails.
set -euo pipefail
SCRIPT="$1"
shift
for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "e2e: $tool is missing (scripts/install-deps.sh installs it)" >&2
        [ "${CI:-}" = "true" ] && exit 1
        exit 77
    fi
done
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$SCRIPT" "$@"
