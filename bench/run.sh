#!/usr/bin/env bash
# End-to-end benchmark of conv on a generated dump.
#
#   bench/run.sh [--quick] [--size BYTES] [--conv PATH] [--runs N] [--keep]
#                [--huge BYTES]
#
#   --size BYTES  dump size, K/M/G suffixes allowed (default 1G)
#   --quick       a 64M dump (and 10 runs): a check in well under a minute
#   --conv PATH   the binary to measure (default: build/conv in the repository;
#                 conv-track is taken from the same directory)
#   --runs N      timed runs per command (default 5, or 10 with --quick)
#   --keep        keep the temporary directory with the dump and the raw data
#   --huge BYTES  also convert one dump of this size (e.g. 20G) once to a
#                 listing file and once to a pipe, for time and peak RSS
#                 (needs about 2 times that much free disk)
#
# Works in a temporary directory under $TMPDIR (default /var/tmp), which must
# be on disk and hold about twice the dump size. It
#   1. builds the generator (bench/gen_dump.cc) and writes the dump;
#   2. reads the dump once so it is in the page cache;
#   3. times with hyperfine, in one session (1 warm-up run, then N runs each):
#        wc -l DUMP                          the floor for reading the dump
#        conv -o /dev/null DUMP              TZ=UTC and TZ=Europe/Berlin
#        cat DUMP > FILE                     the floor for writing a file
#        conv -o FILE DUMP                   TZ=UTC
#        conv -o /dev/stdout DUMP | cat >/dev/null   TZ=UTC, a pipe listing
#        conv-track -f FORMAT -o FILE DUMP   each format, against conv -o FILE
#                                            (the picture and the report with
#                                            the geography beside the copied
#                                            conv-track), and GPX with
#                                            -drop-glitches
#      where FILE is removed before every run;
#   4. measures peak resident sets with /usr/bin/time -v: conv with a listing
#      file, with /dev/null and with a pipe, conv-track -f gpx with a pipe,
#      and conv-track -f kml and its HTML report with a file, beside cat and
#      wc -l;
#   5. counts instructions per dump byte with valgrind --tool=callgrind on a
#      separate 16 MiB dump, for conv and for wc -l;
# and prints medians, throughputs and ratios. Nothing here passes or fails on
# a time: the "target" column is for the reader.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

size=
runs=
conv="$root/build/conv"
keep=0
quick=0
huge=

