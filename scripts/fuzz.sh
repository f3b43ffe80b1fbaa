#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/fuzz_*.cpp) with clang, libFuzzer, ASan and UBSan in a
# build folder of their own, then runs each of them for SECONDS seconds and prints the
# executions and the findings (crash, leak, timeout and out-of-memory inputs).
#
#   scripts/fuzz.sh [SECONDS]          default 60 seconds per target
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_MAX_LEN (longest input,
# default 24576 bytes, enough for lines beyond the readers' line limits).
# Seeds come from fuzz/corpus/<target>/, tokens from fuzz/<target>.dict when present.
# The working corpus and the findings stay in the build folder. Exit status 1 when
# anything was found.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
max_len="${FUZZ_MAX_LEN:-24576}"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCLIPVANE_FUZZ=ON -DCLIPVANE_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets were built" >&2
    exit 1
fi

total_findings=0
summary=()
for target in "${targets[@]}"; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name="$(basename "$target")"
    corpus="$build/fuzz/corpus/$name"
    findings="$build/fuzz/findings/$name"
    log="$build/fuzz/$name.log"
    mkdir -p "$corpus" "$findings"
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    fi
    options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10
             -print_final_stats=1 -artifact_prefix="$findings/")
    if [ -f "$root/fuzz/$name.dict" ]; then
        options+=(-dict="$root/fuzz/$name.dict")
    fi

    echo "== $name: ${seconds} s"
    set +e
    "$target" "${options[@]}" "$corpus" >"$log" 2>&1
    status=$?
    set -e

    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    found=("$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*)
    count=${#found[@]}
    if [ "$status" -ne 0 ] && [ "$count" -eq 0 ]; then
        # The fuzzer stopped without leaving an input: count it and show why.
        count=1
        tail -n 30 "$log"
    fi
    total_findings=$((total_findings + count))
    line="$name: ${executions:-?} executions, $count findings, corpus $(ls "$corpus" | wc -l) inputs"
    summary+=("$line")
    echo "$line"
    for f in "${found[@]}"; do
        echo "   finding: $f"
    done
done

echo "== summary"
printf '%s\n' "${summary[@]}"
[ "$total_findings" -eq 0 ]
