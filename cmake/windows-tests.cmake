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

set(QUORBELLANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
find_program(WINE_PROGRAM wine)
if(NOT WINE_PROGRAM)
  set(WINE_PROGRAM wine)
endif()
# One environment for test discovery and for the tests themselves.
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_COMMAND} -E env
  WINEPREFIX=${QUORBELLANE_WINEPREFIX} WINEARCH=win32 WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=
  ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${WINE_PROGRAM})

# Both DLLs export the 68 functions and import from KERNEL32.dll and
# msvcrt.dll only.
foreach(module quorbellane quorbellane-bridge)
  if(TARGET ${module})
    add_test(NAME ${module}_dll_exports_and_imports
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/check_dll.sh $<TARGET_FILE:${module}>
              ${CMAKE_CURRENT_LIST_DIR}/../tests/data/exported_functions.txt ${CMAKE_OBJDUMP})
  endif()
endforeach()
