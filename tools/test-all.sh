#!/bin/sh
# Installs the dependencies, builds conv and conv-track and runs the whole
# test suite.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh

echo "== build and unit/whole-program tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

# The extra builds leave the Python module out (-DCONV_PYTHON=OFF). An
# extension built with a sanitizer loads only into a python3 started with
# the sanitizer's runtime preloaded (LD_PRELOAD), which then reports on the
# interpreter and numpy as much as on the module; the module's C++ is the
# library that each build's own suite tests, and its pytest tests add
# nothing that depends on SIMD.

# ---- Without the SIMD fast paths: the scalar path that every other target
# takes, tested on this machine too.
echo "== build and tests without SIMD"
cmake -S . -B build-nosimd -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCONV_SIMD=OFF -DCONV_BROWSER_TESTS=OFF -DCONV_PYTHON=OFF >/dev/null
cmake --build build-nosimd -j2
ctest --test-dir build-nosimd --output-on-failure -j2

# ---- Sanitizers: the whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; the whole-program tests then run the sanitized
# conv as well. Any report ends the run.
echo "== sanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCONV_SANITIZE=ON -DCONV_BROWSER_TESTS=OFF -DCONV_PYTHON=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2

# ---- Data races: the whole suite once more, built with ThreadSanitizer;
# the whole-program tests then run the instrumented programs as well, on
# dumps large enough for the two-core engine. Any report ends the run.
echo "== ThreadSanitizer build and tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCONV_TSAN=ON -DCONV_BROWSER_TESTS=OFF -DCONV_PYTHON=OFF >/dev/null
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j2

# ---- arm64: cross-built with Debian's cross compiler, the whole suite run
# under qemu-user (tools/cross-test-arm64.sh; it installs what it needs).
echo "== arm64 cross build and tests under qemu"
tools/cross-test-arm64.sh

# ---- Fuzzing: the inputs kept in fuzz/regressions/, then each libFuzzer
# target for a minute from its seed corpus (tools/fuzz-long.sh SECONDS runs
# them longer).
echo "== fuzz targets"
tools/fuzz-long.sh 60

# ---- Debian package: build it, install it, run the installed conv and
# conv-track on the sample dump, check both manual pages, remove it
# (tools/package-test.sh).
echo "== package test"
tools/package-test.sh
