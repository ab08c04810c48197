#!/usr/bin/env bash
# The three examples run through mbfit, mbstat and mbplot, and each
# report.html loaded in headless Chromium by tools/browser-check (skipped,
# status 77, where Chromium is not installed); where mbrun is built, its
# index.html over the three stake tables joined, too. Screenshots go to SHOTS.
#   tests/plot/browser_test.sh BUILD_DIR SHOTS
set -euo pipefail
build=$(cd "$1" && pwd)
shots=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/mbfit-browser.XXXXXX)
trap 'rm -rf "$work"' EXIT
reports=()
for example in nigardsbreen langfjordjokelen alfotbreen; do
  mkdir "$work/$example"
  cp "$root/examples/$example/input1.txt" "$root/examples/$example/massbaln" "$work/$example/"
  (cd "$work/$example" && "$build/mbfit" 2>/dev/null && "$build/mbstat" 2>/dev/null && "$build/mbplot" 2>/dev/null)
  reports+=("$work/$example/plot/report.html")
done
if [ -x "$build/mbrun" ]; then
  { cat "$root/examples/alfotbreen/wgms-points.csv"
    tail -n +2 "$root/examples/langfjordjokelen/wgms-points.csv"
    tail -n +2 "$root/examples/nigardsbreen/wgms-points.csv"; } > "$work/all.csv"
  "$build/mbrun" "$work/all.csv" --out "$work/regional" 2>/dev/null
  reports+=("$work/regional/index.html")
fi
exec "$root/tools/browser-check" --shots "$shots" "${reports[@]}"
