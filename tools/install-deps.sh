#!/bin/sh
# Installs, from Debian 12's packages, everything that building, testing,
# fuzzing, benchmarking and packaging conv need; the conv-track export tests
# read their files back with xmllint, GDAL's ogrinfo, rsvg-convert and
# Pillow (python3-pil, for Debian's /usr/bin/python3). Uses sudo when not
# root.
set -eu

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build make pkgconf \
  libcctz-dev libgtest-dev libgmock-dev libbenchmark-dev tzdata \
  clang libclang-rt-14-dev \
  man-db groff-base dpkg-dev file \
  util-linux time valgrind python3 \
  libxml2-utils gdal-bin librsvg2-bin python3-pil >/dev/null
# The arm64 cross build's packages (the arm64 architecture, the cross
# compiler, qemu-user, arm64 libraries) are installed by
# tools/cross-test-arm64.sh itself.
