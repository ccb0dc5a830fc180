# The self-contained Linux program for 64-bit RISC-V boards (RV64GC):
# static, as Debian's C library for riscv64 has no static PIE.
set(VARNOLT_PLATFORM riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
