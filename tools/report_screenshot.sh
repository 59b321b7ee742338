#!/bin/sh
# Makes doc/sample-report.png, the README's screenshot of the HTML report of
# testdata/sample.dump: the report that the built conv-track writes (local
# times in London), opened in headless Chromium without network, as a
# window of 1280 x 1280 pixels.
#
#   tools/report_screenshot.sh [BUILD_DIR]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cd "$root"
TZ=Europe/London "$build/conv-track" -f html -o "$tmp/sample.html" \
  testdata/sample.dump 2>/dev/null
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --hide-scrollbars --force-device-scale-factor=1 --user-data-dir="$tmp/profile" \
  --proxy-server=127.0.0.1:9 --host-resolver-rules="MAP * ~NOTFOUND" \
  --window-size=1280,1280 --screenshot="$root/doc/sample-report.png" \
  "file://$tmp/sample.html" 2>/dev/null
echo "doc/sample-report.png: $(wc -c <"$root/doc/sample-report.png") bytes"
