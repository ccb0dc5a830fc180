#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing) and runs every
# test: static checks; the native program's tests, with the Windows
# program's under wine; the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; a fixed-time run of each fuzz target; and the
# release (packaging/release.sh: the release workflows, each testing its
# build and making its packages, the cross builds' tests under their
# emulators, gathered with their checksums), then the checks of the
# packages, among them a second build of the whole release elsewhere, which
# must come out the same.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
    cmake g++ git libgtest-dev libbenchmark-dev python3 python3-pyte
    strace time valgrind man-db groff-base dpkg-dev
    clang clang-format clang-tidy libclang-rt-14-dev
    binutils-mingw-w64-i686 wine wine32:i386 icoutils
    wixl msitools gir1.2-libmsi-1.0 python3-gi python3-yaml
    lintian devscripts desktop-file-utils appstream diffoscope-minimal faketime
    mmdebstrap debian-archive-keyring
    rpm rpmlint createrepo-c dnf zypper cpio
    pacman-package-manager makepkg libarchive-tools zstd bubblewrap
    xvfb xdotool imagemagick x11-utils python3-numpy fonts-dejavu-core libgl1-mesa-dri
    xterm lxterminal rxvt-unicode stterm tmux kitty alacritty
    osslsigncode gpg gpg-agent sqv apt-utils openssl
    softhsm2 opensc gnutls-bin libengine-pkcs11-openssl
    binaryen chromium firefox-esr webkit2gtk-driver
)
# npm, which brings the web page's terminal and its tests' browser driver,
# comes with some builds of nodejs and is Debian's npm otherwise.
command -v npm >/dev/null || PACKAGES+=(npm)
# wine32 is an i386 package, the one foreign architecture this machine
# needs. From the table of platforms, each platform's compiler and emulator
# and, for a platform whose program would run on the C library of another
# architecture, that library through Debian's multiarch (none does today:
# every Linux program of the release is static). The tests install the
# packages they make only in roots of their own, never on this machine.
# shellcheck source=cmake/platforms.sh
source cmake/platforms.sh
host=$(dpkg --print-architecture)
architectures=(i386)
while read -r compiler link debian emulator; do
    IFS=, read -ra compilers <<<"$compiler"
    PACKAGES+=("${compilers[@]}")
    if [[ $link == dynamic && $debian != - && $debian != "$host" ]]; then
        PACKAGES+=("libc6:$debian" "libstdc++6:$debian")
        architectures+=("$debian")
    fi
    [[ $emulator != qemu-* ]] || PACKAGES+=(qemu-user)
    [[ $emulator != node ]] || PACKAGES+=(nodejs)
done < <(platforms compiler link debian emulator)
mapfile -t PACKAGES < <(printf '%s\n' "${PACKAGES[@]}" | sort -u)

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
    echo "installing: ${missing[*]}"
    for architecture in "${architectures[@]}"; do
        dpkg --add-architecture "$architecture"
    done
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

echo "== the Windows program"
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$jobs"

echo "== the native program, and the Windows program under wine"
cmake --preset default -DVARNOLT_WINE_TESTS=ON >/dev/null
cmake --build --preset default --parallel "$jobs"
ctest --preset default --parallel "$jobs"

echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan --parallel "$jobs"
ctest --preset asan --parallel "$jobs"

echo "== fuzzing"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs"
ctest --preset fuzz --parallel "$jobs"

echo "== the release"
packaging/release.sh
ctest --preset packages --parallel "$jobs"
