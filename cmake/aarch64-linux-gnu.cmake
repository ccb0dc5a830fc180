# Cross build of the Linux program for 64-bit ARM (Debian's arm64) with
# Debian's cross toolchain. The processor is named as uname -m names it.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_PACKAGE g++-aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
