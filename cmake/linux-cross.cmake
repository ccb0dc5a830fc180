# What the Linux cross builds share, with CROSS_TRIPLET and CROSS_PACKAGE set
# by the toolchain file that includes this: Debian's cross compiler for the
# target, and the target's libraries where Debian's multiarch puts them.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CROSS_CXX ${CROSS_TRIPLET}-g++)
if(CROSS_CXX)
    set(CMAKE_CXX_COMPILER ${CROSS_CXX})
else()
    # Said by the project once it has started, where an error stops the
    # configuring at once.
    set(VARNOLT_MISSING_COMPILER
        "${CROSS_TRIPLET}-g++ is missing: apt-get install ${CROSS_PACKAGE}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
