#!/bin/sh
# Installs the dependencies, builds conv and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."

tools/install-deps.sh

echo "== build and unit/whole-program tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

# ---- Debian package: build it, install it, run the installed conv on the
# sample dump, check the manual page, remove it (tools/package-test.sh).
echo "== package test"
tools/package-test.sh
