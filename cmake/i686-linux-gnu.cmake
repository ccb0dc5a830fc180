# The Linux program for 32-bit PCs (Debian's i386), on the system's C
# library, with Debian's cross toolchain.
set(VARNOLT_PLATFORM i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
