#!/bin/sh
# Builds the libFuzzer targets with clang (in build-fuzz/) and runs each for
# SECONDS (default 600), one after the other, starting from a copy of its
# seed corpus so that the repository is left as it is. Inputs kept in
# fuzz/regressions/TARGET/ are replayed first.
#
# Usage: tools/fuzz-long.sh [SECONDS [TARGET...]]
#
# Fails on any crash, failed check, sanitizer report, leak, timeout or
# out-of-memory; the input that caused it is left in build-fuzz/artifacts/
# and its path printed. Set FUZZ_KEEP_CORPUS=1 to keep the grown corpora
# (their directory is printed).
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_dump_reader fuzz_fast_path fuzz_options fuzz_zone_listing fuzz_geography}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONV_BUILD_FUZZ=ON \
  -DCONV_BUILD_TESTS=OFF -DCONV_PYTHON=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz --target $targets

work=$(mktemp -d /tmp/conv-fuzz.XXXXXX)
if [ "${FUZZ_KEEP_CORPUS:-0}" = 1 ]; then
  echo "corpora kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
artifacts=$PWD/build-fuzz/artifacts
mkdir -p "$artifacts"

# Longest input per target: dumps long enough for several 4096-byte pieces,
# zone files of the usual size plus a few hundred records, geography files
# the size of the test fixture and more.
max_len() {
  case $1 in
    fuzz_dump_reader) echo 20000 ;;
    fuzz_fast_path) echo 20000 ;;
    fuzz_options) echo 512 ;;
    fuzz_zone_listing) echo 8192 ;;
    fuzz_geography) echo 20000 ;;
    *) echo 4096 ;;
  esac
}

status=0
for t in $targets; do
  bin=build-fuzz/fuzz/$t
  if [ -d "fuzz/regressions/$t" ]; then
    echo "== $t: regression inputs"
    if ! "$bin" -runs=0 -timeout=20 -artifact_prefix="$work/" "fuzz/regressions/$t" \
         >"$work/$t.replay.log" 2>&1; then
      tail -n 60 "$work/$t.replay.log"
      echo "FAIL: $t fails on an input in fuzz/regressions/$t"
      status=1
      continue
    fi
  fi
  echo "== $t: fuzzing for $seconds s"
  mkdir -p "$work/$t"
  cp "fuzz/corpus/$t/"* "$work/$t/"
  before=$(ls "$artifacts" | wc -l)
  rc=0
  "$bin" "$work/$t" -max_total_time="$seconds" \
    -max_len="$(max_len "$t")" -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts/$t-" -print_final_stats=1 \
    >"$work/$t.log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$t.log")
  after=$(ls "$artifacts" | wc -l)
  if [ "$rc" -ne 0 ] || [ "$after" -ne "$before" ] ||
     grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error:' \
       -e 'ERROR: LeakSanitizer' -e 'ERROR: libFuzzer' "$work/$t.log"; then
    tail -n 80 "$work/$t.log"
    echo "FAIL: $t (exit status $rc); inputs in $artifacts:"
    ls -t "$artifacts" | head -n 5
    status=1
  else
    echo "$t: ${execs:-?} executions in $seconds s, peak RSS ${peak:-?} MiB, corpus $(ls "$work/$t" | wc -l) inputs"
  fi
done
exit $status
