# Test setup of the Windows cross build, included by tests/CMakeLists.txt.
# GoogleTest is built from the sources that libgtest-dev ships, the test
# programs are linked statically (no MinGW runtime DLLs to find at run time),
# and CTest runs every program under Wine in a private prefix of the build
# tree.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

add_link_options(-static)

# A 64-bit build runs under 64-bit Wine, whose loader Debian keeps off PATH
# (package wine64), in a 64-bit prefix.
set(QUORBELLANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(WINE_PROGRAM wine64 PATHS /usr/lib/wine)
  set(QUORBELLANE_WINEARCH win64)
else()
  find_program(WINE_PROGRAM wine)
  set(QUORBELLANE_WINEARCH win32)
endif()
if(NOT WINE_PROGRAM)
  set(WINE_PROGRAM wine)
endif()
get_filename_component(wine_name ${WINE_PROGRAM} NAME)
set(QUORBELLANE_TESTED_UNDER "Wine (${wine_name}, ${QUORBELLANE_WINEARCH} prefix)")
# 64-bit Wine 8 starts without address space randomisation: with it, about
# one start in a thousand finds the fixed address of Windows' shared user
# data taken, and wine64 ends with status 1 before the program runs
# ("failed to map the shared user data: c0000018").
set(QUORBELLANE_WINE ${WINE_PROGRAM})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(SETARCH_PROGRAM setarch)
  if(SETARCH_PROGRAM)
    set(QUORBELLANE_WINE ${SETARCH_PROGRAM} -R ${WINE_PROGRAM})
  endif()
endif()
# One environment for test discovery, for the tests themselves and for the
# Wine server that tests/run_windows_tests.sh starts (wine-environment.sh).
set(QUORBELLANE_WINE_ENVIRONMENT
  WINEPREFIX=${QUORBELLANE_WINEPREFIX} WINEARCH=${QUORBELLANE_WINEARCH} WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env ${QUORBELLANE_WINE_ENVIRONMENT}
  ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${QUORBELLANE_WINE})
list(JOIN QUORBELLANE_WINE_ENVIRONMENT " " wine_exports)
list(JOIN QUORBELLANE_WINE " " wine_command)
file(WRITE ${CMAKE_BINARY_DIR}/wine-environment.sh
  "export ${wine_exports}\nWINE=(${wine_command})\n")

# Both DLLs are images of this build's machine, export the 68 functions and
# import from KERNEL32.dll and msvcrt.dll only.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORBELLANE_DLL_FORMAT pei-x86-64)
else()
  set(QUORBELLANE_DLL_FORMAT pei-i386)
endif()
foreach(module quorbellane quorbellane-bridge)
  if(TARGET ${module})
    add_test(NAME ${module}_dll_exports_and_imports
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/check_dll.sh $<TARGET_FILE:${module}>
              ${CMAKE_CURRENT_LIST_DIR}/../tests/data/exported_functions.txt ${CMAKE_OBJDUMP}
              ${QUORBELLANE_DLL_FORMAT})
  endif()
endforeach()
