# Cross build for 32-bit Linux on x86 with Debian's cross compiler
# (g++-i686-linux-gnu) and i386 libraries:
#   cmake -S . -B build-linux-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
#
# An x86-64 kernel runs the programs natively, with the i386 C library that
# the i386 packages bring, so no emulator is set.
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_MULTIARCH i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
