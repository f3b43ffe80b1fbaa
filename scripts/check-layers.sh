#!/bin/sh
# The folders under src/ are layers: platform at the bottom, then library, then model,
# then playback, report and store, then ui and cli, then the programs (app, metafile). An include
# goes only down, never up and never sideways between folders of one layer, and src/model
# holds neither drawing nor FFmpeg code. Prints every include that breaks this; exits 1
# when there is one.
#
#   scripts/check-layers.sh [repository folder]
cd "${1:-$(dirname "$0")/..}/src" || exit 2

rank() {
    case "$1" in
        platform) echo 0 ;;
        library) echo 1 ;;
        model) echo 2 ;;
        playback | report | store) echo 3 ;;
        ui | cli) echo 4 ;;
        app | metafile) echo 5 ;;
        *) echo unknown ;;
    esac
}

status=0
edges=$(grep -rEo '^#include "[a-z]+/[^"]+"' --include='*.h' --include='*.cpp' . |
    sed -E 's#^\./([a-z]+)/[^:]*:\#include "([a-z]+)/.*#\1 \2#' | sort -u)
while read -r from to; do
    [ -n "$from" ] && [ "$from" != "$to" ] || continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$rf" = unknown ] || [ "$rt" = unknown ]; then
        echo "src/$from includes src/$to: a folder without a layer (add it here)"
        status=1
    elif [ "$rt" -ge "$rf" ]; then
        echo "src/$from includes src/$to: an include that goes up or sideways"
        status=1
    fi
done <<EDGES
$edges
EDGES

drawing=$(grep -rlE 'QPainter|QPdfWriter|libav|swscale|FfmpegSupport|VideoFrames' model)
if [ -n "$drawing" ]; then
    echo "src/model holds drawing or FFmpeg code:" $drawing
    status=1
fi
exit $status
