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
#       sign the Windows program, before it goes into the zip and the
#       installer, and the installer, with the code-signing certificate
#       chain and its key (PEM), or with a PKCS #12 file whose password is
#       in FILE (- for standard input); the signatures also go beside them
#       as .sig files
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

# A failure of the release itself (what was asked for, a package missing);
# the signing jobs' own say theirs with signing_fail.
release_fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# The release, step by step, each step below in its order.
main() {
    local caller=$1
    shift
    local -A option
    read_options option "$caller" "$@"
    signing_private_folder
    # shellcheck disable=SC2034 # signer: filled and read through its name
    local secret="" signer
    check_request option secret signer
    local folders=()
    build_platforms folders "${option[build]}" "${option[tests]}" "${option[platforms]}"
    local stage
    gather_packages stage "${option[dist]}" "${folders[@]}"
    sign_packages option "$stage" "$secret" signer "${folders[@]}"
    write_checksums "$stage" "${folders[@]}"
    make_repositories "$stage" "$(openpgp_keys option)" "${option[apt-repository]}" \
        "${option[rpm-repository]}" "${option[pacman-repository]}" "${folders[@]}"
    put_in_place "$stage" "${option[dist]}"
}

# The options, into the associative array named OPTIONS: tests and build
# (yes, or no for --no-tests and --no-build), and each option with a value
# by its name without the dashes, "" where not given. A path given is the
# caller's, resolved from the caller's folder, CALLER.
read_options() {
    local -n given=$1
    local caller=$2 name
    shift 2
    local paths=(dist apt-repository rpm-repository pacman-repository attach-signatures
        authenticode-cert authenticode-key authenticode-pkcs12 authenticode-password-file
        authenticode-ca authenticode-pkcs11-module authenticode-pin-file)
    local others=(platforms openpgp-key openpgp-next-key timestamp-url)
    given=([tests]=yes [build]=yes)
    for name in "${paths[@]}" "${others[@]}"; do
        given["$name"]=""
    done
    given[dist]=dist
    while (($# > 0)); do
        case $1 in
        --no-tests) given[tests]=no; shift ;;
        --no-build) given[build]=no; shift ;;
        --*)
            name=${1#--}
            [[ $name != *" "* && " ${paths[*]} ${others[*]} " == *" $name "* ]] || usage
            (($# >= 2)) || usage
            given["$name"]=$2
            shift 2
            ;;
        *) usage ;;
        esac
    done
    for name in "${paths[@]}"; do
        given["$name"]=$(absolute "$caller" "${given[$name]}")
    done
}

# PATH as an absolute path, from the folder FROM; - (standard input) and
# pkcs11: URIs as they are.
absolute() {
    local from=$1 path=$2
    [[ -z $path || $path == - || $path == /* || $path == pkcs11:* ]] && echo "$path" ||
        echo "$from/$path"
}

# Every OpenPGP key that signs, of the options OPTIONS names: the release
# key, and during a change of key the next one too.
openpgp_keys() {
    local -n keys_given=$1
    echo "${keys_given[openpgp-key]}${keys_given[openpgp-next-key]:+ ${keys_given[openpgp-next-key]}}"
}

# What the options OPTIONS names ask for must make sense, and every key must
# do, before a build: the Authenticode key's password or PIN is read into
# the variable SECRET, and what signing with the key takes into the array
# SIGNER (signing_check_authenticode), which stays empty without one.
check_request() {
    local -n asked=$1 signer_made=$3
    local secret_into=$2 signer_into=$3
    # shellcheck disable=SC2034 # a nameref, the caller's array
    signer_made=()
    local cert=${asked[authenticode-cert]} key=${asked[authenticode-key]}
    local pkcs12=${asked[authenticode-pkcs12]} password_file=${asked[authenticode-password-file]}
    local module=${asked[authenticode-pkcs11-module]} pin_file=${asked[authenticode-pin-file]}
    local timestamp_url=${asked[timestamp-url]} signatures=${asked[attach-signatures]}
    local ca=${asked[authenticode-ca]} openpgp_key=${asked[openpgp-key]}
    local openpgp_next_key=${asked[openpgp-next-key]} apt_repository=${asked[apt-repository]}
    local rpm_repository=${asked[rpm-repository]} pacman_repository=${asked[pacman-repository]}
    local chosen=${asked[platforms]}
    local authenticode=no
    if [[ -n $cert || -n $key ]]; then
        [[ -n $cert && -n $key ]] ||
            release_fail "--authenticode-cert and --authenticode-key go together"
        [[ -z $pkcs12 ]] ||
            release_fail "give --authenticode-cert and --authenticode-key, or --authenticode-pkcs12"
        authenticode=yes
    fi
    if [[ -n $pkcs12 ]]; then
        [[ -n $password_file ]] ||
            release_fail "--authenticode-pkcs12 needs --authenticode-password-file (- for standard input)"
        authenticode=yes
    elif [[ -n $password_file ]]; then
        release_fail "--authenticode-password-file goes with --authenticode-pkcs12"
    fi
    if [[ $key == pkcs11:* ]]; then
        [[ -n $pin_file ]] ||
            release_fail "a key on a token needs --authenticode-pin-file (- to type it or read it from standard input)"
    elif [[ -n $pin_file ]]; then
        release_fail "--authenticode-pin-file goes with a pkcs11: key"
    fi
    [[ -z $module || $key == pkcs11:* || $cert == pkcs11:* ]] ||
        release_fail "--authenticode-pkcs11-module goes with a pkcs11: key or certificate"
    [[ -z $timestamp_url || $authenticode == yes ]] ||
        release_fail "--timestamp-url goes with an Authenticode key"
    [[ -z $signatures || $authenticode == no ]] ||
        release_fail "--attach-signatures takes no Authenticode key: it attaches published signatures"
    [[ -z $ca || -n $signatures ]] ||
        release_fail "--authenticode-ca goes with --attach-signatures"
    [[ -z $signatures || -d $signatures ]] ||
        release_fail "no folder $signatures"
    [[ -z $openpgp_next_key || -n $openpgp_key ]] ||
        release_fail "--openpgp-next-key needs --openpgp-key, the key it takes over from"
    [[ -z $apt_repository || -n $openpgp_key ]] ||
        release_fail "--apt-repository needs --openpgp-key, which signs it"
    [[ -z $apt_repository || -d $apt_repository/pool ]] ||
        release_fail "$apt_repository is no apt repository (no pool/ in it)"
    [[ -z $rpm_repository || -n $openpgp_key ]] ||
        release_fail "--rpm-repository needs --openpgp-key, which signs it"
    [[ -z $rpm_repository || -d $rpm_repository/repodata ]] ||
        release_fail "$rpm_repository is no RPM repository (no repodata/ in it)"
    [[ -z $pacman_repository || -n $openpgp_key ]] ||
        release_fail "--pacman-repository needs --openpgp-key, which signs it"
    [[ -z $pacman_repository ]] || compgen -G "$pacman_repository/*/varnolt.db" >/dev/null ||
        release_fail "$pacman_repository is no pacman repository (no ARCH/varnolt.db in it)"
    # The PKCS #12 file's password or the token's PIN, whichever the key
    # needs: kept in the shell's memory alone, and handed to each tool
    # through a pipe, never written down.
    if [[ -n $password_file ]]; then
        signing_read_secret password "$password_file" "$secret_into"
    elif [[ -n $pin_file ]]; then
        signing_read_secret PIN "$pin_file" "$secret_into"
    fi
    local keys one
    keys=$(openpgp_keys asked)
    if [[ -n $openpgp_key ]]; then
        signing_check_openpgp "$openpgp_key"
    fi
    if [[ -n $openpgp_next_key ]]; then
        signing_check_openpgp "$openpgp_next_key"
    fi
    # Each key signs the RPM packages, the next one once the changeover ends.
    if [[ -n $openpgp_key ]] && platforms packages | grep -q '\(^\|,\)rpm\(,\|$\)'; then
        for one in $keys; do
            signing_check_rpm_key "$one"
        done
    fi
    if [[ $authenticode == yes ]]; then
        local -n secret_read=$secret_into
        signing_check_authenticode "$signer_into" "$cert" "$key" "$pkcs12" "$module" \
            "$secret_read"
    fi
    # The platforms asked for must be lines of the table that make packages.
    if [[ -n $chosen ]]; then
        local asked_platforms platform
        IFS=, read -ra asked_platforms <<<"$chosen"
        for platform in "${asked_platforms[@]}"; do
            platforms platform packages | grep -qE "^$platform [^-]" ||
                release_fail "--platforms: $platform is no platform of cmake/platforms.txt that makes packages"
        done
    fi
}

# A platform's release build, always in a fresh folder, so that nothing an
# earlier configuring found or cached (a flag, a link mode) stays in it:
# configured for the platform, built, tested (with TESTS yes, but for the
# release's own checks, which need the whole release) and packaged.
make_packages() {
    local platform=$1 packages=$2 folder=$3 tests=$4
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
# that makes packages, or for each one of CHOSEN (NAME,...), into the array
# FOLDERS, each made anew with BUILD yes (tested with TESTS yes), and then
# the source archive, from a git checkout; with BUILD no, the build folders
# as they are.
build_platforms() {
    local -n built=$1
    local build=$2 tests=$3 chosen=$4 platform packages folder
    built=()
    while read -r platform packages; do
        [[ $packages != - ]] || continue
        [[ -z $chosen || ,$chosen, == *,$platform,* ]] || continue
        folder=$(/usr/bin/python3 cmake/platforms.py --release-folder "$platform")
        [[ $build == no ]] || make_packages "$platform" "$packages" "$folder" "$tests"
        built+=("$folder")
    done < <(platforms platform packages)
    if [[ -e .git && $build == yes ]]; then
        rm -rf build-source
        cmake --workflow --preset source
    fi
}

# The packages each build of FOLDERS names in its manifest, which are this
# version's only (a build folder may still hold an earlier version's), and
# the source archive with its recipe, copied into a new folder beside
# DIST, whose name goes into the variable STAGE: there the release is put
# together, to take DIST's place only whole. It is published: every file
# and folder of it readable by all, whatever the caller's umask (which the
# builds were made under) and the modes of the files copied into it.
gather_packages() {
    local -n staged=$1
    local dist=$2 folder kind name package
    shift 2
    local packages=()
    for folder in "$@"; do
        for kind in deb tgz rpm pacman zip msi wasm web; do
            for name in $(manifest "$folder" "$kind"); do
                packages+=("$folder/$name")
            done
        done
    done
    if [[ -e .git ]]; then
        packages+=("build-source/$(manifest build-source source)"
            "build-source/$(manifest build-source pkgbuild)")
    else
        echo "not a git checkout: no source archive"
    fi
    for package in "${packages[@]}"; do
        [[ -f $package ]] || release_fail "no $package: make the release without --no-build"
    done
    umask 022
    mkdir -p "$(dirname "$dist")"
    staged=$(mktemp -d "$(dirname "$dist")/.${dist##*/}.XXXXXX")
    # shellcheck disable=SC2064 # the folders' names as they are now
    trap "rm -rf $(printf '%q ' "$staged" "$signing_private")" EXIT
    cp --no-preserve=mode "${packages[@]}" "$staged/"
}

# The files of KIND that the builds of FOLDERS name in their manifests, one
# a line, each by its name alone.
made() {
    local kind=$1 folder name
    shift
    for folder in "$@"; do
        for name in $(manifest "$folder" "$kind"); do
            echo "$name"
        done
    done
}

# The build of FOLDERS that makes the Windows packages, if any.
windows_build() {
    local folder
    for folder in "$@"; do
        if [[ -n $(manifest "$folder" zip) || -n $(manifest "$folder" msi) ]]; then
            echo "$folder"
        fi
    done | tail -n 1
}

# The packages in STAGE signed, before their checksums are written, as the
# options OPTIONS names ask: the Windows program and installer of the
# builds of FOLDERS with the Authenticode key that the array SIGNER
# describes and its password or PIN, SECRET (or the published signatures
# attached); with an OpenPGP key, its public half exported beside them, and
# the RPM packages (those the published RPM repository holds already taken
# from it, as published) and the pacman packages signed.
sign_packages() {
    local -n asked=$1 authenticode=$4
    local stage=$2 secret=$3
    shift 4
    local windows signatures=${asked[attach-signatures]} openpgp_key=${asked[openpgp-key]}
    windows=$(windows_build "$@")
    if [[ -n $windows && -n $signatures ]]; then
        signing_windows_attached "$stage" "$windows" "$signatures" "${asked[authenticode-ca]}"
    elif [[ -n $windows ]] && ((${#authenticode[@]} > 0)); then
        signing_windows_signed "$stage" "$windows" "$secret" "${asked[timestamp-url]}" \
            "${authenticode[@]}"
    fi
    if [[ -n $openpgp_key ]]; then
        local rpms pacmans
        mapfile -t rpms < <(made rpm "$@")
        mapfile -t pacmans < <(made pacman "$@")
        signing_export_key "$(openpgp_keys asked)" "$stage/varnolt-signing-key.asc" --armor
        if ((${#rpms[@]} > 0)); then
            signing_rpms_published "${asked[rpm-repository]}" "${rpms[@]/#/$stage/}"
            ((${#signing_rpms_left[@]} == 0)) || signing_rpms "$openpgp_key" "${signing_rpms_left[@]}"
        fi
        if ((${#pacmans[@]} > 0)); then
            signing_pacman_packages "$openpgp_key" "${pacmans[@]/#/$stage/}"
        fi
    fi
}

# SHA256SUMS, listing every file of STAGE, and, with the Windows packages
# of the builds of FOLDERS, the manifests for winget and Scoop, of the files
# as published.
write_checksums() {
    local stage=$1 windows
    shift
    (cd "$stage" && export LC_ALL=C && sha256sum -- * >SHA256SUMS)
    windows=$(windows_build "$@")
    if [[ -n $windows ]]; then
        /usr/bin/python3 packaging/windows/package_managers.py "$windows" "$stage"
    fi
}

# With OpenPGP KEYS, STAGE's SHA256SUMS signed, and the signed repositories
# of the packages the builds of FOLDERS make: the apt repository, and the
# RPM and pacman ones where there are such packages, each extending the
# published one given (APT, RPM, PACMAN), if any.
make_repositories() {
    local stage=$1 keys=$2 apt=$3 rpm=$4 pacman=$5 folder
    shift 5
    [[ -n $keys ]] || return 0
    local debs=() rpms pacmans repo_file="" name
    for folder in "$@"; do
        for name in $(made deb "$folder"); do
            debs+=("$folder/$name")
        done
    done
    mapfile -t rpms < <(made rpm "$@")
    mapfile -t pacmans < <(made pacman "$@")
    for folder in "$@"; do
        [[ -z $(made rpm "$folder") ]] || repo_file=$folder/$(manifest "$folder" repository)
    done
    signing_checksums "$stage" "$keys"
    signing_apt_repository "$keys" "$stage/apt" "$apt" "${debs[@]}"
    if ((${#rpms[@]} > 0)); then
        signing_rpm_repository "$keys" "$stage/rpm" "$rpm" "$repo_file" "${rpms[@]/#/$stage/}"
    fi
    if ((${#pacmans[@]} > 0)); then
        signing_pacman_repository "$keys" "$stage/pacman" "$pacman" "${pacmans[@]/#/$stage/}"
    fi
}

# The release in STAGE put in DIST's place, whole, and listed.
put_in_place() {
    local stage=$1 dist=$2
    chmod 755 "$stage"
    rm -rf "$dist.old"
    if [[ -e $dist ]]; then
        mv "$dist" "$dist.old"
    fi
    mv "$stage" "$dist"
    rm -rf "$dist.old"
    echo "the release, in $dist:"
    cat "$dist/SHA256SUMS"
}

# The release is made in the source tree, with the helpers it uses; a path
# the caller gave is resolved from the caller's folder.
caller=$PWD
cd "$(dirname "$0")/.."
# shellcheck source=packaging/manifest.sh
source packaging/manifest.sh
# shellcheck source=cmake/platforms.sh
source cmake/platforms.sh
# shellcheck source=packaging/signing.sh
source packaging/signing.sh
main "$caller" "$@"
