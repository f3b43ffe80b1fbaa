#!/usr/bin/env bash
# Creates the demo workspace that `make run` starts Clipvane in:
#
#   scripts/demo-workspace.sh WORKSPACE CLIPVANE_CLI
#
# WORKSPACE becomes the application's working folder: its configuration
# (BIN/CFG/ClipvaneCfg.xml) points DATA and PROG into it; the data folder holds a few
# subfolders with short video clips (with and without sound) and pictures made here with
# ffmpeg, and one file that is not a valid video; the programs folder holds two programs,
# one in each project file form, with descriptions. Nothing is downloaded.
#
# An existing workspace is kept as it is (the user's changes survive); delete the folder
# to get a fresh one.
set -euo pipefail

WORKSPACE="${1:?usage: demo-workspace.sh WORKSPACE CLIPVANE_CLI}"
CLI="${2:?usage: demo-workspace.sh WORKSPACE CLIPVANE_CLI}"

if [ -f "$WORKSPACE/BIN/CFG/ClipvaneCfg.xml" ]; then
    exit 0
fi

CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"
mkdir -p "$WORKSPACE"
WORKSPACE="$(cd "$WORKSPACE" && pwd)"
DATA="$WORKSPACE/Data"
PROG="$WORKSPACE/Programy"
# The configuration is written last: a run that stopped half-way starts again.
rm -rf "$DATA" "$PROG" "$WORKSPACE/CACHE"
mkdir -p "$DATA/Reklamy/Zima" "$DATA/Zprávy" "$DATA/Obrázky" "$PROG/Reklamy" "$PROG/2024/jaro"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Videos: MPEG-4 Visual clips in AVI and MP4, some with a sine tone as sound.
ff -f lavfi -i "testsrc=size=320x180:rate=25" -t 4 -c:v mpeg4 -q:v 5 "$DATA/Reklamy/pekarna.avi"
ff -f lavfi -i "testsrc2=size=320x180:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t 6 -c:v mpeg4 -q:v 5 -c:a mp2 -shortest "$DATA/Reklamy/kavárna.avi"
ff -f lavfi -i "smptebars=size=320x180:rate=30" -t 3 -c:v mpeg4 -q:v 5 "$DATA/Reklamy/Zima/lyže.mp4"
ff -f lavfi -i "rgbtestsrc=size=320x180:rate=25" -f lavfi -i "sine=frequency=660:sample_rate=44100" \
    -t 5 -c:v mpeg4 -q:v 5 -c:a mp2 -shortest "$DATA/Zprávy/počasí.avi"
ff -f lavfi -i "mandelbrot=size=320x180:rate=25" -t 3 -c:v mpeg4 -q:v 5 "$DATA/Zprávy/úvod.mp4"

# Pictures: PNG, JPEG, BMP and a GIF.
ff -f lavfi -i "color=c=0x2060c0:size=640x360" -frames:v 1 "$DATA/Obrázky/modrá.png"
ff -f lavfi -i "testsrc=size=800x600" -frames:v 1 "$DATA/Obrázky/plakát.jpg"
ff -f lavfi -i "smptehdbars=size=400x200" -frames:v 1 "$DATA/Obrázky/pruhy.bmp"
ff -f lavfi -i "color=c=orange:size=200x200" -frames:v 1 "$DATA/logo.gif"

# A file that claims to be a video but is not one.
printf 'Tohle není video.\n' >"$DATA/Zprávy/poškozené.avi"

# Programs: "Reklamy" in the older line form, "2024\jaro" saved in the XML form below.
printf '#10,1,2,10,0,0,0,0\r\n4,2,1,Reklamy\\pekarna.avi\r\n6,3,0,Reklamy\\kavárna.avi\r\n10,1,0,Obrázky\\plakát.jpg\r\n' \
    | iconv -f UTF-8 -t CP1250 >"$PROG/Reklamy/clipvane.prj"
: >"$PROG/Reklamy/program.prg"
printf 'Reklamy místních podniků' | iconv -f UTF-8 -t CP1250 >"$PROG/Reklamy/program.txt"
printf '#5,0,1,10,0,0,0,0\r\n5,1,0,Zprávy\\počasí.avi\r\n3,2,0,Zprávy\\úvod.mp4\r\n10,1,1,Obrázky\\modrá.png\r\n3,1,0,Reklamy\\Zima\\lyže.mp4\r\n' \
    | iconv -f UTF-8 -t CP1250 >"$PROG/2024/jaro/clipvane.prj"
: >"$PROG/2024/jaro/program.prg"
printf 'Jarní zpravodajství' | iconv -f UTF-8 -t CP1250 >"$PROG/2024/jaro/program.txt"

# The configuration, readable by its owner only like the one the application writes.
mkdir -p "$WORKSPACE/BIN/CFG"
CONFIG="$WORKSPACE/BIN/CFG/ClipvaneCfg.xml"
# The file is created inside the subshell, under its umask (a redirection outside it
# would create the file with the script's own umask).
(
    umask 077
    {
        printf '<?xml version="1.0" encoding="utf-8"?>\r\n<CLIPVANE_CONFIG>\r\n'
        printf '\t<LANG>0</LANG>\r\n\t<DATA>%s</DATA>\r\n\t<PROG>%s</PROG>\r\n' "$DATA" "$PROG"
        printf '\t<FILLMODE>0</FILLMODE>\r\n\t<REPEAT>1</REPEAT>\r\n\t<BTIME>10</BTIME>\r\n'
        printf '\t<RWAIT>10</RWAIT>\r\n\t<H_DAYS>1</H_DAYS>\r\n</CLIPVANE_CONFIG>\r\n'
    } >"$CONFIG.partial"
)
chmod 600 "$CONFIG.partial"
(cd "$WORKSPACE" && mv "BIN/CFG/ClipvaneCfg.xml.partial" "BIN/CFG/ClipvaneCfg.xml" &&
    "$CLI" resave '2024\jaro' >/dev/null)
# The two news clips of "2024\jaro" form exclusive group 1, which the older form cannot
# say: the generated loop keeps them apart and shows where it could not.
awk 'n < 2 && /<EXCLUSIVE>0<\/EXCLUSIVE>/ { sub(/>0</, ">1<"); n++ } { print }' \
    "$PROG/2024/jaro/clipvane.prj" >"$PROG/2024/jaro/clipvane.prj.new"
mv "$PROG/2024/jaro/clipvane.prj.new" "$PROG/2024/jaro/clipvane.prj"
# The library is measured by the application's own update pass at its first start.
echo "demo-workspace: created $WORKSPACE"
