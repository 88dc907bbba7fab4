# Packages with CPack: a .deb on Linux, a zip on Windows. `cpack` in a build
# tree writes them to <build>/packages.
set(CPACK_PACKAGE_NAME pelvan-output)
set(CPACK_PACKAGE_VENDOR "the pelvan-output developers")
# Debian wants a name and a mail address here (and in packaging/changelog).
set(PELVAN_MAINTAINER "pelvan-output developers <maintainers@users.noreply.c-seed-d8147d5b.example>"
    CACHE STRING "Who maintains the packages: a name and a mail address")
set(CPACK_PACKAGE_CONTACT "${PELVAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch a USB warning light from the command line")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  # lintian finds no error or warning in the package (tests/install/check_deb.sh).
  # Of its informational notes, three are kept on purpose: the compiler's
  # .comment section (CPack strips symbols, not sections), LICENSE beside
  # copyright in the doc folder (README.md points at it), and no fortified calls
  # in the help window's module (it has none that fortifying would change).
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is worked out from the libraries that the programs link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A cross build (cmake/toolchains/linux-arm64.cmake, linux-armhf.cmake) packs
  # for the architecture it builds for.
  if(PELVAN_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PELVAN_DEB_ARCH})
  endif()
  # The synopsis line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"pelvan-output switches the lamps and the buzzer of a USB warning light
(HID, vendor id 0x10F7) for desktop shortcuts and scripts, one request per
run. pelvan-list tells which units are attached and whether this user can
reach them. A udev rule gives the user at the seat access to the units.")
  # postinst applies the udev rule to units that are already plugged in.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  # One zip for both word sizes: the 64-bit tree packs the 32-bit tree's
  # programs too when PELVAN_ZIP_WITH names that tree (configured and built).
  set(PELVAN_ZIP_WITH "" CACHE PATH "Another Windows build tree whose programs the zip holds as well")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pelvan-output-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(PELVAN_ZIP_WITH)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${PELVAN_ZIP_WITH};${PROJECT_NAME};ALL;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
  endif()
endif()

include(CPack)
