# Cross build of the Linux program for 32-bit ARMv7 with hardware floating
# point (Debian's armhf) with Debian's cross toolchain. The processor is
# named as uname -m names it.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_PACKAGE g++-arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
