#!/usr/bin/env bash
# Makes the release: the release workflow of each platform in the table of
# platforms (cmake/platforms.txt), each configuring, building, testing and
# packaging in a build folder of its own, made anew, then the packages gathered into
# dist/ with a SHA256SUMS file that lists them; signed, where the
# maintainer's keys are given.
#
#   packaging/release.sh [OPTION...]
#
#   --no-tests        the same packages, without running the tests
#   --no-build        the packages the build folders hold, as they are
#   --dist DIR        the release into DIR instead of dist/
#   --platforms NAME,...
#                     only these platforms of the table, say while trying a
#                     new line (the source archive is made all the same)
#
#   --openpgp-key KEYID
#       sign SHA256SUMS (SHA256SUMS.asc, with the public key beside it as
#       varnolt-signing-key.asc) and make dist/apt/, a signed apt
#       repository, with the key in the caller's GnuPG keyring (GNUPGHOME)
#   --openpgp-next-key KEYID
#       during a change of release key, the new key (--openpgp-key is the
#       old one): SHA256SUMS, the apt repository's Release and the RPM
#       repository's metadata are signed by both, and the public keys
#       given are both; the RPM packages by the old one
#   --apt-repository DIR
#       the published apt repository, whose packages dist/apt/ keeps
#   (with --openpgp-key, the RPM packages are signed too, and dist/rpm/ is a
#   signed RPM repository for dnf and zypper)
#   --rpm-repository DIR
#       the published RPM repository, whose packages dist/rpm/ keeps
#   (with --openpgp-key, each pacman package gets its signature, .sig, and
#   dist/pacman/ is a signed pacman repository for each Arch architecture)
#   --pacman-repository DIR
#       the published pacman repository, whose packages dist/pacman/ keeps
#   --authenticode-cert FILE|URI --authenticode-key FILE|URI
#   --authenticode-pkcs12 FILE --authenticode-password-file FILE|-
#       sign varnolt.exe, before it goes into the zip and the installer,
#       and the installer, with the code-signing certificate chain and its
#       key (PEM), or with a PKCS #12 file whose password is in FILE (- for
#       standard input); the signatures also go beside them as .sig files
#   --authenticode-pkcs11-module FILE --authenticode-pin-file FILE|-
#       with a key (and, if it is there, the certificate) on a token, named
#       by a pkcs11: URI: the token's PKCS #11 library, and its PIN, from
#       FILE or standard input (typed, at a terminal)
#   --timestamp-url URL
#       an RFC 3161 time-stamping server for the Authenticode signatures
#   --attach-signatures DIR [--authenticode-ca FILE]
#       attach the published .sig files in DIR to this build's unsigned
#       program and installer instead, which gives the published signed
#       files; FILE is their certificate authority, if the system does not
#       know it
#
# A key, password or certificate that will not do stops it before it builds
# anything, with one line saying why; any failure leaves dist/ as it was.
# With the Windows packages, dist/ holds the manifests for winget
# (dist/winget/manifests/...) and Scoop (dist/scoop/), which name each file
# where the download page publishes it and its SHA-256 (RELEASING.md).
# The source archive is made from a git checkout only; in an unpacked source
# archive the other packages are made from its tree.
set -euo pipefail

usage() {
    echo "usage: $0 [--no-tests] [--no-build] [--dist DIR] [--platforms NAME,...]" \
        "[signing options]" \
        "(see the head of $0)" >&2
    exit 2
}

