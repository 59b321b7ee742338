#!/bin/sh
# Formats a manual page with groff and man-db at several widths and fails
# on any warning; also checks that the page documents every message of a
# list, one message a line, as the page shows it (variable parts in the
# page's own words).
#
#   tests/man_test.sh man/conv.1 tests/conv.messages
set -u
page=${1:?usage: man_test.sh PAGE MESSAGES}
messages=${2:?usage: man_test.sh PAGE MESSAGES}
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat
unset MANROFFSEQ MANOPT MAN_KEEP_FORMATTING 2>/dev/null || true
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in groff man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "man_test: $tool not found (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# Runs a command that must succeed without a word on standard error.
quiet() {
  what=$1
  shift
  if ! "$@" >/dev/null 2>"$tmp/err"; then
    echo "man_test: $what failed" >&2
    fail=1
  fi
  if [ -s "$tmp/err" ]; then
    echo "man_test: $what warnings:" >&2
    cat "$tmp/err" >&2
    fail=1
  fi
}

# groff with every warning enabled; the page declares tbl with '\" t.
quiet groff groff -t -ww -man -Tutf8 -z "$page"

# man-db as a reader would see it, at a few terminal widths.
for width in 80 65 50; do
  quiet "man -l at width $width" env MANWIDTH="$width" man --warnings=w -l "$page"
done

# Every message of the list is documented.
if [ ! -s "$messages" ]; then
  echo "man_test: no messages in $messages" >&2
  exit 1
fi
MANWIDTH=1000 man -l "$page" >"$tmp/page.txt" 2>/dev/null
while IFS= read -r msg; do
  [ -n "$msg" ] || continue
  if ! grep -qF -- "$msg" "$tmp/page.txt"; then
    echo "man_test: message not documented: $msg" >&2
    fail=1
  fi
done <"$messages"

if [ "$fail" -eq 0 ]; then echo "man_test: $page formats cleanly"; fi
exit "$fail"
