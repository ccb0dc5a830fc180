# The self-contained Linux program for 32-bit PCs, from the Pentium Pro
# (i686) on: static PIE.
set(VARNOLT_PLATFORM i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
