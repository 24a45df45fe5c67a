# Installation and the Debian package. The module goes where the platform
# keeps PKCS #11 modules, the Cryptoki declarations under include/quorbellane/.
include(GNUInstallDirs)

# p11-kit and the distributions look for modules in <libdir>/pkcs11. On Debian
# that libdir is the multiarch one (lib/x86_64-linux-gnu), which GNUInstallDirs
# gives only for the prefix /usr; the module keeps that place under any prefix,
# so that `--prefix /usr` at install time still lands in p11-kit's directory.
set(quorbellane_libdir ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT quorbellane_libdir MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  string(APPEND quorbellane_libdir "/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(QUORBELLANE_MODULE_DIR "${quorbellane_libdir}/pkcs11" CACHE STRING
    "Where the module is installed, relative to the install prefix")
set(QUORBELLANE_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/quorbellane" CACHE STRING
    "Where the Cryptoki headers are installed, relative to the install prefix")

# The bridge, where it is built, serves the same token to hosts that need
# locking or several sessions, and lives beside the module.
set(quorbellane_modules quorbellane)
if(TARGET quorbellane-bridge)
  list(APPEND quorbellane_modules quorbellane-bridge)
endif()
if(WIN32)
  install(TARGETS ${quorbellane_modules}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
  # Shared objects are not executables (Debian policy 10.9).
  install(TARGETS ${quorbellane_modules}
    LIBRARY DESTINATION ${QUORBELLANE_MODULE_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES
    ${PROJECT_SOURCE_DIR}/include/cryptoki.h
    ${PROJECT_SOURCE_DIR}/include/cryptoki_constants.h
    ${PROJECT_SOURCE_DIR}/include/cryptoki_functions.h
  DESTINATION ${QUORBELLANE_INCLUDE_DIR})

# The documents: /usr/share/doc/quorbellane/ in the package. The license
# text has one source, LICENSE, from which the Debian copyright file is made;
# the changelog is compressed as Debian keeps it, reproducibly (no name or
# time stamp in the gzip header).
set(QUORBELLANE_MAINTAINER "Quorbellane developers <maintainers@quorbellane.test>")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE quorbellane_license)
string(REGEX REPLACE "^.*\nCopyright[^\n]*\n\n" "" quorbellane_license "${quorbellane_license}")
string(REGEX REPLACE "\n+$" "" quorbellane_license "${quorbellane_license}")
string(REGEX REPLACE "\n\n" "\n.\n" quorbellane_license "${quorbellane_license}")
string(REPLACE "\n" "\n " quorbellane_license "${quorbellane_license}")
set(QUORBELLANE_LICENSE_TEXT " ${quorbellane_license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_BINARY_DIR}/packaging/copyright
    ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN figures EXCLUDE PATTERN recipes EXCLUDE)

# p11-kit's module file for the bridge, an example that enables nothing. It
# names the bridge where this install puts it, so it is written when the
# install runs, with the prefix that the install is given.
if(TARGET quorbellane-bridge AND NOT WIN32)
  set(quorbellane_module_file ${PROJECT_BINARY_DIR}/packaging/install/quorbellane-bridge.module)
  install(CODE "
    set(QUORBELLANE_BRIDGE_PATH \"\${CMAKE_INSTALL_PREFIX}/${QUORBELLANE_MODULE_DIR}/$<TARGET_FILE_NAME:quorbellane-bridge>\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/quorbellane-bridge.module.in\"
      \"${quorbellane_module_file}\" @ONLY)")
  install(FILES ${quorbellane_module_file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The opt-in registration of the bridge with p11-kit, a package of its own
# beside the main one (make package), which registers nothing.
if(TARGET quorbellane-bridge AND NOT WIN32)
  set(quorbellane_registration_deb
      ${PROJECT_BINARY_DIR}/quorbellane-p11-kit-registration_${PROJECT_VERSION}_all.deb)
  add_custom_command(OUTPUT ${quorbellane_registration_deb}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/registration_package.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
            "${QUORBELLANE_MAINTAINER}" ${PROJECT_BINARY_DIR}/packaging/copyright
            ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/registration_package.sh
            ${PROJECT_SOURCE_DIR}/packaging/registration/quorbellane-bridge.module
            ${PROJECT_SOURCE_DIR}/packaging/registration/control.in
            ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMENT "Building the p11-kit registration package" VERBATIM)
  add_custom_target(registration_package DEPENDS ${quorbellane_registration_deb})
endif()

# The install and the package take what the install rules name, built
# beforehand (make installed); neither builds the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorbellane)
set(CPACK_PACKAGE_VENDOR "The Quorbellane developers")
set(CPACK_PACKAGE_CONTACT "${QUORBELLANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORBELLANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PKCS #11 test token with fixed, predictable contents")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorbellane is a PKCS #11 (Cryptoki) version 2.10 module for testing\n\
PKCS #11 applications: one slot holding one read-only software token with\n\
four fixed objects, MD5 and SHA-1 digests with saved state, and seeded\n\
random bytes. Every call gives one documented answer.\n\
.\n\
The package installs the module, and the bridge that serves the same token\n\
to hosts that need locking or several sessions, into the PKCS #11 module\n\
directory, and the Cryptoki declarations under include/quorbellane/. It\n\
registers neither module with p11-kit: applications load them by path, and\n\
an example in /usr/share/doc/quorbellane/examples/ registers the bridge once\n\
copied to /etc/pkcs11/modules/.")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack asks dpkg for the architecture, which names the build machine's; a
# cross build names its target's (arm64 for aarch64-linux-gnu, i386 for
# i386-linux-gnu).
if(CMAKE_CROSSCOMPILING AND NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE quorbellane_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND quorbellane_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quorbellane_deb_arch})
  endif()
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