usage() {
  sed -n '4,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --size) size=${2:?--size needs a value}; shift ;;
    --size=*) size=${1#--size=} ;;
    --conv) conv=${2:?--conv needs a path}; shift ;;
    --conv=*) conv=${1#--conv=} ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --runs=*) runs=${1#--runs=} ;;
    --keep) keep=1 ;;
    --huge) huge=${2:?--huge needs a size}; shift ;;
    --huge=*) huge=${1#--huge=} ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$size" ]; then
  if [ "$quick" = 1 ]; then size=64M; else size=1G; fi
fi
if [ -z "$runs" ]; then
  if [ "$quick" = 1 ]; then runs=10; else runs=5; fi
fi
if ! [[ "$size" =~ ^[0-9]+([kKmMgG](i?B)?)?$ ]]; then
  echo "run.sh: bad --size: $size" >&2; exit 2
fi
if [ -n "$huge" ] && ! [[ "$huge" =~ ^[0-9]+([kKmMgG](i?B)?)?$ ]]; then
  echo "run.sh: bad --huge: $huge" >&2; exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: bad --runs: $runs" >&2; exit 2
fi

log() { printf '[run.sh] %s\n' "$*" >&2; }

# ---- tools -------------------------------------------------------------------

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

need_pkg() {  # need_pkg COMMAND PACKAGE
  if ! command -v "$1" >/dev/null 2>&1; then
    log "installing $2"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null ||
      { as_root apt-get update -qq &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null; }
  fi
}

need_pkg hyperfine hyperfine
need_pkg python3 python3
[ -x /usr/bin/time ] || need_pkg /usr/bin/time time
have_valgrind=1
need_pkg valgrind valgrind || have_valgrind=0
command -v valgrind >/dev/null 2>&1 || have_valgrind=0

if [ ! -x "$conv" ]; then
  echo "run.sh: no conv binary at $conv; build it first, or pass --conv PATH" >&2
  exit 1
fi
conv=$(cd "$(dirname "$conv")" && pwd)/$(basename "$conv")

# ---- working directory ---------------------------------------------------------

base=${TMPDIR:-/var/tmp}
tmp=$(mktemp -d "$base/conv-bench.XXXXXX")
cleanup() {
  if [ "$keep" = 1 ]; then log "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
fstype=$(stat -f -c %T "$tmp")
case "$fstype" in
  tmpfs|ramfs) log "warning: $tmp is on $fstype, not on disk; set TMPDIR" ;;
esac

# Measure a private copy, so a rebuild of the tree during the run cannot
# swap the binary between measurements.
conv_src=$conv
conv="$tmp/conv"
cp "$conv_src" "$conv"
track_src=$(dirname "$conv_src")/conv-track
track="$tmp/conv-track"
if [ ! -x "$track_src" ]; then
  echo "run.sh: no conv-track beside $conv_src; build it first" >&2
  exit 1
fi
cp "$track_src" "$track"
# The geography beside it, where conv-track looks first: the picture and
# the report are timed with their look-ups.
geo_src=$(dirname "$conv_src")/geography.dat
if [ -f "$geo_src" ]; then
  cp "$geo_src" "$tmp/geography.dat"
else
  echo "run.sh: no geography.dat beside $conv_src: the picture and the report" \
    "are timed without geography" >&2
fi

log "building the dump generator"
${CXX:-c++} -O2 -std=c++20 -o "$tmp/gen_dump" "$here/gen_dump.cc"

dump="$tmp/dump.txt"
small="$tmp/dump16.txt"
out="$tmp/listing.out"

# Room for the dump and a copy of it (the listing is smaller than the dump).
avail_kb=$(df -Pk "$tmp" | awk 'NR==2 {print $4}')
gen_size_kb=$(python3 -c '
import re, sys
m = re.fullmatch(r"(\d+)([kKmMgG]?)(i?B)?", sys.argv[1])
print(int(m.group(1)) * {"": 1, "k": 1 << 10, "m": 1 << 20, "g": 1 << 30}[m.group(2).lower()] // 1024)
' "$size")
if [ "$avail_kb" -lt $(( gen_size_kb * 21 / 10 + 65536 )) ]; then
  echo "run.sh: $tmp has $((avail_kb / 1024)) MiB free, needs about $((gen_size_kb * 21 / 10 / 1024 + 64)) MiB" >&2
  exit 1
fi

log "writing a $size dump to $dump"
"$tmp/gen_dump" "$size" 1 >"$dump" 2>"$tmp/gen.stats"
"$tmp/gen_dump" 16M 2 >"$small" 2>"$tmp/gen16.stats"

# ---- timings -------------------------------------------------------------------

log "warming the page cache"
cat "$dump" >/dev/null
cat "$dump" >/dev/null

q() { printf '%q' "$1"; }
qconv=$(q "$conv"); qtrack=$(q "$track"); qdump=$(q "$dump"); qout=$(q "$out")

log "timing with hyperfine: 1 warm-up run and $runs runs per command"
hyperfine --style basic --warmup 1 --runs "$runs" \
  --export-json "$tmp/hyperfine.json" \
  -n "wc_l" --prepare true "wc -l $qdump" \
  -n "conv_null_utc" --prepare true "TZ=UTC $qconv -o /dev/null $qdump" \
  -n "conv_null_berlin" --prepare true "TZ=Europe/Berlin $qconv -o /dev/null $qdump" \
  -n "cat_file" --prepare "rm -f $qout; sync" "cat $qdump > $qout" \
  -n "conv_file_utc" --prepare "rm -f $qout; sync" "TZ=UTC $qconv -o $qout $qdump" \
  -n "conv_pipe_utc" --prepare true "TZ=UTC $qconv -o /dev/stdout $qdump | cat >/dev/null" \
  -n "track_gpx" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f gpx -o $qout $qdump" \
  -n "track_gpx_drop" --prepare "rm -f $qout; sync" \
     "TZ=UTC $qtrack -f gpx -drop-glitches -o $qout $qdump" \
  -n "track_geojson" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f geojson -o $qout $qdump" \
  -n "track_csv" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f csv -o $qout $qdump" \
  -n "track_kml" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f kml -o $qout $qdump" \
  -n "track_html" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f html -o $qout $qdump" \
  -n "track_svg" --prepare "rm -f $qout; sync" "TZ=UTC $qtrack -f svg -o $qout $qdump" \
  >"$tmp/hyperfine.log" 2>&1 || { cat "$tmp/hyperfine.log" >&2; exit 1; }
# The last run above left the SVG behind.
svg_bytes=$(wc -c <"$out")
TZ=UTC "$track" -f html -o "$out" "$dump" 2>/dev/null
html_bytes=$(wc -c <"$out")

# The listing's lines, counted once more.
TZ=UTC "$conv" -o "$out" "$dump"
listing_lines=$(wc -l <"$out")
rm -f "$out"

# ---- peak resident set -----------------------------------------------------------

log "measuring peak RSS (3 runs each)"
rss() {  # rss NAME COMMAND...: peak RSS in KiB of COMMAND, appended to rss.NAME
  : >"$tmp/rss.$1"
  local name=$1 i
  shift
  for i in 1 2 3; do
    rm -f "$out"
    TZ=UTC /usr/bin/time -v -o "$tmp/time.txt" "$@" 2>"$tmp/stderr.$name"
    awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt" >>"$tmp/rss.$name"
  done
}
rss conv_file "$conv" -o "$out" "$dump"
rss conv_null "$conv" -o /dev/null "$dump"
rss conv_pipe sh -c 'exec "$1" -o /dev/stdout "$2" | cat >/dev/null' sh "$conv" "$dump"
rss track_pipe sh -c 'exec "$1" -f gpx -o /dev/stdout "$2" | cat >/dev/null' sh "$track" "$dump"
rss track_html "$track" -f html -o "$out" "$dump"
rss cat_file sh -c 'exec cat "$1" >"$2"' sh "$dump" "$out"
rss wc_l wc -l "$dump"
rss track_kml "$track" -f kml -o "$out" "$dump"
rm -f "$out"
warnings=$(wc -l <"$tmp/stderr.conv_null")

# ---- a huge dump (opt-in) -----------------------------------------------------------

: >"$tmp/huge.txt"
if [ -n "$huge" ]; then
  log "writing a $huge dump and converting it once to a listing file, once to a pipe"
  "$tmp/gen_dump" "$huge" 3 >"$tmp/huge.dump" 2>"$tmp/huge.stats"
  TZ=UTC /usr/bin/time -v -o "$tmp/time.txt" "$conv" -o "$out" "$tmp/huge.dump" \
    2>"$tmp/stderr.huge"
  {
    awk -F': ' '/Maximum resident set size/ {print "rss_kb=" $2}
                /Elapsed \(wall clock\)/ {print "wall=" $2}' "$tmp/time.txt"
    echo "lines=$(wc -l <"$out")"
  } >"$tmp/huge.txt"
  rm -f "$out"
  # The pipe's listing is held in a temporary file in TMPDIR: keep it on disk.
  TMPDIR=$tmp TZ=UTC /usr/bin/time -v -o "$tmp/time.txt" \
    sh -c 'exec "$1" -o /dev/stdout "$2" | wc -l >"$3"' sh "$conv" "$tmp/huge.dump" \
    "$tmp/huge.pipe.lines" 2>"$tmp/stderr.huge.pipe"
  {
    awk -F': ' '/Maximum resident set size/ {print "pipe_rss_kb=" $2}
                /Elapsed \(wall clock\)/ {print "pipe_wall=" $2}' "$tmp/time.txt"
    echo "pipe_lines=$(cat "$tmp/huge.pipe.lines")"
  } >>"$tmp/huge.txt"
  rm -f "$tmp/huge.dump"
fi

# ---- instructions per byte ---------------------------------------------------------

: >"$tmp/callgrind.txt"
if [ "$have_valgrind" = 1 ]; then
  log "counting instructions with callgrind on a 16 MiB dump"
  cg() {  # cg NAME TZ COMMAND...
    local name=$1 tz=$2; shift 2
    if TZ=$tz valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$name" \
         "$@" >/dev/null 2>"$tmp/cg.$name.log"; then
      awk -v n="$name" '/^totals:/ {print n, $2; exit}' "$tmp/cg.$name" >>"$tmp/callgrind.txt"
    else
      log "callgrind failed for $name:"
      tail -n 5 "$tmp/cg.$name.log" >&2
      echo "$name -" >>"$tmp/callgrind.txt"
    fi
  }
  cg conv_utc UTC "$conv" -o /dev/null "$small"
  cg conv_berlin Europe/Berlin "$conv" -o /dev/null "$small"
  cg wc_l UTC wc -l "$small"
  : >"$tmp/empty.txt"
  cg conv_empty UTC "$conv" -o /dev/null "$tmp/empty.txt"
else
  log "valgrind is not available: no instruction counts"
fi

# ---- report ------------------------------------------------------------------------

python3 - "$tmp" "$conv_src" "$runs" "$listing_lines" "$warnings" "$fstype" "$svg_bytes" \
  "$html_bytes" <<'PY'
import json, os, statistics, sys

tmp, conv, runs, listing_lines, warnings, fstype, svg_bytes, html_bytes = sys.argv[1:]
runs, listing_lines, warnings = int(runs), int(listing_lines), int(warnings)
svg_bytes, html_bytes = int(svg_bytes), int(html_bytes)

def stats(path):
    with open(path) as f:
        return {k: int(v) for k, v in (kv.split("=") for kv in f.read().split())}

gen, gen16 = stats(f"{tmp}/gen.stats"), stats(f"{tmp}/gen16.stats")
dump_bytes, stream = gen["dump_bytes"], gen["data_bytes"]
MiB = 1 << 20

with open(f"{tmp}/hyperfine.json") as f:
    results = {r["command"]: r for r in json.load(f)["results"]}
med = {k: statistics.median(r["times"]) for k, r in results.items()}
lo = {k: min(r["times"]) for k, r in results.items()}
hi = {k: max(r["times"]) for k, r in results.items()}

try:
    model = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                 if l.startswith("model name"))
except (OSError, StopIteration):
    model = "unknown CPU"

print()
print("conv benchmark")
print(f"  conv     {conv}  (measured as a copy)")
load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
print(f"  machine  {model}, {os.cpu_count()} CPUs, {os.uname().release}, "
      f"load average {load}; dump on {fstype}")
print(f"  dump     {dump_bytes / 1e6:.1f} MB ({dump_bytes / MiB:.1f} MiB), "
      f"{gen['lines']} lines of which {gen['erased_lines']} erased")
print(f"  stream   {stream / MiB:.1f} MiB of data bytes, {gen['records']} records")
ok_listing = listing_lines == gen["records"] and warnings == 0
print(f"  check    listing has {listing_lines} lines for {gen['records']} records, "
      f"{warnings} warning lines{'' if ok_listing else '  <-- UNEXPECTED'}")
print()
print(f"Wall time, median of {runs} runs after 1 warm-up (hyperfine); cpu = mean "
      "user+sys time; MB/s = dump MB / median")
print()
rows = [
    ("wc_l",             "wc -l DUMP",                          None,       None),
    ("conv_null_utc",    "conv -o /dev/null DUMP  TZ=UTC",      "wc_l",     1.0),
    ("conv_null_berlin", "conv -o /dev/null DUMP  TZ=Europe/Berlin", "wc_l", 1.0),
    ("cat_file",         "cat DUMP > FILE",                     None,       None),
    ("conv_file_utc",    "conv -o FILE DUMP  TZ=UTC",           "cat_file", 1.0),
    ("conv_pipe_utc",    "conv -o /dev/stdout DUMP | cat",      "conv_file_utc", 1.5),
    ("track_gpx",        "conv-track -f gpx -o FILE DUMP",      "conv_file_utc", 2.0),
    ("track_gpx_drop",   "conv-track -f gpx -drop-glitches ...", "conv_file_utc", 2.0),
    ("track_geojson",    "conv-track -f geojson -o FILE DUMP",  "conv_file_utc", 2.0),
    ("track_csv",        "conv-track -f csv -o FILE DUMP",      "conv_file_utc", 2.0),
    ("track_kml",        "conv-track -f kml -o FILE DUMP",      "conv_file_utc", 2.0),
    ("track_svg",        "conv-track -f svg -o FILE DUMP",      "conv_file_utc", 1.5),
    ("track_html",       "conv-track -f html -o FILE DUMP",     "conv_file_utc", 1.5),
]
base_name = {"wc_l": "wc -l", "cat_file": "cat>file", "conv_file_utc": "conv>file"}
cpu = {k: r["user"] + r["system"] for k, r in results.items()}
hdr = (f"  {'command':<42} {'median':>9} {'min..max':>13} {'cpu':>7} {'MB/s':>7}"
       f"   {'ratio':<16} {'target':<8} met")
print(hdr)
print("  " + "-" * (len(hdr) - 2))
for key, label, base, target in rows:
    m = med[key]
    rng = f"{lo[key]:.3f}..{hi[key]:.3f}"
    line = (f"  {label:<42} {m:>8.3f}s {rng:>13} {cpu[key]:>6.3f}s"
            f" {dump_bytes / m / 1e6:>7.0f}")
    if base:
        r = m / med[base]
        line += f"   {r:>5.2f}x {base_name[base]:<8} <= {target:.1f}x  {'yes' if r <= target else 'no'}"
    print(line)
print(f"  (Europe/Berlin / UTC: {med['conv_null_berlin'] / med['conv_null_utc']:.2f}x;"
      f" the SVG is {svg_bytes / 1e6:.2f} MB; the HTML report {html_bytes / 1e6:.2f} MB,"
      f" target <= 5 MB, met: {'yes' if html_bytes <= 5e6 else 'no'})")
print()

def rss(name):
    kb = sorted(int(l) for l in open(f"{tmp}/rss.{name}") if l.strip())
    return statistics.median(kb) * 1024

print("Peak RSS, TZ=UTC (/usr/bin/time -v, median of 3)")
base = {"cat_file": rss("cat_file"), "wc_l": rss("wc_l")}
for name, label in [("cat_file", "cat DUMP > FILE"), ("wc_l", "wc -l DUMP")]:
    print(f"  {label:<42} {base[name] / MiB:>8.1f} MiB")
for name, label, vs, target in [
        ("conv_file", "conv -o FILE DUMP", "cat_file", 64 * MiB),
        ("conv_null", "conv -o /dev/null DUMP", "wc_l", 64 * MiB),
        ("conv_pipe", "conv -o /dev/stdout DUMP | cat", "cat_file", 64 * MiB),
        ("track_pipe", "conv-track -f gpx -o /dev/stdout DUMP | cat", "cat_file", 64 * MiB),
        ("track_kml", "conv-track -f kml -o FILE DUMP", "cat_file", 64 * MiB),
        ("track_html", "conv-track -f html -o FILE DUMP", "cat_file", 64 * MiB)]:
    r = rss(name)
    goal = "<= 64 MiB"
    print(f"  {label:<42} {r / MiB:>8.1f} MiB   {r / base[vs]:>5.1f}x {base_name[vs]:<8}"
          f" target: {goal}   met: {'yes' if r <= target else 'no'}")
print(f"  (the stream, the dump's bytes, is {stream / MiB:.1f} MiB)")
print()

huge = dict(l.strip().split("=", 1) for l in open(f"{tmp}/huge.txt") if "=" in l)
if huge:
    hs = stats(f"{tmp}/huge.stats")
    r = int(huge["rss_kb"]) * 1024
    ok = int(huge["lines"]) == hs["records"]
    print(f"Huge dump: {hs['dump_bytes'] / 1e9:.1f} GB, conv -o FILE once, TZ=UTC")
    print(f"  wall {huge['wall']}, peak RSS {r / MiB:.1f} MiB   target: <= 64 MiB"
          f"   met: {'yes' if r <= 64 * MiB else 'no'}; listing {huge['lines']} lines"
          f" for {hs['records']} records{'' if ok else '  <-- UNEXPECTED'}")
    r = int(huge["pipe_rss_kb"]) * 1024
    ok = int(huge["pipe_lines"]) == hs["records"]
    print(f"  conv -o /dev/stdout DUMP | wc -l: wall {huge['pipe_wall']}, peak RSS"
          f" {r / MiB:.1f} MiB   target: <= 64 MiB   met: {'yes' if r <= 64 * MiB else 'no'};"
          f" {huge['pipe_lines']} lines{'' if ok else '  <-- UNEXPECTED'}")
    print()

cg = {}
for l in open(f"{tmp}/callgrind.txt"):
    name, val = l.split()
    cg[name] = None if val == "-" else int(val)
if cg:
    b16 = gen16["dump_bytes"]
    print(f"Instructions per byte of dump input (callgrind, total Ir / {b16 / MiB:.1f} MiB dump)")
    def ipb(name):
        v = cg.get(name)
        return None if v is None else v / b16
    for name, label, target in [("conv_utc", "conv -o /dev/null  TZ=UTC", 1.6),
                                ("conv_berlin", "conv -o /dev/null  TZ=Europe/Berlin", 1.6),
                                ("wc_l", "wc -l (reference)", None)]:
        v = ipb(name)
        if v is None:
            print(f"  {label:<42} {'n/a':>8}")
            continue
        line = f"  {label:<42} {v:>8.2f} Ir/byte"
        if target is not None:
            line += f"   target: <= {target:.1f}   met: {'yes' if v <= target else 'no'}"
        print(line)
    if cg.get("conv_empty") is not None:
        print(f"  (start-up and exit on an empty dump: {cg['conv_empty'] / 1e6:.2f} M Ir, "
              "included above)")
print()
PY
