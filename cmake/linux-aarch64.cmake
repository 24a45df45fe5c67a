# Cross build for Linux on arm64 with Debian's cross compiler
# (g++-aarch64-linux-gnu) and arm64 libraries:
#   cmake -S . -B build-linux-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
#
# The programs run under qemu-user with the arm64 C library of multiarch
# (libc6:arm64, in /lib/aarch64-linux-gnu). They are not pointed at the cross
# compiler's copy (-L /usr/aarch64-linux-gnu): its loader would then load the
# multiarch libc.so.6 of another build, and the first new thread hangs. The
# CPU model is a setting (QUORBELLANE_QEMU_CPU); "max" has every extension
# that qemu emulates, the SHA-1 instructions included.
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_MULTIARCH aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(QUORBELLANE_QEMU_CPU max CACHE STRING "CPU model of qemu-aarch64 for the tests")
find_program(QEMU_AARCH64 qemu-aarch64)
if(NOT QEMU_AARCH64)
  set(QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -cpu ${QUORBELLANE_QEMU_CPU})