tests=yes build=yes dist=dist chosen=""
openpgp_key="" openpgp_next_key="" apt_repository="" rpm_repository="" attach_signatures=""
pacman_repository=""
authenticode_cert="" authenticode_key="" authenticode_pkcs12="" authenticode_password_file=""
authenticode_timestamp_url="" authenticode_ca=""
authenticode_pkcs11_module="" authenticode_pin_file=""
while (($# > 0)); do
    case $1 in
    --no-tests) tests=no; shift ;;
    --no-build) build=no; shift ;;
    --dist | --platforms | --openpgp-key | --openpgp-next-key | --apt-repository | --rpm-repository | \
        --pacman-repository | --authenticode-cert | \
        --authenticode-key | \
        --authenticode-pkcs12 | --authenticode-password-file | --timestamp-url | \
        --attach-signatures | --authenticode-ca | --authenticode-pkcs11-module | \
        --authenticode-pin-file)
        (($# >= 2)) || usage
        case $1 in
        --dist) dist=$2 ;;
        --platforms) chosen=$2 ;;
        --openpgp-key) openpgp_key=$2 ;;
        --openpgp-next-key) openpgp_next_key=$2 ;;
        --apt-repository) apt_repository=$2 ;;
        --rpm-repository) rpm_repository=$2 ;;
        --pacman-repository) pacman_repository=$2 ;;
        --authenticode-cert) authenticode_cert=$2 ;;
        --authenticode-key) authenticode_key=$2 ;;
        --authenticode-pkcs12) authenticode_pkcs12=$2 ;;
        --authenticode-password-file) authenticode_password_file=$2 ;;
        --timestamp-url) authenticode_timestamp_url=$2 ;;
        --attach-signatures) attach_signatures=$2 ;;
        --authenticode-ca) authenticode_ca=$2 ;;
        --authenticode-pkcs11-module) authenticode_pkcs11_module=$2 ;;
        --authenticode-pin-file) authenticode_pin_file=$2 ;;
        esac
        shift 2
        ;;
    *) usage ;;
    esac
done

