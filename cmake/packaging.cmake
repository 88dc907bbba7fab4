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
  # Of its informational notes, two are kept on purpose: the compiler's
  # .comment section (CPack strips symbols, not sections), and no fortified
  # calls in the help window's module (it has none that fortifying would change).
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is worked out from the libraries that the programs link, plus a
  # Korean face for the help window: its preferred fixed-pitch one first, then
  # other Korean fonts that Debian packages (the window falls back on any).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum-coding | fonts-nanum | fonts-noto-cjk | fonts-unfonts-core | fonts-baekmuk")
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
reach them. pelvan-serve takes the same requests over HTTP, as a sandboxed
systemd service (installed disabled) for monitoring and CI systems. A udev
rule gives the user at the seat and the group pelvan access to the units.")
  # postinst makes the group and pelvan-serve's user (with adduser) and applies
  # the udev rule to units that are already plugged in; prerm stops the service;
  # postrm, on purge, removes the links that enabling its units made.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postinst
                                         ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/prerm
                                         ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  # One zip, whose guides say it holds both word sizes: the tree that packs it
  # takes the other word size's programs from the tree PELVAN_ZIP_WITH names.
  # A wrong PELVAN_ZIP_WITH stops the configuring; without one, cpack here
  # refuses, naming the fix, rather than pack half the zip.
  set(PELVAN_ZIP_WITH "" CACHE PATH "The other Windows build tree (the other word size), whose programs the zip holds too")
  set(PELVAN_WINDOWS_TREE_FOLDER ${PELVAN_WINDOWS_FOLDER} CACHE INTERNAL "The zip folder that this tree's programs go to")
  if(PELVAN_WINDOWS_FOLDER STREQUAL "64-bit")
    set(other_folder 32-bit)
  else()
    set(other_folder 64-bit)
  endif()
  set(zip_fix "pack it in the 64-bit tree, configured with PELVAN_ZIP_WITH naming the 32-bit tree; from the source folder: cmake --preset windows-x86 && cmake --build --preset windows-x86 && cmake --preset windows-x64 -DPELVAN_ZIP_WITH=$PWD/build/windows-x86 && cmake --build --preset windows-x64 && (cd build/windows-x64 && cpack)")
  if(PELVAN_ZIP_WITH)
    if(NOT EXISTS ${PELVAN_ZIP_WITH}/CMakeCache.txt)
      message(FATAL_ERROR "PELVAN_ZIP_WITH=${PELVAN_ZIP_WITH} is not a configured build tree. The Windows zip holds both builds: ${zip_fix}")
    endif()
    load_cache(${PELVAN_ZIP_WITH} READ_WITH_PREFIX zip_with_ PELVAN_WINDOWS_TREE_FOLDER PELVAN_WINDOWS_SERVICE)
    if(NOT zip_with_PELVAN_WINDOWS_TREE_FOLDER STREQUAL other_folder)
      message(FATAL_ERROR "PELVAN_ZIP_WITH=${PELVAN_ZIP_WITH} is not a ${other_folder} Windows build tree of pelvan-output (this tree is the ${PELVAN_WINDOWS_FOLDER} one). The Windows zip holds both builds: ${zip_fix}")
    endif()
    # pelvan-serve.exe is in both folders or in neither, as the guides say.
    if((PELVAN_WINDOWS_SERVICE AND NOT zip_with_PELVAN_WINDOWS_SERVICE) OR
       (zip_with_PELVAN_WINDOWS_SERVICE AND NOT PELVAN_WINDOWS_SERVICE))
      message(FATAL_ERROR "PELVAN_ZIP_WITH=${PELVAN_ZIP_WITH} is configured with PELVAN_WINDOWS_SERVICE=${zip_with_PELVAN_WINDOWS_SERVICE} and this tree with ${PELVAN_WINDOWS_SERVICE}: the Windows zip holds pelvan-serve.exe in both folders or in neither, so configure both trees with the same -DPELVAN_WINDOWS_SERVICE: ${zip_fix}")
    endif()
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${PELVAN_ZIP_WITH};${PROJECT_NAME};ALL;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
    set(zip_check "if(NOT EXISTS [[${PELVAN_ZIP_WITH}/CMakeCache.txt]])
  message(FATAL_ERROR [[The ${other_folder} tree ${PELVAN_ZIP_WITH} that this tree packs with is gone: ${zip_fix}]])
endif()
")
  else()
    message(STATUS "cpack packs no Windows zip in this tree: the zip holds both builds, so ${zip_fix}")
    set(zip_check "message(FATAL_ERROR [[The Windows zip holds both builds, and this tree has only the ${PELVAN_WINDOWS_FOLDER} one: ${zip_fix}]])\n")
  endif()
  # cpack reads this before it packs anything.
  file(CONFIGURE OUTPUT cpack_checks.cmake @ONLY CONTENT "${zip_check}")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_checks.cmake)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME pelvan-output-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

include(CPack)
