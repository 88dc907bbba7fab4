# The libraries of pelvan-serve.exe, cross-built for this Windows tree from
# Debian's own source packages: libmicrohttpd 0.9.75 (the HTTP side, the same
# release as the Linux service's), libmosquitto (the MQTT client) and the
# OpenSSL its TLS needs, all static, so that the service imports nothing but
# Windows' own DLLs. scripts/debian-source fetches each package with apt,
# which checks it against Debian's signed index, into a cache that both
# Windows trees share; the builds are ExternalProjects in this tree, so a
# second build finds them done.
#
# What a target links:
#   pelvan::microhttpd   <microhttpd.h>
#   pelvan::mosquitto    <mosquitto.h>, with TLS (brings pelvan::openssl)
#   pelvan::openssl      <openssl/...>: libssl and libcrypto
#   pelvan::nlohmann_json, pelvan::tomlplusplus   the header-only libraries
# and links statically (-static): winpthreads, which libmosquitto's threads
# use, then comes from its archive too.
#
# The libraries are compiled with the posix thread model of Debian's MinGW-w64
# (the -posix compilers): libmosquitto's thread safety (mosquitto_threaded_set)
# is built on pthreads, which winpthreads gives statically, and the service
# itself is written with std::thread and std::mutex, which the -win32
# compilers lack. libmicrohttpd uses Windows' own threads either way.

option(PELVAN_WINDOWS_SERVICE "Windows: cross-build the service's libraries from Debian's sources (and their probe)" OFF)
if(NOT PELVAN_WINDOWS_SERVICE)
  return()
endif()

include(ExternalProject)

set(PELVAN_DEBIAN_SOURCES "${PROJECT_SOURCE_DIR}/build/debian-sources" CACHE PATH
    "Where Debian's source packages of the Windows service's libraries are kept (shared by the Windows trees)")

