# What the Linux cross toolchain files share; each sets CROSS_TRIPLET (the
# compilers' prefix), CROSS_MULTIARCH (Debian's library directory name) and
# CMAKE_SYSTEM_PROCESSOR first. The target's libraries come from multiarch
# packages (libgtest-dev:ARCH, libssl-dev:ARCH) under /usr/lib/CROSS_MULTIARCH.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
# pkg-config, through which FindOpenSSL looks first, sees the target's
# libraries only, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
