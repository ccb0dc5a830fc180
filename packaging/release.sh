#!/usr/bin/env bash
# Makes the release: the release workflows (native, arm64, armhf, Windows),
# each configuring, building, testing and packaging in a build folder of its
# own, then the packages gathered into dist/ with a SHA256SUMS file that
# lists them:
#
#   packaging/release.sh              the release, every build tested
#   packaging/release.sh --no-tests   the same packages, without the tests
#
# The source archive is made from a git checkout only; in an unpacked source
# archive the other packages are made from its tree.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=yes
case "${1:-}" in
"") ;;
--no-tests) tests=no ;;
*)
    echo "usage: $0 [--no-tests]" >&2
    exit 2
    ;;
esac

make_packages() {
    local preset=$1
    if [[ $tests == yes ]]; then
        cmake --workflow --preset "$preset"
    else
        cmake --preset "$preset"
        cmake --build --preset "$preset" --parallel "$(nproc)"
        cpack --preset "$preset"
    fi
}

make_packages release
make_packages release-arm64
make_packages release-armhf
make_packages release-windows
# The packages of this version only: a build folder may still hold an
# earlier version's. Each Linux release build is named by its folder, its
# Debian architecture and its machine name (uname -m).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
packages=()
for linux in "build-release $(dpkg --print-architecture) $(uname -m)" \
    "build-release-arm64 arm64 aarch64" "build-release-armhf armhf armv7l"; do
    read -r folder architecture machine <<<"$linux"
    packages+=("$folder/varnolt_${version}_$architecture.deb"
        "$folder/varnolt-$version-Linux-$machine.tar.gz")
done
packages+=(build-release-windows/varnolt-"$version"-win32.zip
    build-release-windows/varnolt-"$version"-win32.msi)
if [[ -e .git ]]; then
    cmake --workflow --preset source
    packages+=(build-source/varnolt-"$version".tar.gz)
else
    echo "not a git checkout: no source archive"
fi

rm -rf dist
mkdir dist
cp "${packages[@]}" dist/
(cd dist && export LC_ALL=C && sha256sum -- * >SHA256SUMS)
echo "the release, in dist/:"
cat dist/SHA256SUMS
