#!/bin/sh
# Cross-builds conv for 64-bit Arm (arm64) with Debian's cross compiler and
# runs the whole test suite under user-mode qemu. Installs what that needs
# first: the arm64 architecture in dpkg, the cross compiler, qemu-user and
# the arm64 libraries. Fails, loudly, when any of it cannot be had. Uses sudo
# when not root.
#
#   tools/cross-test-arm64.sh            (build directory: build-arm64)
#   CONV_ARM64_BUILD_DIR=dir tools/cross-test-arm64.sh
#
# The whole-program tests run the arm64 conv through CONV_TEST_EMULATOR,
# which this script sets to the qemu-aarch64 it uses.
# CONV_SKIP_ARM64_TEST=1 skips everything, saying so.
set -eu
cd "$(dirname "$0")/.."
build=${CONV_ARM64_BUILD_DIR:-build-arm64}

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

say() { echo "cross-test-arm64: $*"; }
die() { echo "cross-test-arm64: FAIL: $*" >&2; exit 1; }

if [ -n "${CONV_SKIP_ARM64_TEST:-}" ]; then
  say "SKIP: CONV_SKIP_ARM64_TEST is set"
  exit 0
fi

# ---- Packages. Debian's arm64 cctz development package is not
# co-installable with the native one (installing it would remove
# libcctz-dev:amd64), so only its run-time library libcctz2:arm64 comes in;
# the headers are the native package's. --no-remove makes apt-get stop
# rather than remove anything. The arm64 C library must have the native
# one's version, so apt-get may upgrade libc6 (and its -dev) as well.
arm64_packages="cmake ninja-build file g++-aarch64-linux-gnu qemu-user libcctz-dev
  libcctz2:arm64 libgtest-dev:arm64 libgmock-dev:arm64"

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  say "adding the arm64 architecture to dpkg"
  $SUDO dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || die "apt-get update failed (arm64 package lists?)"
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends --no-remove \
  $arm64_packages >/dev/null ||
  die "cannot install the arm64 build packages: $arm64_packages"

# The files the build relies on, whatever apt-get said.
for f in /usr/include/cctz/time_zone.h \
         /usr/lib/aarch64-linux-gnu/libcctz.so.2 \
         /usr/lib/aarch64-linux-gnu/cmake/GTest/GTestConfig.cmake \
         /usr/lib/aarch64-linux-gnu/libgmock.a \
         /lib/ld-linux-aarch64.so.1; do
  [ -e "$f" ] || die "missing $f"
done
command -v aarch64-linux-gnu-g++ >/dev/null || die "no aarch64-linux-gnu-g++"
qemu=$(command -v qemu-aarch64) || die "no qemu-aarch64"

# ---- Build, with the SIMD option left at its default: the target has no
# SIMD path, so the scalar one is built. Without the Python module: this
# machine has no arm64 python3 to build it for or to run it in.
say "configure and build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/aarch64-linux-gnu.cmake" \
  -DCONV_BROWSER_TESTS=OFF -DCONV_PYTHON=OFF >/dev/null
cmake --build "$build" -j2

file -L "$build/conv" | grep -q 'ARM aarch64' ||
  die "$build/conv is not an arm64 program: $(file -L "$build/conv")"
# conv without arguments prints its usage and exits 2: the emulator works.
status=0
"$qemu" "$build/conv" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || die "$qemu $build/conv: exit status $status, not 2"

# ---- Tests. ctest runs each test program through qemu (the toolchain
# file's CMAKE_CROSSCOMPILING_EMULATOR); the whole-program tests start conv
# through CONV_TEST_EMULATOR, since the kernel cannot run arm64 programs.
say "test suite under $qemu"
CONV_TEST_EMULATOR=$qemu \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2
