# What the two Windows toolchain files share; each sets MINGW_PREFIX and
# CMAKE_SYSTEM_PROCESSOR first.
#
# Debian ships the compiler in two thread models, which differ only in their
# runtime libraries. quorbellane.dll is linked by the C driver of the win32
# model, with libgcc linked in, so the DLL imports nothing beyond KERNEL32.dll
# and msvcrt.dll (its per-thread state lives in the image's own TLS section,
# src/base/thread_image.h, not in libgcc's emulation). The test programs are
# linked by the C++ driver of the posix model, whose libstdc++ has std::thread
# (statically linked winpthread). Both compile the same code.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
