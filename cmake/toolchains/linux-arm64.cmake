# Cross build for Debian arm64 (64-bit ARM: Raspberry Pi 3, 4, 5 and Zero 2 W
# on a 64-bit system, other ARMv8 boards).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELVAN_GNU_TRIPLET aarch64-linux-gnu)
set(PELVAN_DEB_ARCH arm64)
set(PELVAN_QEMU_USER qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
