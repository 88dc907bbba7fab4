# Cross build for Debian on ARM with Debian's cross compilers, for the
# architecture that the including file names: PELVAN_DEB_ARCH (Debian's name),
# CMAKE_SYSTEM_PROCESSOR and PELVAN_GNU_TRIPLET. The libraries are the
# architecture's own -dev packages (dpkg --add-architecture, then
# libudev-dev:arm64 and the like), found in the multiarch folders; pkg-config
# looks only there. Programs that the build runs (the unit suites' test lists)
# run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PELVAN_GNU_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PELVAN_GNU_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PELVAN_GNU_TRIPLET})
set(PKG_CONFIG_EXECUTABLE ${PELVAN_GNU_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target architecture")
set(CMAKE_FIND_ROOT_PATH /usr/${PELVAN_GNU_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The multiarch folders lie outside the cross root: search both.
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELVAN_QEMU_USER})
