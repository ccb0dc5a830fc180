#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing) and runs every
# test: the native program's and, under wine, the Windows program's.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ libgtest-dev libbenchmark-dev python3 python3-pyte strace time
    g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 icoutils)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "missing Debian packages: ${missing[*]}" >&2
        echo "install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    # wine32 is an i386 package.
    dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake --preset windows
cmake --build --preset windows --parallel

cmake --preset default -DVARNOLT_WINE_TESTS=ON
cmake --build --preset default --parallel
ctest --preset default --parallel "$(nproc)"
