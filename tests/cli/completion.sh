#!/usr/bin/env bash
# The bash completion of clipvane-cli, called as bash calls it (COMP_WORDS, COMP_CWORD),
# in a working folder whose configuration names a programs root (with "&" in its path,
# written "&amp;" in the XML) and a data folder: verbs, options, option values, program
# and folder names, and where in the line an argument stands.
#
#   completion.sh CLIPVANE_CLI COMPLETION_SCRIPT
set -euo pipefail
export LC_ALL=C.UTF-8

CLI="$1"
# shellcheck source=/dev/null
source "$2"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir -p BIN/CFG "p&r/2024/jaro" "p&r/2024/léto" "p&r/Moje reklamy" "p&r/-ranní" \
    data/spots "data/Zprávy"
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<CLIPVANE_CONFIG>\r\n\t<DATA>%s</DATA>\r\n\t<PROG>%s</PROG>\r\n</CLIPVANE_CONFIG>\r\n' \
    "$WORK/data" "$WORK/p&amp;r" >BIN/CFG/ClipvaneCfg.xml
touch jaro.csv report.txt
# Names with a line break are never offered (they would come out as two names), and a
# folder holding only such names has nothing to go on into.
mkdir -p "p&r/2024/x"$'\n'"jaro" "p&r/solo/a"$'\n'"b" "data/Z"$'\r\n'"právy"

# completions WORD...: what Tab offers for the last word of "clipvane-cli WORD...",
# sorted, separated by "|".
completions() {
    COMP_WORDS=("$CLI" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _clipvane_cli 2>/dev/null
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|'
}

failures=0
# expect EXPECTED WORD...
expect() {
    local expected="$1" got
    shift
    got="$(completions "$@")"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: clipvane-cli $* <Tab>: expected \"$expected\", got \"$got\"" >&2
        failures=$((failures + 1))
    fi
}

# Verbs and the general options.
expect "generate" ge
expect "report|resave" re
expect "--help|--version" --
# A verb's options, from its usage line.
expect "--help|--seed|--stdout" generate 2024/jaro --
expect "--limit-rate" send 2024/jaro --l
# Option values: a choice, a file, nothing for a number.
expect "date|name" programs --sort ""
expect "jaro.csv" report 2024/jaro --csv j
expect "" generate 2024/jaro --seed ""
# A value after "=": bash splits "--csv=j" into "--csv", "=" and "j"; without "=" among
# its word breaks it is one word, and the value comes back after "--csv=".
expect "jaro.csv" report 2024/jaro --csv = j
expect "date|name" programs --sort =
expect "--csv=jaro.csv" report 2024/jaro --csv=j
expect "--sort=name" programs --sort=n
expect "2024/" generate --seed = 5 20
expect "2024/" generate --seed=5 20
# Program names below the programs root: an organising folder ends with "/".
expect "2024/" times 20
expect "solo" times so
expect "2024/jaro|2024/léto" times 2024/
expect 'Moje\ reklamy' times Moj
expect 'Moje\ reklamy' times 'Moje\ r'
# An option's value is not an argument; after "--" a name may begin with "-".
expect "2024/" generate --seed 5 20
expect "" times -r
expect "-ranní" times -- -r
# Only the arguments the usage line shows, a repeated one (FILE...) for every word.
expect "" times 2024/jaro ""
expect "report.txt" probe a.avi re
# SUBFOLDER is below the data folder.
expect "Zprávy" library Z
# PANEL is a panel's number.
expect "1|2|3|4" unlock ""
expect "" unlock 1 ""
# A usage line wrapped over two lines (a stand-in for clipvane-cli, whose report verb
# has such a line): the options of its second line count as well.
cat >"$WORK/wrapped-cli" <<'STUB'
#!/bin/sh
case "$1 $2" in
"--help ") printf 'usage: clipvane-cli VERB\n\nverbs:\n  report PROGRAM [--png FILE]\n                  the loop report\n\n' ;;
"report --help") printf 'usage: clipvane-cli report PROGRAM [--seed N] [--pdf FILE]\n                           [--category NAME] [--png FILE]\n\nBuilds the loop.\n' ;;
esac
STUB
chmod +x "$WORK/wrapped-cli"
REAL_CLI="$CLI"
CLI="$WORK/wrapped-cli"
expect "report" r
expect "--category|--help|--pdf|--png|--seed" report 2024/jaro --
expect "jaro.csv" report 2024/jaro --png j
expect "" report 2024/jaro --category ""
CLI="$REAL_CLI"

# No configuration in the working folder: no names, and no error.
cd "$WORK/data"
expect "" times ""

if [ "$failures" -ne 0 ]; then
    echo "completion: $failures case(s) failed" >&2
    exit 1
fi
echo "completion: all cases passed"
