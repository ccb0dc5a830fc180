# The toolchain of a cross build, for the platform VARNOLT_PLATFORM of the
# table of platforms (platforms.txt): its compiler, named by its triplet,
# given the table's flags, and its libraries where Debian puts them. The
# processor is the triplet's first word (x86_64, aarch64, arm, ...); a
# mingw32 triplet builds the 32-bit Windows console program, a wasi one the
# WebAssembly program.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
varnolt_platform(${VARNOLT_PLATFORM})
# The checks CMake compiles on the way read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNOLT_PLATFORM)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${VARNOLT_PLATFORM_TRIPLET})
string(REPLACE "," " " CMAKE_CXX_FLAGS_INIT "${VARNOLT_PLATFORM_FLAGS}")

include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
if(VARNOLT_PLATFORM_TRIPLET MATCHES "wasi$")
    # The WebAssembly program, for any WASI runtime: clang's target, with
    # Debian's wasi-libc and libc++ for it, linked by lld's wasm-ld. The
    # compiler comes in the table's packages, in this order: clang, its
    # linker, the C++ library (with the C library) and clang's builtins; the
    # first part missing names its package.
    set(CMAKE_SYSTEM_NAME Generic)
    set(CMAKE_SYSTEM_PROCESSOR wasm32)
    string(REPLACE "," ";" packages "${VARNOLT_PLATFORM_COMPILER}")
    list(GET packages 0 clang_package)
    list(GET packages 1 linker_package)
    list(GET packages 2 library_package)
    list(GET packages 3 builtins_package)
    varnolt_cross_compiler(clang++-14 ${clang_package})
    find_program(WASM_LINKER wasm-ld-14)
    file(GLOB builtins /usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a)
    if(VARNOLT_MISSING_COMPILER)
        # clang's own.
    elseif(NOT WASM_LINKER)
        set(VARNOLT_MISSING_COMPILER "wasm-ld-14 is missing: apt-get install ${linker_package}")
    elseif(NOT EXISTS /usr/lib/${VARNOLT_PLATFORM_TRIPLET}/libc++.a)
        set(VARNOLT_MISSING_COMPILER
            "libc++ for ${VARNOLT_PLATFORM_TRIPLET} is missing: apt-get install ${library_package}")
    elseif(NOT builtins)
        set(VARNOLT_MISSING_COMPILER
            "clang's builtins for wasm32 are missing: apt-get install ${builtins_package}")
    endif()
    set(CMAKE_CXX_COMPILER_TARGET ${VARNOLT_PLATFORM_TRIPLET})
    # Its libraries are where Debian puts them, not under a root of their own.
    return()
elseif(VARNOLT_PLATFORM_TRIPLET MATCHES "-mingw32$")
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
