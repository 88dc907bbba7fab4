# Cross build for Debian armhf (32-bit ARMv7 with hardware floating point).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PELVAN_GNU_TRIPLET arm-linux-gnueabihf)
set(PELVAN_DEB_ARCH armhf)
set(PELVAN_QEMU_USER qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
