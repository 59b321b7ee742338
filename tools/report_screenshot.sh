#!/bin/sh
# Makes the README's screenshots of the HTML report, in doc/: the reports
# that the built conv-track writes, with its geography, opened in headless
# Chromium without network.
#
#   sample-report.png      testdata/sample.dump, local times in London,
#                          a window of 1280 x 1280 pixels
#   report-walk.png        a city walk in Vienna, 1280 x 900
#   report-ferry.png       a ferry from Piraeus to Aegina, 1280 x 900
#   report-hike.png        a hike of three days near Innsbruck, 1280 x 900
#   report-ride.png        a city ride in Berlin with glitches, 1280 x 900
#   report-ferry-phone.png the ferry on a phone, 390 x 844
#
# The walk, the hike and the ride are the realistic tracks of the tests
# (tests/track/realistic.cc, written by the build's track_fixture); the
# ferry comes from tools/ferry_dump.py.
#
#   tools/report_screenshot.sh [BUILD_DIR]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# shot PNG WIDTH HEIGHT REPORT
shot() {
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --hide-scrollbars --force-device-scale-factor=1 --user-data-dir="$tmp/profile" \
    --proxy-server=127.0.0.1:9 --host-resolver-rules="MAP * ~NOTFOUND" \
    --window-size="$2,$3" --screenshot="$root/doc/$1" "file://$4" 2>/dev/null
  echo "doc/$1: $(wc -c <"$root/doc/$1") bytes"
}

# report NAME ZONE DUMP: the report of DUMP in ZONE, as $tmp/NAME.html
report() {
  (cd "$tmp" && TZ=$2 "$build/conv-track" -f html -o "$1.html" "$3" 2>/dev/null)
}

cd "$root"
TZ=Europe/London "$build/conv-track" -f html -o "$tmp/sample.html" \
  testdata/sample.dump 2>/dev/null
shot sample-report.png 1280 1280 "$tmp/sample.html"

for fixture in walk hike ride; do
  "$build/tests/track_fixture" "$fixture" >"$tmp/$fixture.dump" 2>/dev/null
done
/usr/bin/python3 tools/ferry_dump.py >"$tmp/ferry.dump"
report walk Europe/Vienna walk.dump
report ferry Europe/Athens ferry.dump
report hike Europe/Vienna hike.dump
report ride Europe/Berlin ride.dump
for name in walk ferry hike ride; do
  shot "report-$name.png" 1280 900 "$tmp/$name.html"
done
shot report-ferry-phone.png 390 844 "$tmp/ferry.html"
