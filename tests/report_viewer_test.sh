#!/bin/sh
# Fills the page of the HTML report with the sample tracks of
# tests/report_sample.py and opens each in headless Chromium with
# tests/report_browser_test.py. Exit status 77 (skipped) when the browser
# cannot start.
#
#   tests/report_viewer_test.sh build/report_page.html
set -u
page=${1:?usage: report_viewer_test.sh PAGE}
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 "$root/tests/report_sample.py" --template "$page" \
  --scenarios "$tmp" || exit 1
set --
for name in walk gaps antimeridian single empty limits big loop hike ride; do
  set -- "$@" "$tmp/$name.html" "$tmp/$name.expect.json"
done
/usr/bin/python3 "$root/tests/report_browser_test.py" "$@"
