# What the Linux cross builds share, for the platform VARNOLT_PLATFORM that
# the toolchain file including this names: its compiler, from the table of
# platforms (platforms.txt), and its libraries where Debian's multiarch puts
# them. The processor is the compiler's (x86_64, i686, aarch64, arm,
# riscv64).
set(CMAKE_SYSTEM_NAME Linux)
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
varnolt_platform(${VARNOLT_PLATFORM})
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${VARNOLT_PLATFORM_TRIPLET})

include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
varnolt_cross_compiler(${VARNOLT_PLATFORM_TRIPLET}-g++ ${VARNOLT_PLATFORM_COMPILER})

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOLT_PLATFORM_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
