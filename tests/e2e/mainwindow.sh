#!/usr/bin/env bash
# End-to-end: the real clipvane binary in a fresh demo workspace, under Xvfb, driven by
# real X input (xdotool). The window appears with its title, the start-up library update
# writes the cache records, a program is opened, a library file is inserted into it, the
# project is saved (the file on disk holds the new item), its loop is generated and the
# panel script is saved from the project dialog. Then the slips that must not lose work:
# a program opened again shows no row of before as selected (the row picked anew is the
# one "+" changes), Escape twice keeps the unsaved project and the application, and Save
# As asks before replacing a program and refuses a folder of programs.
#
#   mainwindow.sh CLIPVANE CLIPVANE_CLI SOURCE_DIR
#
# Runs on its own Xvfb display (tests/support/run-under-xvfb.sh, see tests/CMakeLists.txt). Every wait is for a window or a file,
# bounded by a timeout; none is a fixed sleep alone.
set -euo pipefail

if ! command -v xdotool >/dev/null; then
    echo "e2e: xdotool is missing (scripts/install-deps.sh installs it)" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi

APP="$1"
CLI="$2"
SOURCE_DIR="$3"
WORK="$(mktemp -d)"
APP_PID=""
cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "e2e: FAIL: $*" >&2
    # E2E_SCREENSHOT=file.png keeps a picture of the screen at the failure.
    if [ -n "${E2E_SCREENSHOT:-}" ] && command -v import >/dev/null; then
        import -window root "$E2E_SCREENSHOT" || true
    fi
    if [ -f "$WORK/app.log" ]; then
        echo "--- application output" >&2
        cat "$WORK/app.log" >&2
    fi
    exit 1
}

# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_until() {
    local seconds="$1" what="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
        kill -0 "$APP_PID" 2>/dev/null || fail "the application ended while waiting for $what"
        sleep 0.1
    done
}

visible_window() { # NAME-REGEX: prints the id of a visible window whose name matches
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep .
}

window_titled() { # EXACT-TITLE
    local id
    for id in $(xdotool search --onlyvisible --name "Clipvane" 2>/dev/null); do
        [ "$(xdotool getwindowname "$id")" = "$1" ] && return 0
    done
    return 1
}

# Keys go to the window under the pointer (no window manager here): keep it there.
focus_window() { # WINDOW-ID
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    xdotool windowfocus --sync "$1" 2>/dev/null || true
}
focus_main() {
    MAIN="$(visible_window '^Clipvane 1\.07')" || fail "main window lost"
    focus_window "$MAIN"
}

no_window() { # NAME-REGEX: true while no visible window matches
    ! xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -q .
}

# The keyboard focus into the project's item list: a click on the empty part of the
# folder tree (below its few folders, in the window's top half), then the controls in window order (open button, library list, insert
# button, file name, properties button, search, item list).
focus_item_list() {
    focus_main
    xdotool mousemove $((X + 60)) $((Y + HEIGHT / 4)) click 1
    xdotool key Tab Tab Tab Tab Tab Tab Tab
}

"$SOURCE_DIR/scripts/demo-workspace.sh" "$WORK/ws" "$CLI" >/dev/null
cd "$WORK/ws"
[ ! -d CACHE ] || fail "the demo workspace already has a cache"
[ "$(stat -c %a BIN/CFG/ClipvaneCfg.xml)" = 600 ] || fail "the demo configuration is readable by others"

# The title bar shows the version that --version prints.
VERSION="$("$APP" --version)" || fail "clipvane --version failed"
TITLE="Clipvane ${VERSION#clipvane }"

"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!

# The window appears with its title; the update pass measures the library after it.
wait_until 30 "the main window" window_titled "$TITLE"
wait_until 60 "the cache record of a video" test -f "CACHE/Reklamy/pekarna.avi.xml"
wait_until 60 "the thumbnail of a video" test -f "CACHE/Reklamy/Zima/lyže.mp4.png"
wait_until 60 "the cache record of a picture" test -f "CACHE/logo.gif.xml"
# The progress window closes when the pass ends.
wait_until 60 "the end of the library update" bash -c \
    '! xdotool search --onlyvisible --name "Kontrola a aktualizace souborů" | grep -q .'

# Open the program "Reklamy" (Ctrl+O, its name, Enter).
focus_main
xdotool key ctrl+o
wait_until 10 "the open dialog" visible_window "Otevřít"
OPEN="$(visible_window "Otevřít")"
eval "$(xdotool getwindowgeometry --shell "$OPEN")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool windowfocus --sync "$OPEN" 2>/dev/null || true
xdotool type --delay 20 "Reklamy"
xdotool key Return
wait_until 10 "the program to open" window_titled "$TITLE - Reklamy"

# Insert the selected library file (logo.gif, the first row of DATA): the focus is on
# the folder tree; Tab passes the open button and the library list to the insert button.
focus_main
xdotool key Tab Tab Tab space
# Save with Ctrl+S: the program's project file, written in the XML form, holds it.
xdotool key ctrl+s
wait_until 10 "the saved project" grep -q "<PATH>logo.gif</PATH>" "Programy/Reklamy/clipvane.prj"
head -c 5 "Programy/Reklamy/clipvane.prj" | grep -q "<?xml" || fail "the project was not saved as XML"