# Paths given are the caller's: resolved before the script moves.
absolute() {
    [[ -z $1 || $1 == - || $1 == /* || $1 == pkcs11:* ]] && echo "$1" || echo "$PWD/$1"
}
dist=$(absolute "$dist")
apt_repository=$(absolute "$apt_repository")
rpm_repository=$(absolute "$rpm_repository")
pacman_repository=$(absolute "$pacman_repository")
attach_signatures=$(absolute "$attach_signatures")
authenticode_cert=$(absolute "$authenticode_cert")
authenticode_key=$(absolute "$authenticode_key")
authenticode_pkcs12=$(absolute "$authenticode_pkcs12")
authenticode_password_file=$(absolute "$authenticode_password_file")
authenticode_ca=$(absolute "$authenticode_ca")
authenticode_pkcs11_module=$(absolute "$authenticode_pkcs11_module")
authenticode_pin_file=$(absolute "$authenticode_pin_file")
cd "$(dirname "$0")/.."
# shellcheck source=packaging/signing.sh
source packaging/signing.sh
# shellcheck source=cmake/platforms.sh
source cmake/platforms.sh
signing_private_folder

# What was asked for must make sense, and every key must do, before a build.
authenticode=no
if [[ -n $authenticode_cert || -n $authenticode_key ]]; then
    [[ -n $authenticode_cert && -n $authenticode_key ]] ||
        signing_fail "--authenticode-cert and --authenticode-key go together"
    [[ -z $authenticode_pkcs12 ]] ||
        signing_fail "give --authenticode-cert and --authenticode-key, or --authenticode-pkcs12"
    authenticode=yes
fi
if [[ -n $authenticode_pkcs12 ]]; then
    [[ -n $authenticode_password_file ]] ||
        signing_fail "--authenticode-pkcs12 needs --authenticode-password-file (- for standard input)"
    authenticode=yes
elif [[ -n $authenticode_password_file ]]; then
    signing_fail "--authenticode-password-file goes with --authenticode-pkcs12"
fi
if [[ $authenticode_key == pkcs11:* ]]; then
    [[ -n $authenticode_pin_file ]] ||
        signing_fail "a key on a token needs --authenticode-pin-file (- to type it or read it from standard input)"
elif [[ -n $authenticode_pin_file ]]; then
    signing_fail "--authenticode-pin-file goes with a pkcs11: key"
fi
[[ -z $authenticode_pkcs11_module || $authenticode_key == pkcs11:* ||
    $authenticode_cert == pkcs11:* ]] ||
    signing_fail "--authenticode-pkcs11-module goes with a pkcs11: key or certificate"
[[ -z $authenticode_timestamp_url || $authenticode == yes ]] ||
    signing_fail "--timestamp-url goes with an Authenticode key"
[[ -z $attach_signatures || $authenticode == no ]] ||
    signing_fail "--attach-signatures takes no Authenticode key: it attaches published signatures"
[[ -z $authenticode_ca || -n $attach_signatures ]] ||
    signing_fail "--authenticode-ca goes with --attach-signatures"
[[ -z $attach_signatures || -d $attach_signatures ]] ||
    signing_fail "no folder $attach_signatures"
[[ -z $openpgp_next_key || -n $openpgp_key ]] ||
    signing_fail "--openpgp-next-key needs --openpgp-key, the key it takes over from"
[[ -z $apt_repository || -n $openpgp_key ]] ||
    signing_fail "--apt-repository needs --openpgp-key, which signs it"
[[ -z $apt_repository || -d $apt_repository/pool ]] ||
    signing_fail "$apt_repository is no apt repository (no pool/ in it)"
[[ -z $rpm_repository || -n $openpgp_key ]] ||
    signing_fail "--rpm-repository needs --openpgp-key, which signs it"
[[ -z $rpm_repository || -d $rpm_repository/repodata ]] ||
    signing_fail "$rpm_repository is no RPM repository (no repodata/ in it)"
[[ -z $pacman_repository || -n $openpgp_key ]] ||
    signing_fail "--pacman-repository needs --openpgp-key, which signs it"
[[ -z $pacman_repository ]] || compgen -G "$pacman_repository/*/varnolt.db" >/dev/null ||
    signing_fail "$pacman_repository is no pacman repository (no ARCH/varnolt.db in it)"
# The PKCS #12 file's password or the token's PIN, whichever the key
# needs: kept in the shell's memory alone, and handed to each tool through
# a pipe, never written down.
authenticode_secret=""
if [[ -n $authenticode_password_file ]]; then
    signing_read_secret password "$authenticode_password_file" authenticode_secret
elif [[ -n $authenticode_pin_file ]]; then
    signing_read_secret PIN "$authenticode_pin_file" authenticode_secret
fi
# Every OpenPGP key that signs: the release key, and during a change of
# key the next one too.
openpgp_keys=$openpgp_key${openpgp_next_key:+ $openpgp_next_key}
if [[ -n $openpgp_key ]]; then
    signing_check_openpgp "$openpgp_key"
fi
if [[ -n $openpgp_next_key ]]; then
    signing_check_openpgp "$openpgp_next_key"
fi
# Each key signs the RPM packages, the next one once the changeover ends.
if [[ -n $openpgp_key ]] && platforms packages | grep -q '\(^\|,\)rpm\(,\|$\)'; then
    for key in $openpgp_keys; do
        signing_check_rpm_key "$key"
    done
fi
if [[ $authenticode == yes ]]; then
    signing_check_authenticode "$authenticode_secret"
fi

# The platforms asked for must be lines of the table that make packages.
if [[ -n $chosen ]]; then
    IFS=, read -ra asked <<<"$chosen"
    for platform in "${asked[@]}"; do
        platforms platform packages | grep -qE "^$platform [^-]" ||
            signing_fail "--platforms: $platform is no platform of cmake/platforms.txt that makes packages"
    done
fi

# A platform's release build, always in a fresh folder, so that nothing an
# earlier configuring found or cached (a flag, a link mode) stays in it:
# configured for the platform, built, tested (but for the release's own
# checks, which need the whole release) and packaged.
make_packages() {
    local platform=$1 packages=$2 folder=$3
    [[ $build == yes ]] || return 0
    rm -rf "$folder"
    local options=(-DVARNOLT_PLATFORM="$platform" -DCMAKE_BUILD_TYPE=Release)
    [[ ,$packages, != *,msi,* ]] || options+=(-DVARNOLT_MSI=ON)
    cmake -S . -B "$folder" "${options[@]}"
    cmake --build "$folder" --parallel "$(nproc)"
    if [[ $tests == yes ]]; then
        ctest --test-dir "$folder" --label-exclude package --output-on-failure \
            --parallel "$(nproc)"
    fi
    (cd "$folder" && cpack)
}

# One release build for each platform of the table (cmake/platforms.txt)
# that makes packages, or for each one asked for.
folders=()
while read -r platform packages; do
    [[ $packages != - ]] || continue
    [[ -z $chosen || ,$chosen, == *,$platform,* ]] || continue
    folder=$(/usr/bin/python3 cmake/platforms.py --release-folder "$platform")
    make_packages "$platform" "$packages" "$folder"
    folders+=("$folder")
done < <(platforms platform packages)
# The packages each build names in its manifest, which are this version's
# only: a build folder may still hold an earlier version's.
packages=() debs=() rpms=() pacmans=() repo_file="" windows=""
for folder in "${folders[@]}"; do
    for kind in deb tgz rpm pacman zip msi wasm web; do
        for name in $(manifest "$folder" "$kind"); do
            packages+=("$folder/$name")
            case $kind in
            deb) debs+=("$folder/$name") ;;
            rpm) rpms+=("$name") repo_file=$folder/$(manifest "$folder" repository) ;;
            pacman) pacmans+=("$name") ;;
            zip | msi) windows=$folder ;;
            esac
        done
    done
