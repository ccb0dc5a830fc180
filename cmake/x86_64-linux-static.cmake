# The self-contained Linux program for 64-bit PCs, from the first x86-64
# processors on (the baseline, with no later extension): static PIE.
set(VARNOLT_PLATFORM x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
