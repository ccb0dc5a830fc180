# The self-contained Linux program for 64-bit ARM, from the first 64-bit
# Raspberry Pi (the Cortex-A53 of the Pi 3 and Zero 2 W) on: static PIE.
set(VARNOLT_PLATFORM aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
