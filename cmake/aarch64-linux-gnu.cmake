# Cross-building conv for 64-bit Arm with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 libraries of Debian's multiarch
# layout (/usr/lib/aarch64-linux-gnu); the tests run under qemu-user.
#
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# tools/cross-test-arm64.sh installs the packages this needs, builds and runs
# the test suite.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and CMake packages (GTest) are looked for in the arm64
# directories: /usr/lib/aarch64-linux-gnu and its cmake/.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Test programs, when gtest_discover_tests lists their tests and when ctest
# runs them, go through user-mode qemu. The arm64 C library of the multiarch
# layout provides the dynamic loader (/lib/ld-linux-aarch64.so.1).
find_program(CONV_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CONV_QEMU_AARCH64}")

# Debian's arm64 cctz development package cannot be installed beside the
# build machine's one, so the (architecture-independent) headers come from
# the native package and the arm64 run-time library is linked by its full
# path. The top CMakeLists.txt then does not look for the library.
set(CCTZ_LIBRARY /usr/lib/aarch64-linux-gnu/libcctz.so.2
    CACHE FILEPATH "cctz library to link")
