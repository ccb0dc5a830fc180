# What the Linux cross builds share, with CROSS_TRIPLET and CROSS_PACKAGE set
# by the toolchain file that includes this: Debian's cross compiler for the
# target, and the target's libraries where Debian's multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)

include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
varnolt_cross_compiler(${CROSS_TRIPLET}-g++ ${CROSS_PACKAGE})

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
