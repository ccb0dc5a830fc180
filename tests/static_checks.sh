#!/usr/bin/env bash
# The tree's static checks:
#   static_checks.sh format                    every C++ file is clang-formatted
#   static_checks.sh tidy BUILD [WINDOWS_BUILD] clang-tidy finds nothing, on the
#       native sources with BUILD's compile commands, given the Windows
#       build, on the Windows backend with its commands, and, where the
#       WebAssembly program's C library is installed, on its own sources
set -euo pipefail
cd "$(dirname "$0")/.."

# The tree's C++ files matching a pattern, found without git, which a source
# archive does not have.
sources() {
    find translator console tests bench wasm -type f -name "$1" | LC_ALL=C sort
}

case "$1" in
format)
    { sources '*.cpp' && sources '*.h'; } | xargs clang-format --dry-run --Werror
    echo "clang-format: clean"
    ;;
tidy)
    build=$2
    windows_build=${3:-}
    # The sources for Windows only, the fuzz targets and the WebAssembly
    # program's own are read with the commands of their own builds.
    native=$(sources '*.cpp' |
        grep -v -e '^console/console_windows.cpp$' -e '^tests/windows/' -e '^tests/fuzz/' \
            -e '^wasm/')
    # shellcheck disable=SC2086
    clang-tidy -p "$build" --quiet $native
    # The fuzz targets are built by clang in their own build only; their
    # sources need nothing beyond the native ones' flags.
    clang-tidy --quiet tests/fuzz/*.cpp -- -std=c++17 -Itranslator -Iconsole
    # The WebAssembly program's own sources, with the flags wasm/wasm.cmake
    # gives them, for clang's wasm32-wasi target on Debian's wasi-libc.
    if [[ -e /usr/include/wasm32-wasi/stdio.h ]]; then
        clang-tidy --quiet wasm/*.cpp -- --target=wasm32-wasi -msimd128 -mbulk-memory -std=c++17
    fi
    if [[ -n $windows_build ]]; then
        # clang reads the cross compiler's commands for its target, with the
        # C++ headers that compiler would use.
        cxx=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-win32/include/c++ | head -n 1)
        clang-tidy -p "$windows_build" --quiet --extra-arg=--target=i686-w64-mingw32 \
            "--extra-arg=-isystem$cxx" "--extra-arg=-isystem$cxx/i686-w64-mingw32" \
            console/console_windows.cpp tests/windows/*.cpp
    fi
    echo "clang-tidy: clean"
    ;;
*)
    echo "usage: $0 format | tidy BUILD [WINDOWS_BUILD]" >&2
    exit 2
    ;;
esac
