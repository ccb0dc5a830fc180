# The WebAssembly program, for any WASI runtime (wasmtime, Node's WASI, and
# the web page's own): clang's wasm32-wasi target, with Debian's wasi-libc
# and libc++ for it, linked by lld's wasm-ld.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(VARNOLT_PLATFORM wasm32-wasi)
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
varnolt_platform(${VARNOLT_PLATFORM})

# The compiler comes in the table's packages, in this order: clang, its
# linker, the C++ library (with the C library) and clang's builtins. The
# first part missing names its package.
string(REPLACE "," ";" packages "${VARNOLT_PLATFORM_COMPILER}")
list(GET packages 0 clang_package)
list(GET packages 1 linker_package)
list(GET packages 2 library_package)
list(GET packages 3 builtins_package)
include(${CMAKE_CURRENT_LIST_DIR}/cross_compiler.cmake)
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
