#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Clipvane needs.
# Does nothing when all of them are present; uses sudo when not run as root.
#
#   install-deps.sh            what `make run` and `make test` need
#   install-deps.sh --package  and what building and checking the Debian package needs
#                              (`make deb`, scripts/check-package.sh)
set -euo pipefail

WITH_PACKAGE=false
case "${1:-}" in
    "") ;;
    --package) WITH_PACKAGE=true ;;
    *)
        echo "usage: install-deps.sh [--package]" >&2
        exit 2
        ;;
esac

PACKAGES=(
    build-essential
    cmake
    ninja-build
    pkg-config
    qt6-base-dev
    qt6-base-dev-tools
    libgl-dev
    clang-format
    libavformat-dev
    libavcodec-dev
    libavutil-dev
    libswscale-dev
    ffmpeg
    qt6-image-formats-plugins
    qt6-svg-dev
    # Qt's own dialogs and buttons in Czech.
    qt6-translations-l10n
    libwmf-dev
    libemf2svg-dev
    fonts-urw-base35
    clang
    libclang-rt-dev
    libssh2-1-dev
    openssh-server
    openssh-client
    openssh-sftp-server
    openssl
    # The second panel server of the SFTP tests (with OpenSSH's sftp-server), and the
    # language of the small test servers that behave like panel servers that are not
    # OpenSSH: writes only in order, files reopened empty, listings slow or strange.
    dropbear-bin
    python3-paramiko
    # The desktop application on X11; the widget tests that run a second time on a real X
    # server (Xvfb, Qt's xcb platform) and the end-to-end test that drives the application
    # there with real input.
    qt6-qpa-plugins
    fonts-dejavu-core
    xvfb
    xauth
    xdotool
    # The report's tests read the text of the PDF statement (pdftotext).
    poppler-utils
    # The manual pages are built with every build from their scdoc source (a small tool
    # without dependencies), so that a page that no longer builds fails `make test`.
    scdoc
)

# Only for the package: the Debian tools that build and check it, the validators of the
# launcher and of the AppStream metadata, bash-completion (the package check makes sure
# it finds the completion) and man-db (`man -w`).
if $WITH_PACKAGE; then
    PACKAGES+=(
        debhelper
        dpkg-dev
        lintian
        appstream
        desktop-file-utils
        bash-completion
        man-db
    )
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
