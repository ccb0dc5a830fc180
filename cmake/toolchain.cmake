# The toolchain of a cross build, for the platform VARNOLT_PLATFORM of the
# table of platforms (platforms.txt): its compiler, named by its triplet,
# given the table's flags, and its libraries where Debian puts them. The
# processor is the triplet's first word (x86_64, aarch64, arm, ...); a
# mingw32 triplet builds the 32-bit Windows console program.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
varnolt_platform(${VARNOLT_PLATFORM})
# The checks CMake compiles on the way read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNOLT_PLATFORM)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${VARNOLT_PLATFORM_TRIPLET})
string(REPLACE "," " " CMAKE_CXX_FLAGS_INIT "${VARNOLT_PLATFORM_FLAGS}")

include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
if(VARNOLT_PLATFORM_TRIPLET MATCHES "-mingw32$")
    set(CMAKE_SYSTEM_NAME Windows)
    # The win32 thread model: no winpthread DLL to carry along.
    varnolt_cross_compiler(${VARNOLT_PLATFORM_TRIPLET}-g++-win32 ${VARNOLT_PLATFORM_COMPILER})
    set(CMAKE_C_COMPILER ${VARNOLT_PLATFORM_TRIPLET}-gcc-win32)
    set(CMAKE_RC_COMPILER ${VARNOLT_PLATFORM_TRIPLET}-windres)
else()
    set(CMAKE_SYSTEM_NAME Linux)
    varnolt_cross_compiler(${VARNOLT_PLATFORM_TRIPLET}-g++ ${VARNOLT_PLATFORM_COMPILER})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOLT_PLATFORM_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