# Generate the loop: the last control of the window ("Vygenerovat projekt"), reached
# backwards from the insert button (library list, open button, tree, then around). The
# project dialog shows the loop.
focus_main
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab space
wait_until 20 "the project dialog" visible_window "^Projekt$"
PROJECT="$(visible_window "^Projekt$")"
eval "$(xdotool getwindowgeometry --shell "$PROJECT")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool windowfocus --sync "$PROJECT" 2>/dev/null || true

# "Uložit jako program pro Lumatile": after the program name and the loop list in the
# dialog's tab order. The empty program.prg of the demo is replaced without a question.
xdotool key Tab Tab space
wait_until 10 "the panel script" grep -q "^AVI" "Programy/Reklamy/program.prg"
grep -q "logo.gif" "Programy/Reklamy/program.prg" || fail "the inserted picture is not in the script"

# Escape ends the project dialog; the main window stays.
xdotool key Escape
wait_until 10 "the project dialog to close" no_window "^Projekt$"
kill -0 "$APP_PID" 2>/dev/null || fail "the application ended with the project dialog"

PRJ="Programy/Reklamy/clipvane.prj"
# The repetitions saved for the item PATH (the element after its PATH and TIME).
saved_repeat() { # PATH
    grep -A2 -F "<PATH>$1</PATH>" "$PRJ" | sed -n 's|.*<REPEAT>\([0-9]*\)</REPEAT>.*|\1|p' | head -1
}
[ "$(saved_repeat 'Obrázky\plakát.jpg')" = 1 ] || fail "the picture does not start with 1 repetition"

# Select the third row (Obrázky\plakát.jpg) from the keyboard, then open the program again.
focus_item_list
xdotool key Down Down
focus_main
xdotool key ctrl+o
wait_until 10 "the open dialog" visible_window "Otevřít"
focus_window "$(visible_window "Otevřít")"
xdotool type --delay 20 "Reklamy"
xdotool key Return
wait_until 10 "the open dialog to close" no_window "^Otevřít program$"

# No row of the project before is selected: the same two keys select the third row again,
# and "+" of "Opakování" (four controls after the list) acts on it.
focus_item_list
xdotool key Down Down Tab Tab Tab Tab space
focus_main
xdotool key ctrl+s
wait_until 10 "the picture saved with 2 repetitions" \
    bash -c "grep -A2 -F '<PATH>Obrázky\\plakát.jpg</PATH>' '$PRJ' | grep -q '<REPEAT>2</REPEAT>'"

# An unsaved change, then Escape: the question. Escape in it is "Storno", twice over; the
# project and the application stay.
focus_item_list
xdotool key Down Tab Tab Tab Tab space
focus_main
for attempt in 1 2; do
    xdotool key Escape
    wait_until 10 "the unsaved-changes question ($attempt)" visible_window "^Uložit$"
    focus_window "$(visible_window "^Uložit$")"
    xdotool key Escape
    wait_until 10 "the question to close ($attempt)" no_window "^Uložit$"
    kill -0 "$APP_PID" 2>/dev/null || fail "Escape, Escape ended the application"
    window_titled "$TITLE - Reklamy" || fail "the project was closed by Escape, Escape"
    focus_main
done

# Save As (the fifth entry of "Projekt") under the name of the existing program: asked
# first, and "Ne" (Escape) keeps the dialog with the name typed and the file as it was.
before="$(cksum <"$PRJ")"
focus_main
xdotool mousemove $((X + 25)) $((Y + 8)) click 1
xdotool key Down Down Down Down Down Return
wait_until 10 "the save dialog" visible_window "^Uložit program"
SAVE="$(visible_window "^Uložit program")"
focus_window "$SAVE"
# The dialog opens with the focus in the name; then the description, "Uložit".
xdotool type --delay 20 "Reklamy"
xdotool key Tab Tab space
wait_until 10 "the question before replacing a program" visible_window "^Přepsat program$"
focus_window "$(visible_window "^Přepsat program$")"
xdotool key Escape
wait_until 10 "the replace question to close" no_window "^Přepsat program$"
visible_window "^Uložit program" >/dev/null || fail "the save dialog closed after Ne"
[ "$(cksum <"$PRJ")" = "$before" ] || fail "the program was replaced after Ne"

# An organising folder that holds programs is refused with a message; the dialog stays.
# (After the question the name has the focus again.)
focus_window "$SAVE"
xdotool key ctrl+a
xdotool type --delay 20 "2024"
xdotool key Tab Tab space
wait_until 10 "the message refusing a folder of programs" visible_window "^Chyba$"
focus_window "$(visible_window "^Chyba$")"
xdotool key Return
wait_until 10 "the message to close" no_window "^Chyba$"
visible_window "^Uložit program" >/dev/null || fail "the save dialog closed after the refusal"
[ ! -e "Programy/2024/clipvane.prj" ] || fail "the folder of programs was made a program"
focus_window "$SAVE"
xdotool key Escape
wait_until 10 "the save dialog to close" no_window "^Uložit program"
kill -0 "$APP_PID" 2>/dev/null || fail "the application ended"
echo "e2e: main window OK"
