#!/bin/bash
# Scale and pathology runs of conv, outside the test suite:
#   big        a dump of BIG_GIB GiB (default 9) of full 128-pair lines, so that
#              file offsets and the byte stream both pass 2^32 bytes; the
#              listing's line count and its first and last lines are checked;
#   longline   one 1 GiB line without a line feed (4096-byte pieces that each
#              carry 2047 pairs);
#   empty      100 MiB of empty lines (one warning each);
#   nul        100 MiB of NUL bytes (no line feed at all);
#   pairs      64 lines of 10^6 space-separated hex pairs.
# Each case runs at a quarter of its size and then at full size, and prints
# the input bytes, wall and CPU seconds and peak RSS, so that linear scaling
# can be judged. Generated files live under a temporary directory that is
# removed afterwards.
#
# Usage: tools/pathology.sh [CASE...]      (default: all cases)
# Environment: CONV=path of the binary (default: a Release build in build/),
#              WORK=directory for the generated files (default: /var/tmp),
#              BIG_GIB=size of the big dump in GiB.
set -euo pipefail
cd "$(dirname "$0")/.."

BIG_GIB=${BIG_GIB:-9}
WORK=${WORK:-/var/tmp}
if [ -z "${CONV:-}" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target conv >/dev/null
  CONV=$PWD/build/conv
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "$WORK/conv-pathology.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Free space needed for the largest case: the dump, its listing (about 1.4
# times the dump) and some slack.
need_kib=$(( BIG_GIB * 1024 * 1024 * 26 / 10 + 1024 * 1024 ))
free_kib=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "not enough space in $WORK: ${free_kib} KiB free, ${need_kib} KiB needed" >&2
  exit 1
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# gen.py writes the inputs and the expected listing lines; it knows nothing
# of conv's code, only the dump and listing formats.
cat >"$tmp/gen.py" <<'EOF'
import datetime, struct, sys

RECORDS = [  # Time, Msec, Latitude, Longitude, Checksum
    (1500000000, 250, 123456, 654321, 0x1234),
    (0, 0, 0, 0, 0),
    (4294967295, 65535, -2147483648, 2147483647, 0xABCD),
    (1500000000, 1500, -337512, -1512345, 0),
    (1234567890, 999, -5, 5, 7),
    (2000000000, 0, 899999, -1799999, 1),
    (86399, 1, 1, -1, 2),
    (4102444800, 123, 450000, -730000, 3),
]
LAST = (3000000000, 42, -900000, 1800000, 9)

def pack(r):
    return struct.pack('<IHiiH', *r)

def coord(v):
    s = '-' if v < 0 else ''
    return '%s%d.%04d' % (s, abs(v) // 10000, abs(v) % 10000)

def listing_line(r):
    t, ms, lat, lon, _ = r
    when = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=t + ms // 1000)
    return '%s.%03d, %s, %s' % (when.strftime('%Y-%m-%d %H:%M:%S'), ms % 1000,
                                coord(lat), coord(lon))

def dump_line(addr, recs):
    return b'%08x:%s|\n' % (addr, b''.join(pack(r) for r in recs).hex().encode())

def write_repeated(path, unit, total):
    chunk = unit * max(1, (1 << 22) // len(unit))
    with open(path, 'wb') as f:
        left = total
        while left >= len(chunk):
            f.write(chunk)
            left -= len(chunk)
        f.write(unit * (left // len(unit)))

kind, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
if kind == 'big':
    line = dump_line(0x1000, RECORDS)
    n = size // len(line)
    write_repeated(path, line, n * len(line))
    with open(path, 'ab') as f:
        f.write(dump_line(0x2000, [LAST] * 8)[:-1])  # no final line feed
    print(n + 1)  # dump lines
    for r in RECORDS:
        print(listing_line(r))
    print(listing_line(LAST))
elif kind == 'longline':
    # A 4096-byte unit: colon, 2047 pairs, bar. Each piece is one unit.
    data = bytes((i * 37 + 11) & 0xFF for i in range(2047))
    unit = b':' + data.hex().upper().encode() + b'|'
    assert len(unit) == 4096
    write_repeated(path, unit, size // 4096 * 4096)
    stream = data * 16
    print(size // 4096)  # pieces
    print(listing_line(struct.unpack('<IHiiH', stream[:16])))
    print(listing_line(struct.unpack('<IHiiH', stream[(2047 * 16 - 16):(2047 * 16)])))
elif kind == 'pairs':
    pairs = 10 ** 6
    line = b'00000000: ' + b' '.join([b'5a'] * pairs) + b' |\n'
    lines = max(1, size // len(line))
    write_repeated(path, line, lines * len(line))
    print(lines * ((len(line) - 1) // 4096 + 1))  # pieces, each a warning
EOF

# run NAME DUMP: converts DUMP with TZ=UTC; sets rc, warnings, secs (wall),
# cpu (user + system) and rss_kib, and prints them. The warnings go through a
# pipe to wc, never to disk.
run() {
  local name=$1 dump=$2
  listing=$tmp/listing
  rm -f "$listing"
  set +e
  warnings=$({ /usr/bin/time -v -o "$tmp/time" env TZ=UTC "$CONV" -o "$listing" "$dump" \
                 2>&1 >/dev/null; echo $? >"$tmp/rc"; } | wc -l)
  set -e
  rc=$(cat "$tmp/rc")
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$tmp/time")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$tmp/time")
  rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time")
  local bytes
  bytes=$(stat -c %s "$dump")
  printf '%-12s %15d %9.2f %9.2f %10d %12d %5d\n' "$name" "$bytes" "$secs" "$cpu" \
    $(( rss_kib / 1024 )) "$warnings" "$rc"
}

expect() {  # WHAT GOT WANT
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

case_big() {  # SCALE (1 = full, 4 = a quarter)
  local size=$(( BIG_GIB * 1024 * 1024 * 1024 / $1 )) dump=$tmp/big.dump
  python3 "$tmp/gen.py" big "$dump" "$size" >"$tmp/expect"
  run "big/$1" "$dump"
  expect "big/$1 exit status" "$rc" 0
  expect "big/$1 warnings" "$warnings" 0
  local lines
  lines=$(sed -n 1p "$tmp/expect")
  expect "big/$1 listing lines" "$(wc -l <"$listing")" $(( lines * 8 ))
  expect "big/$1 first lines" "$(head -n 8 "$listing")" "$(sed -n 2,9p "$tmp/expect")"
  expect "big/$1 last line" "$(tail -n 1 "$listing")" "$(sed -n 10p "$tmp/expect")"
  rm -f "$dump" "$listing"
}

case_longline() {
  local size=$(( 1024 * 1024 * 1024 / $1 )) dump=$tmp/long.dump
  python3 "$tmp/gen.py" longline "$dump" "$size" >"$tmp/expect"
  run "longline/$1" "$dump"
  local pieces
  pieces=$(sed -n 1p "$tmp/expect")
  expect "longline/$1 exit status" "$rc" 0
  expect "longline/$1 warnings" "$warnings" "$pieces"
  expect "longline/$1 listing lines" "$(wc -l <"$listing")" $(( pieces * 2047 / 16 ))
  expect "longline/$1 line 1" "$(head -n 1 "$listing")" "$(sed -n 2p "$tmp/expect")"
  expect "longline/$1 line 2047" "$(sed -n 2047p "$listing")" "$(sed -n 3p "$tmp/expect")"
  rm -f "$dump" "$listing"
}

case_empty() {
  local size=$(( 100 * 1024 * 1024 / $1 )) dump=$tmp/empty.dump
  head -c "$size" /dev/zero | tr '\0' '\n' >"$dump"
  run "empty/$1" "$dump"
  expect "empty/$1 exit status" "$rc" 0
  expect "empty/$1 warnings" "$warnings" "$size"
  expect "empty/$1 listing size" "$(stat -c %s "$listing")" 0
  rm -f "$dump" "$listing"
}

case_nul() {
  local size=$(( 100 * 1024 * 1024 / $1 )) dump=$tmp/nul.dump
  head -c "$size" /dev/zero >"$dump"
  run "nul/$1" "$dump"
  expect "nul/$1 exit status" "$rc" 0
  expect "nul/$1 warnings" "$warnings" $(( size / 4096 ))
  expect "nul/$1 listing size" "$(stat -c %s "$listing")" 0
  rm -f "$dump" "$listing"
}

case_pairs() {
  local line_bytes=$(( 3 * 1000 * 1000 + 12 ))
  local size=$(( 64 * line_bytes / $1 )) dump=$tmp/pairs.dump
  python3 "$tmp/gen.py" pairs "$dump" "$size" >"$tmp/expect"
  run "pairs/$1" "$dump"
  expect "pairs/$1 exit status" "$rc" 0
  expect "pairs/$1 warnings" "$warnings" "$(sed -n 1p "$tmp/expect")"
  expect "pairs/$1 listing size" "$(stat -c %s "$listing")" 0
  rm -f "$dump" "$listing"
}

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(nul empty pairs longline big)

echo "binary: $CONV"
printf '%-12s %15s %9s %9s %10s %12s %5s\n' case input-bytes wall-s cpu-s peak-MiB warnings exit
for c in "${cases[@]}"; do
  "case_$c" 4
  "case_$c" 1
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all pathology checks passed"
