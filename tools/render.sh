#!/usr/bin/env bash
# Renders SVG files to PNG with headless Chromium, to look at the pictures
# of mbplot as a browser shows them.
#   tools/render.sh FILE.svg...        writes FILE.png beside each
# Needs Chromium (Debian: apt-get install chromium); CHROMIUM may name it.
set -euo pipefail
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)}
if [ -z "$browser" ]; then
  echo "render.sh: no Chromium found (install chromium, or set CHROMIUM)" >&2
  exit 1
fi
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --window-size=${RENDER_SIZE:-520,400})
# Chromium refuses to start as root without its sandbox turned off.
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for svg in "$@"; do
  png="${svg%.svg}.png"
  "$browser" "${flags[@]}" --user-data-dir="$profile" --screenshot="$(realpath -m "$png")" \
    "file://$(realpath "$svg")" >/dev/null 2>&1
  echo "$png"
done
