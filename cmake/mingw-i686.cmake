# Cross build of the 32-bit Windows console program with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)
# The win32 thread model: no winpthread DLL to carry along.
find_program(MINGW_CXX ${MINGW_TRIPLET}-g++-win32)
if(MINGW_CXX)
    set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-win32)
    set(CMAKE_CXX_COMPILER ${MINGW_CXX})
    set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
else()
    # Said by the project once it has started, where an error stops the
    # configuring at once.
    set(VARNOLT_MISSING_COMPILER
        "${MINGW_TRIPLET}-g++-win32 is missing: apt-get install g++-mingw-w64-i686")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