done
if [[ -e .git ]]; then
    if [[ $build == yes ]]; then
        rm -rf build-source
        cmake --workflow --preset source
    fi
    packages+=("build-source/$(manifest build-source source)"
        "build-source/$(manifest build-source pkgbuild)")
else
    echo "not a git checkout: no source archive"
fi
for package in "${packages[@]}"; do
    [[ -f $package ]] || signing_fail "no $package: make the release without --no-build"
done

# The release is put together beside dist/ and takes its place only whole.
# It is published: every file and folder of it readable by all, whatever
# the caller's umask (which the builds were made under) and the modes of
# the files copied into it.
umask 022
mkdir -p "$(dirname "$dist")"
stage=$(mktemp -d "$(dirname "$dist")/.${dist##*/}.XXXXXX")
trap 'rm -rf "$stage" "${signing_private:-}"' EXIT
cp --no-preserve=mode "${packages[@]}" "$stage/"
if [[ -n $windows ]] && [[ $authenticode == yes || -n $attach_signatures ]]; then
    signing_windows_packages "$stage" "$windows" "$attach_signatures" "$authenticode_secret"
fi
if [[ -n $openpgp_key ]]; then
    signing_export_key "$openpgp_keys" "$stage/varnolt-signing-key.asc" --armor
    if ((${#rpms[@]} > 0)); then
        signing_rpms_published "$rpm_repository" "${rpms[@]/#/$stage/}"
        ((${#signing_rpms_left[@]} == 0)) || signing_rpms "$openpgp_key" "${signing_rpms_left[@]}"
    fi
    if ((${#pacmans[@]} > 0)); then
        signing_pacman_packages "$openpgp_key" "${pacmans[@]/#/$stage/}"
    fi
fi
(cd "$stage" && export LC_ALL=C && sha256sum -- * >SHA256SUMS)
# The manifests for winget and Scoop, of the files as published.
if [[ -n $windows ]]; then
    /usr/bin/python3 packaging/windows/package_managers.py "$windows" "$stage"
fi
if [[ -n $openpgp_key ]]; then
    signing_checksums "$stage" "$openpgp_keys"
    signing_apt_repository "$openpgp_keys" "$stage/apt" "$apt_repository" "${debs[@]}"
    if ((${#rpms[@]} > 0)); then
        signing_rpm_repository "$openpgp_keys" "$stage/rpm" "$rpm_repository" "$repo_file" \
            "${rpms[@]/#/$stage/}"
    fi
    if ((${#pacmans[@]} > 0)); then
        signing_pacman_repository "$openpgp_keys" "$stage/pacman" "$pacman_repository" \
            "${pacmans[@]/#/$stage/}"
    fi
fi
chmod 755 "$stage"
rm -rf "$dist.old"
if [[ -e $dist ]]; then
    mv "$dist" "$dist.old"
fi
mv "$stage" "$dist"
rm -rf "$dist.old"
echo "the release, in $dist:"
cat "$dist/SHA256SUMS"