set(pelvan_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(pelvan_winlib_root ${CMAKE_BINARY_DIR}/windows-libraries)
set(pelvan_winlib ${pelvan_winlib_root}/${pelvan_triplet})  # what the builds install
set(pelvan_winlib_cc ${pelvan_triplet}-gcc-posix)
# The file names that the libraries' messages carry (__FILE__) are given
# relative to their own source folder, not this build tree's.
set(pelvan_winlib_cflags "-O2 -ffunction-sections -fdata-sections -fmacro-prefix-map=${pelvan_winlib_root}/=")
set(pelvan_debian_source sh ${PROJECT_SOURCE_DIR}/scripts/debian-source --unpack <SOURCE_DIR> ${PELVAN_DEBIAN_SOURCES})
file(MAKE_DIRECTORY ${pelvan_winlib}/include ${pelvan_winlib}/lib)

# Under make the builds join this build's job server (only a step's first
# command gets it: the others are not make); under other generators they get
# as many jobs as there are processors.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(pelvan_make "$(MAKE)")
else()
  cmake_host_system_information(RESULT pelvan_cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(pelvan_make make -j${pelvan_cores})
endif()

# OpenSSL: libssl and libcrypto alone, no programs, tests, engines, legacy
# provider or loadable modules, nor the protocols and ciphers that an MQTT
# client over TLS never meets (SSLv3, DTLS, SRP, compression, CMS, time
# stamps, national and retired ciphers). No openssl.cnf is read. Its own
# folder (OPENSSLDIR, where SSL_CTX_set_default_verify_paths looks for cert.pem
# and certs\) is put under the service's folder in ProgramData rather than
# this build tree: OpenSSL does not read Windows' certificate store itself.
# It is given to make, not to Configure: Configure, running on Linux, takes
# C:/... for a relative name and puts the build tree in front of it. The
# folders of engines and modules (neither is built) go there too, so that no
# name of this machine's is compiled in.
# Debian's pic.patch is taken back out: it makes the 32-bit assembly
# position-independent for ELF, which COFF cannot represent.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pelvan_openssl_target mingw64)
else()
  set(pelvan_openssl_target mingw)
endif()
set(pelvan_openssl_folders OPENSSLDIR=C:/ProgramData/pelvan-serve/ssl ENGINESDIR=C:/ProgramData/pelvan-serve/ssl
    MODULESDIR=C:/ProgramData/pelvan-serve/ssl)
ExternalProject_Add(pelvan_openssl_build
  PREFIX ${pelvan_winlib_root}/openssl
  DOWNLOAD_COMMAND ${pelvan_debian_source} openssl
  PATCH_COMMAND patch -R -p1 -s -i debian/patches/pic.patch
  UPDATE_COMMAND ""
  # A new configuration starts clean: OpenSSL's make would keep the objects
  # and archive members of the configuration before.
  CONFIGURE_COMMAND sh -c "test ! -f Makefile || make clean >/dev/null"
          COMMAND perl <SOURCE_DIR>/Configure ${pelvan_openssl_target}
    --cross-compile-prefix=${pelvan_triplet}- CC=gcc-posix
    --prefix=${pelvan_winlib} --libdir=lib
    no-shared no-tests no-engine no-legacy no-module no-dso no-autoload-config
    no-ssl3 no-dtls no-srp no-comp no-cms no-ts no-ct
    no-aria no-camellia no-sm2 no-sm3 no-sm4 no-seed no-idea no-whirlpool
    no-rc2 no-rc4 no-md4 no-mdc2 no-cast no-bf no-siphash
    -ffunction-sections -fdata-sections -fmacro-prefix-map=${pelvan_winlib_root}/=
  BUILD_COMMAND ${pelvan_make} build_libs ${pelvan_openssl_folders}
  INSTALL_COMMAND ${pelvan_make} install_dev ${pelvan_openssl_folders}
  BUILD_BYPRODUCTS ${pelvan_winlib}/lib/libssl.a ${pelvan_winlib}/lib/libcrypto.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# libmicrohttpd: the library alone, HTTP without TLS, Windows threads, and
# WSAPoll (no epoll on Windows). Its configure takes w32 threads only when it
# picks them itself (auto).
ExternalProject_Add(pelvan_microhttpd_build
  PREFIX ${pelvan_winlib_root}/microhttpd
  DOWNLOAD_COMMAND ${pelvan_debian_source} libmicrohttpd 0.9.75-
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --host=${pelvan_triplet} CC=${pelvan_winlib_cc}
    "CFLAGS=${pelvan_winlib_cflags}" --prefix=${pelvan_winlib}
    --enable-static --disable-shared --disable-https --disable-doc --disable-examples
    --disable-curl --disable-nls --with-threads=auto --enable-poll --disable-epoll
  BUILD_COMMAND ${pelvan_make} -C src/microhttpd
  INSTALL_COMMAND ${pelvan_make} -C src/microhttpd install
          COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/src/include/microhttpd.h ${pelvan_winlib}/include
  BUILD_BYPRODUCTS ${pelvan_winlib}/lib/libmicrohttpd.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# libmosquitto: the C client library alone (static), with TLS, TLS-PSK and
# threading; no broker, clients, plugins, C++ wrapper or documentation. Its
# CMake files name a pthreads folder under C:\ for Windows: harmless here, the
# library is linked by this project, not by them.
set(pelvan_mosquitto_toolchain ${pelvan_winlib_root}/mosquitto-toolchain.cmake)
file(WRITE ${pelvan_mosquitto_toolchain}
"set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
set(CMAKE_C_COMPILER ${pelvan_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pelvan_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${pelvan_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${pelvan_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
")
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(pelvan_mosquitto_build ${pelvan_make} libmosquitto_static)
else()
  set(pelvan_mosquitto_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target libmosquitto_static)
endif()
ExternalProject_Add(pelvan_mosquitto_build
  PREFIX ${pelvan_winlib_root}/mosquitto
  DEPENDS pelvan_openssl_build
  DOWNLOAD_COMMAND ${pelvan_debian_source} mosquitto
  UPDATE_COMMAND ""
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${pelvan_mosquitto_toolchain} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS=${pelvan_winlib_cflags}
    -DWITH_STATIC_LIBRARIES=ON -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_THREADING=ON
    -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF
    -DWITH_LIB_CPP=OFF -DWITH_CJSON=OFF -DWITH_SRV=OFF
    -DOPENSSL_INCLUDE_DIR=${pelvan_winlib}/include
    -DSSL_EAY=${pelvan_winlib}/lib/libssl.a -DLIB_EAY=${pelvan_winlib}/lib/libcrypto.a
  BUILD_COMMAND ${pelvan_mosquitto_build}
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/include/mosquitto.h <SOURCE_DIR>/include/mqtt_protocol.h
                    ${pelvan_winlib}/include
          COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/lib/libmosquitto_static.a ${pelvan_winlib}/lib
  BUILD_BYPRODUCTS ${pelvan_winlib}/lib/libmosquitto_static.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# winpthreads' archive, named in full: it is linked statically whatever the
# thread model of the compiler that links the service.
set(pelvan_winpthread /usr/${pelvan_triplet}/lib/libwinpthread.a)

add_library(pelvan::openssl INTERFACE IMPORTED GLOBAL)
target_include_directories(pelvan::openssl INTERFACE ${pelvan_winlib}/include)
target_link_libraries(pelvan::openssl INTERFACE
  ${pelvan_winlib}/lib/libssl.a ${pelvan_winlib}/lib/libcrypto.a ws2_32 crypt32 gdi32 advapi32 user32)
add_dependencies(pelvan::openssl pelvan_openssl_build)

add_library(pelvan::microhttpd STATIC IMPORTED GLOBAL)
set_target_properties(pelvan::microhttpd PROPERTIES IMPORTED_LOCATION ${pelvan_winlib}/lib/libmicrohttpd.a)
target_include_directories(pelvan::microhttpd INTERFACE ${pelvan_winlib}/include)
target_link_libraries(pelvan::microhttpd INTERFACE ws2_32)
add_dependencies(pelvan::microhttpd pelvan_microhttpd_build)

add_library(pelvan::mosquitto STATIC IMPORTED GLOBAL)
set_target_properties(pelvan::mosquitto PROPERTIES IMPORTED_LOCATION ${pelvan_winlib}/lib/libmosquitto_static.a)
target_include_directories(pelvan::mosquitto INTERFACE ${pelvan_winlib}/include)
target_compile_definitions(pelvan::mosquitto INTERFACE LIBMOSQUITTO_STATIC)
target_link_libraries(pelvan::mosquitto INTERFACE pelvan::openssl ${pelvan_winpthread} ws2_32)
add_dependencies(pelvan::mosquitto pelvan_mosquitto_build)

# The header-only libraries, from Debian's packages: only their own folders
# are put on the include path (all of /usr/include would shadow MinGW's C
# library with glibc's headers).
set(pelvan_header_links ${pelvan_winlib_root}/header-only)
foreach(header_folder nlohmann toml++)
  if(NOT EXISTS /usr/include/${header_folder})
    message(FATAL_ERROR "/usr/include/${header_folder} is missing: pelvan-serve.exe needs it (scripts/setup wine-service)")
  endif()
  file(MAKE_DIRECTORY ${pelvan_header_links})
  file(CREATE_LINK /usr/include/${header_folder} ${pelvan_header_links}/${header_folder} SYMBOLIC)
endforeach()
add_library(pelvan::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(pelvan::nlohmann_json INTERFACE ${pelvan_header_links})
add_library(pelvan::tomlplusplus INTERFACE IMPORTED GLOBAL)
target_include_directories(pelvan::tomlplusplus INTERFACE ${pelvan_header_links})
