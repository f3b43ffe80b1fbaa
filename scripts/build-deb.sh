#!/usr/bin/env bash
# Builds the Debian package clipvane with Debian's own tools (dpkg-buildpackage, debhelper)
# and leaves it in dist/:
#
#   scripts/build-deb.sh      (what `make deb` runs)
#
# dpkg-buildpackage writes its results into the parent folder of the tree it builds, and
# debhelper its work files into debian/. So the package is built from a copy of the
# working tree (the files git tracks or would track, as they are now) in build-deb/,
# which keeps the checkout and its parent clean and makes every build start afresh.
# The build dependencies are installed first (scripts/install-deps.sh --package).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
STAGE="$ROOT/build-deb"
DIST="$ROOT/dist"

./scripts/install-deps.sh --package

rm -rf "$STAGE"
mkdir -p "$STAGE/clipvane" "$DIST"
if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files deleted in the working tree are left out, as the next commit would.
    git -C "$ROOT" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [ -e "$file" ] && printf '%s\0' "$file"
        done |
        tar --null -T - -cf - | tar -xf - -C "$STAGE/clipvane"
else
    tar --exclude=./build --exclude='./build-*' --exclude=./dist --exclude=./workspace \
        -cf - . | tar -xf - -C "$STAGE/clipvane"
fi

(cd "$STAGE/clipvane" && dpkg-buildpackage -b -us -uc -j"${JOBS:-$(nproc)}")

# The package, its debug symbols (clipvane-dbgsym) and the .changes and .buildinfo that
# list them, which lintian reads.
rm -f "$DIST"/clipvane_* "$DIST"/clipvane-dbgsym_*
cp "$STAGE"/*.deb "$STAGE"/*.changes "$STAGE"/*.buildinfo "$DIST"/
echo "build-deb: $(cd "$DIST" && ls clipvane_*.deb) is in dist/"
