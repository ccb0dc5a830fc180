#!/usr/bin/env bash
# Signing the release, in one place: the checks of the maintainer's keys,
# the Authenticode signatures of the Windows program and installer (or the
# published ones attached to a build of one's own), the OpenPGP signature of
# SHA256SUMS, and the signed apt repository. packaging/release.sh sources
# it; run on its own, it makes an apt repository, or adds packages to one
# and signs it again:
#
#   packaging/signing.sh apt-repository --openpgp-key KEYID --output DIR
#                        [--from REPOSITORY] [DEB...]
#
# Keys stay where the maintainer keeps them: the OpenPGP key in the caller's
# GnuPG keyring, the Authenticode key in its file. A password is read from a
# file, never from a command line (which others can read); what must be
# written down on the way lives in a private folder that goes when the
# script ends.

# The name errors are said in: the script that was started.
signing_name=${0##*/}

signing_fail() {
    echo "$signing_name: $*" >&2
    exit 1
}

# A folder only the caller can read, removed on exit.
signing_private_folder() {
    if [[ -z ${signing_private:-} ]]; then
        signing_private=$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/varnolt-signing.XXXXXX")
        trap 'rm -rf "$signing_private"' EXIT
    fi
}

# The OpenPGP key KEYID: a secret key in the keyring that can sign now.
signing_check_openpgp() {
    local key=$1
    gpg --batch --list-secret-keys --with-colons -- "$key" >/dev/null 2>&1 ||
        signing_fail "no secret OpenPGP key $key in the keyring (${GNUPGHOME:-$HOME/.gnupg})"
    gpg --batch --local-user "$key" --detach-sign </dev/null >/dev/null 2>&1 ||
        signing_fail "the OpenPGP key $key cannot sign: expired, revoked, or its passphrase not given"
}

# The Authenticode certificate and key, from authenticode_cert and
# authenticode_key, or from authenticode_pkcs12 with the password in the
# file authenticode_password: readable, the pair, valid now and for code
# signing. Sets authenticode_key_options for osslsigncode.
signing_check_authenticode() {
    signing_private_folder
    local leaf="$signing_private/certificate.pem" source
    if [[ -n ${authenticode_pkcs12:-} ]]; then
        source=$authenticode_pkcs12
        [[ -r $source ]] || signing_fail "cannot read the PKCS #12 file $source"
        openssl pkcs12 -in "$source" -passin "file:$authenticode_password" -nokeys -clcerts \
            -out "$leaf" 2>/dev/null ||
            signing_fail "cannot open the PKCS #12 file $source: wrong password, or not such a file"
        authenticode_key_options=(-pkcs12 "$source" -readpass "$authenticode_password")
    else
        source=$authenticode_cert
        [[ -r $source ]] || signing_fail "cannot read the certificate file $source"
        [[ -r $authenticode_key ]] || signing_fail "cannot read the key file $authenticode_key"
        openssl x509 -in "$source" -out "$leaf" 2>/dev/null ||
            signing_fail "no certificate in $source (PEM, the signing certificate first)"
        openssl pkey -in "$authenticode_key" -passin pass: -noout 2>/dev/null ||
            signing_fail "cannot read the private key $authenticode_key" \
                "(an encrypted key goes in a PKCS #12 file: --authenticode-pkcs12)"
        [[ $(openssl x509 -in "$leaf" -noout -pubkey) == \
            $(openssl pkey -in "$authenticode_key" -pubout 2>/dev/null) ]] ||
            signing_fail "the key $authenticode_key is not the key of the certificate in $source"
        authenticode_key_options=(-certs "$source" -key "$authenticode_key")
    fi
    local not_before not_after
    not_before=$(openssl x509 -in "$leaf" -noout -startdate | cut -d= -f2)
    not_after=$(openssl x509 -in "$leaf" -noout -enddate | cut -d= -f2)
    openssl x509 -in "$leaf" -noout -checkend 0 >/dev/null ||
        signing_fail "the certificate in $source expired on $not_after"
    (($(date -d "$not_before" +%s) <= $(date +%s))) ||
        signing_fail "the certificate in $source is not valid before $not_before"
    openssl x509 -in "$leaf" -noout -ext extendedKeyUsage 2>/dev/null | grep -q "Code Signing" ||
        signing_fail "the certificate in $source is not for code signing" \
            "(its extended key usage has no Code Signing)"
}

# Signs IN into OUT with the Authenticode key: SHA-256, the program's name
# and address, the release timestamp as the signing time and, with
# authenticode_timestamp_url, a time stamp from that server.
signing_authenticode_sign() {
    local in=$1 out=$2 log="$signing_private/osslsigncode.log"
    local timestamp=()
    if [[ -n ${authenticode_timestamp_url:-} ]]; then
        timestamp=(-ts "$authenticode_timestamp_url")
    fi
    osslsigncode sign "${authenticode_key_options[@]}" -h sha256 -n "$authenticode_name" \
        -i "$authenticode_url" -time "$authenticode_time" "${timestamp[@]}" \
        -in "$in" -out "$out" >"$log" 2>&1 || {
        if [[ -n ${authenticode_timestamp_url:-} ]] && grep -qi "timestamp\|curl\|connect" "$log"; then
            signing_fail "signing ${in##*/} failed: no time stamp from $authenticode_timestamp_url"
        fi
        signing_fail "signing ${in##*/} failed: $(grep -v '^$' "$log" | tail -n 1)"
    }
}

# Attaches the detached signature SIG to IN, giving OUT; the signature must
# verify (with authenticode_ca, where given, as its root).
signing_authenticode_attach() {
    local sig=$1 in=$2 out=$3 log="$signing_private/osslsigncode.log"
    local ca=()
    if [[ -n ${authenticode_ca:-} ]]; then
        ca=(-CAfile "$authenticode_ca" -TSA-CAfile "$authenticode_ca")
    fi
    [[ -r $sig ]] || signing_fail "no signature $sig"
    osslsigncode attach-signature "${ca[@]}" -time "$authenticode_time" -sigin "$sig" \
        -in "$in" -out "$out" >"$log" 2>&1 ||
        signing_fail "the signature ${sig##*/} does not verify on ${in##*/}" \
            "(for a certificate authority the system does not know, give --authenticode-ca)"
}

# The Windows packages of WINDOWS_BUILD, signed, into STAGE (in place of the
# unsigned ones): varnolt.exe signed, then the zip and the installer made
# around it, then the installer signed; each signature also as a detached
# file beside them. With SIGNATURES (a folder of such files), the published
# signatures are attached instead, which needs no key.
signing_windows_packages() {
    local stage=$1 build=$2 version=$3 signatures=${4:-}
    signing_private_folder
    # shellcheck source=/dev/null
    source "$build/authenticode.conf"
    local name="varnolt-$version-win32" work="$signing_private/windows"
    mkdir -p "$work"
    if [[ -n $signatures ]]; then
        signing_authenticode_attach "$signatures/$name.exe.sig" "$build/varnolt.exe" \
            "$work/varnolt.exe"
        cp "$signatures/$name.exe.sig" "$signatures/$name.msi.sig" "$stage/"
    else
        signing_authenticode_sign "$build/varnolt.exe" "$work/varnolt.exe"
        osslsigncode extract-signature -in "$work/varnolt.exe" -out "$stage/$name.exe.sig" \
            >/dev/null
    fi
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/windows/zip_with_program.py" \
        "$build/$name.zip" "$work/varnolt.exe" "$stage/$name.zip"
    cmake -DPROGRAM="$work/varnolt.exe" -DOUTPUT="$work/$name.msi" -P "$build/make_msi.cmake" \
        >"$work/make_msi.log" 2>&1 ||
        signing_fail "making the installer around the signed program failed: $(tail -n 1 "$work/make_msi.log")"
    rm -f "$stage/$name.msi"
    if [[ -n $signatures ]]; then
        signing_authenticode_attach "$signatures/$name.msi.sig" "$work/$name.msi" "$stage/$name.msi"
    else
        signing_authenticode_sign "$work/$name.msi" "$stage/$name.msi"
        osslsigncode extract-signature -in "$stage/$name.msi" -out "$stage/$name.msi.sig" \
            >/dev/null
    fi
}

# The OpenPGP public key KEY, for users, as FILE (armored with --armor).
signing_export_key() {
    local key=$1 file=$2
    shift 2
    gpg --batch "$@" --export --export-options export-minimal -- "$key" >"$file"
}

# SHA256SUMS.asc beside STAGE's SHA256SUMS, and the public key beside it.
signing_checksums() {
    local stage=$1 key=$2
    gpg --batch --yes --local-user "$key" --armor --detach-sign \
        --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" 2>/dev/null ||
        signing_fail "signing SHA256SUMS with $key failed"
}

# An apt repository in OUTPUT holding DEBS and, with FROM, every package of
# the repository FROM: pool/, and dists/stable/ with Packages for every
# architecture there is a package for, Release, InRelease and Release.gpg
# signed with KEY; beside them the key as a keyring file for signed-by.
signing_apt_repository() {
    local key=$1 output=$2 from=$3
    shift 3
    local pool="pool/main/v/varnolt" deb name
    mkdir -p "$output/$pool"
    if [[ -n $from ]]; then
        [[ -d $from/$pool ]] || signing_fail "$from is no apt repository of this program (no $pool)"
        cp -p "$from/$pool"/*.deb "$output/$pool/"
    fi
    for deb in "$@"; do
        name=${deb##*/}
        if [[ -e $output/$pool/$name ]] && ! cmp -s "$deb" "$output/$pool/$name"; then
            signing_fail "the repository already holds another $name: give the release a new version"
        fi
        cp "$deb" "$output/$pool/"
    done
    local architectures
    architectures=$(cd "$output/$pool" && ls -- *.deb 2>/dev/null |
        sed 's/.*_\([^_]*\)\.deb$/\1/' | sort -u)
    [[ -n $architectures ]] || signing_fail "no package for the repository $output"
    local suite="$output/dists/stable" architecture
    rm -rf "$suite"
    for architecture in $architectures; do
        mkdir -p "$suite/main/binary-$architecture"
        (cd "$output" && apt-ftparchive --arch "$architecture" packages pool) \
            >"$suite/main/binary-$architecture/Packages"
        gzip -9 -n -k "$suite/main/binary-$architecture/Packages"
    done
    local release="$output/Release.new"
    apt-ftparchive \
        -o APT::FTPArchive::Release::Origin=VARNOLT -o APT::FTPArchive::Release::Label=VARNOLT \
        -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
        -o APT::FTPArchive::Release::Architectures="$(echo $architectures)" \
        -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Description="VARNOLT, a sentence into Morse code" \
        release "$suite" >"$release"
    mv "$release" "$suite/Release"
    gpg --batch --yes --local-user "$key" --clearsign --output "$suite/InRelease" \
        "$suite/Release" 2>/dev/null &&
        gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$suite/Release.gpg" \
            "$suite/Release" 2>/dev/null ||
        signing_fail "signing the apt repository with $key failed"
    signing_export_key "$key" "$output/varnolt-archive-keyring.gpg"
}

signing_main() {
    set -euo pipefail
    local key="" output="" from=""
    [[ ${1:-} == apt-repository ]] || signing_fail "usage: see the head of $0"
    shift
    while (($# > 0)); do
        case $1 in
        --openpgp-key) key=$2; shift 2 ;;
        --output) output=$2; shift 2 ;;
        --from) from=$2; shift 2 ;;
        --*) signing_fail "unknown option $1" ;;
        *) break ;;
        esac
    done
    [[ -n $key && -n $output ]] || signing_fail "usage: see the head of $0"
    signing_check_openpgp "$key"
    signing_apt_repository "$key" "$output" "$from" "$@"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    signing_main "$@"
fi
