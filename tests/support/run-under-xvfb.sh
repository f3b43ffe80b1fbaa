#!/usr/bin/env bash
# Runs a widget test executable or an end-to-end script (with its arguments) on a real X
# server: a private Xvfb display picked by xvfb-run (XVFB_SCREEN sets its size), and Qt's
# xcb platform. Without a window manager nothing
# activates windows by itself, which is the harsher case the tests are written for.
# Exit 77 (skipped) when xvfb-run or xauth is missing, unless CI=true: there it fails.
set -euo pipefail
for tool in xvfb-run xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "xvfb: $tool is missing (scripts/install-deps.sh installs it)" >&2
        [ "${CI:-}" = "true" ] && exit 1
        exit 77
    fi
done
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 ${XVFB_SCREEN:-1280x1024x24} -nolisten tcp" "$@"
