# Cross build of the 32-bit Windows console program with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARNOLT_PLATFORM windows)
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
varnolt_platform(${VARNOLT_PLATFORM})

set(MINGW_TRIPLET ${VARNOLT_PLATFORM_TRIPLET})
# The win32 thread model: no winpthread DLL to carry along.
include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
varnolt_cross_compiler(${MINGW_TRIPLET}-g++-win32 ${VARNOLT_PLATFORM_COMPILER})
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-win32)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
