# The Linux program for 64-bit ARM (Debian's arm64), on the system's C
# library, with Debian's cross toolchain.
set(VARNOLT_PLATFORM arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
