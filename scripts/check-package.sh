#!/usr/bin/env bash
# Checks the Debian package the way an operator meets it and the way Debian checks
# packages:
#
#   scripts/check-package.sh      (what `make check-package` runs)
#
# builds it (scripts/build-deb.sh), runs lintian (no error, no warning), validates the
# launcher and the AppStream metadata, installs the .deb with apt on this machine, runs
# the installed clipvane-cli and finds its manual pages and bash completion, starts the
# installed clipvane under Xvfb until its window appears, and removes the package again
# (also when a step fails). It needs root or sudo, like scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
STARTED=$SECONDS

# Another apt run on the machine holds its lock for a while: wait for it, not fail.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
if [ "$(id -u)" -ne 0 ]; then
    APT=(sudo "${APT[@]}")
fi

step() { echo "== check-package: $*"; }
fail() {
    echo "check-package: FAIL: $*" >&2
    exit 1
}

step "build"
./scripts/build-deb.sh
DEB="$(ls "$ROOT"/dist/clipvane_*.deb)"
CHANGES="$(ls "$ROOT"/dist/clipvane_*.changes)"
VERSION="$(dpkg-deb -f "$DEB" Version)"

step "lintian"
lintian --info --display-info --fail-on error,warning "$CHANGES"

step "AppStream metadata and launcher (as the package holds them)"
CONTENT="$(mktemp -d)"
WORK="$(mktemp -d)"
INSTALLED=false
cleanup() {
    if $INSTALLED; then
        step "remove"
        "${APT[@]}" purge clipvane >/dev/null || echo "check-package: could not remove clipvane" >&2
    fi
    rm -rf "$CONTENT" "$WORK"
}
trap cleanup EXIT
dpkg-deb -x "$DEB" "$CONTENT"
METAINFO="$(ls "$CONTENT"/usr/share/metainfo/*.metainfo.xml)"
DESKTOP="$(ls "$CONTENT"/usr/share/applications/*.desktop)"
appstreamcli validate --pedantic --no-net --explain "$METAINFO"
desktop-file-validate "$DESKTOP"
# Software centres find the launcher by the metadata's id.
[ "$(basename "$DESKTOP" .desktop)" = "$(basename "$METAINFO" .metainfo.xml)" ] ||
    fail "the launcher $(basename "$DESKTOP") is not named after the metadata's id"

step "install $(basename "$DEB")"
# A machine that leaves manual pages out of packages (a minimised image) still gets
# these two, so that `man -w` below checks the package, not the machine.
INSTALLED=true
"${APT[@]}" -o DPkg::Options::=--path-include='/usr/share/man/man1/clipvane*' \
    install "$DEB"

step "installed programs"
[ "$(command -v clipvane)" = /usr/bin/clipvane ] || fail "clipvane is not /usr/bin/clipvane"
[ "$(clipvane-cli --version)" = "clipvane-cli $VERSION" ] ||
    fail "clipvane-cli --version says \"$(clipvane-cli --version)\", the package is $VERSION"
# Without a display: --version must not need one.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY clipvane --version)" = "clipvane $VERSION" ] ||
    fail "clipvane --version does not say $VERSION"
man -w clipvane-cli
man -w clipvane
# bash-completion loads a command's completion on its first use, by the command's name
# (its loader returns 124 when it found one, to have the completion tried again).
bash -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader clipvane-cli; complete -p clipvane-cli' |
    grep -q _clipvane_cli || fail "bash-completion does not find the completion of clipvane-cli"

step "the installed metafile helper"
# Windows metafiles are drawn by the helper the package installs beside its programs'
# folder; a 37 x 23 WMF measured by the installed clipvane-cli shows that it is found.
[ -x /usr/libexec/clipvane/clipvane-metafile ] ||
    fail "the package has no /usr/libexec/clipvane/clipvane-metafile"
python3 - "$WORK/picture.wmf" <<'PYTHON'
import struct, sys
records = (struct.pack("<IHhh", 5, 0x020B, 0, 0) + struct.pack("<IHhh", 5, 0x020C, 23, 37)
           + struct.pack("<IHHIH", 7, 0x02FC, 0, 0x5524DB, 0) + struct.pack("<IHH", 4, 0x012D, 0)
           + struct.pack("<IHhhhh", 7, 0x041B, 23, 37, 0, 0) + struct.pack("<IH", 3, 0))
placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 37, 23, 96, 0)
checksum = 0
for (word,) in struct.iter_unpack("<H", placeable):
    checksum ^= word
header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 1, 7, 0)
with open(sys.argv[1], "wb") as out:
    out.write(placeable + struct.pack("<H", checksum) + header + records)
PYTHON
clipvane-cli probe "$WORK/picture.wmf" | grep -q "$(printf 'picture\t1\t37x23\t')" ||
    fail "the installed clipvane-cli does not measure a WMF: $(clipvane-cli probe "$WORK/picture.wmf" 2>&1)"

step "the installed clipvane under Xvfb"
"$ROOT/scripts/demo-workspace.sh" "$WORK/ws" /usr/bin/clipvane-cli >/dev/null
cat >"$WORK/window.sh" <<'SCRIPT'
# Starts clipvane in the demo workspace and waits for its main window, whose title is
# "Clipvane VERSION"; prints the application's output when it does not come.
set -u
cd "$1"
clipvane >"$2/app.log" 2>&1 &
pid=$!
found=1
if timeout 60 xdotool search --sync --onlyvisible --name "^Clipvane $3\$" >/dev/null; then
    found=0
    echo "check-package: the window \"Clipvane $3\" appeared"
else
    cat "$2/app.log" >&2
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $found
SCRIPT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp" \
    bash "$WORK/window.sh" "$WORK/ws" "$WORK" "$VERSION" ||
    fail "the installed clipvane showed no main window"

cleanup
INSTALLED=false
trap - EXIT
[ ! -e /usr/bin/clipvane ] || fail "/usr/bin/clipvane is still there after the removal"
echo "check-package: passed in $((SECONDS - STARTED)) s"
