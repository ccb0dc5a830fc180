# The self-contained Linux program for every 32-bit ARM from ARMv6 on: the
# Raspberry Pi 1, Zero and Zero W, and every later Pi on a 32-bit system,
# hard-float or soft-float. Debian's armhf start files and C library are
# ARMv7 Thumb-2 code, which an ARMv6 processor cannot run, so it is built
# with the armel toolchain (ARMv5TE, soft-float calls) and linked static:
# its own code is ARM code for ARMv6, with no Thumb-2, VFPv3 or NEON, and it
# takes no library from the system. Debian's C library for 32-bit ARM has
# no static PIE.
set(VARNOLT_PLATFORM armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -marm")
