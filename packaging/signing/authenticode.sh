# The Authenticode signatures of the Windows program and installer, or the
# published ones attached to a build of one's own. The key is a file (PEM,
# or PKCS #12 with its password in a file), or on a token (pkcs11.sh).
# Sourced by packaging/signing.sh.

# shellcheck source=packaging/manifest.sh
source "$(dirname "${BASH_SOURCE[0]}")/../manifest.sh"

# The Authenticode certificate and key: CERT (a PEM file, the signing
# certificate first, or a pkcs11: URI) with KEY (a PEM file, or a pkcs11:
# URI of a key on the token in the PKCS #11 module MODULE, reached with the
# PIN SECRET), or else PKCS12 with the password SECRET. Each must be
# there, the key the certificate's, and the certificate valid now and for
# code signing. Sets the array named SIGNER to what signing with them takes
# (signing_windows_signed): the certificate's start, in seconds since 1970,
# then osslsigncode's options for the key (with which it reads the secret,
# if any, from its standard input).
signing_check_authenticode() {
    local -n signing_signer=$1
    local cert=$2 key=$3 pkcs12=$4 module=$5 secret=${6:-}
    signing_private_folder
    local leaf="$signing_private/certificate.pem" public="$signing_private/key.pem" source
    local options=()
    if [[ -n $pkcs12 ]]; then
        source=$pkcs12
        [[ -r $source ]] || signing_fail "cannot read the PKCS #12 file $source"
        printf '%s\n' "$secret" |
            openssl pkcs12 -in "$source" -passin stdin -nokeys -clcerts -out "$leaf" 2>/dev/null ||
            signing_fail "cannot open the PKCS #12 file $source: wrong password, or not such a file"
        options=(-pkcs12 "$source" -readpass -)
    else
        local chain=$cert
        source=$cert
        if [[ $cert == pkcs11:* || $key == pkcs11:* ]]; then
            signing_check_pkcs11_module "$module"
        fi
        if [[ $cert == pkcs11:* ]]; then
            chain="$signing_private/chain.pem"
            source="the token"
            signing_pkcs11_certificate "$module" "$cert" "$chain"
        fi
        [[ -r $chain ]] || signing_fail "cannot read the certificate file $chain"
        openssl x509 -in "$chain" -out "$leaf" 2>/dev/null ||
            signing_fail "no certificate in $source (PEM, the signing certificate first)"
        if [[ $key == pkcs11:* ]]; then
            signing_pkcs11_key "$module" "$key" "$public" "$secret"
            options=(-pkcs11engine "$(signing_pkcs11_engine)" -pkcs11module "$module"
                -certs "$chain" -key "$(signing_pkcs11_uri "$key" private)" -readpass -)
        else
            [[ -r $key ]] || signing_fail "cannot read the key file $key"
            openssl pkey -in "$key" -passin pass: -pubout -out "$public" 2>/dev/null ||
                signing_fail "cannot read the private key $key" \
                    "(an encrypted key goes in a PKCS #12 file: --authenticode-pkcs12)"
            options=(-certs "$chain" -key "$key")
        fi
        [[ $(openssl x509 -in "$leaf" -noout -pubkey) == \
            $(openssl pkey -pubin -in "$public" -pubout 2>/dev/null) ]] ||
            signing_fail "the key $key is not the key of the certificate in $source"
    fi
    local not_before not_after valid_from
    not_before=$(openssl x509 -in "$leaf" -noout -startdate | cut -d= -f2)
    not_after=$(openssl x509 -in "$leaf" -noout -enddate | cut -d= -f2)
    openssl x509 -in "$leaf" -noout -checkend 0 >/dev/null ||
        signing_fail "the certificate in $source expired on $not_after"
    valid_from=$(date -d "$not_before" +%s)
    ((valid_from <= $(date +%s))) ||
        signing_fail "the certificate in $source is not valid before $not_before"
    openssl x509 -in "$leaf" -noout -ext extendedKeyUsage 2>/dev/null | grep -q "Code Signing" ||
        signing_fail "the certificate in $source is not for code signing" \
            "(its extended key usage has no Code Signing)"
    # shellcheck disable=SC2034 # a nameref, the caller's array
    signing_signer=("$valid_from" "${options[@]}")
}

# The signing time: the release timestamp EPOCH, so that the same bytes
# signed with the same key give the same file; but never before the
# certificate starts, VALID_FROM, as a renewed certificate may start after
# the release's commit, and a signature made before its certificate does
# not verify.
signing_authenticode_time() {
    local epoch=$1 valid_from=$2
    if ((valid_from > epoch)); then
        echo "$valid_from"
    else
        echo "$epoch"
    fi
}

# Signs IN into OUT, and extracts the signature into SIG, with COMMAND, the
# osslsigncode command that signs (but for its input and output files),
# and the key's password or PIN, SECRET, through a pipe; a failure names
# the time-stamping server TIMESTAMP_URL, where one was given and it
# failed.
signing_authenticode_sign() {
    local in=$1 out=$2 sig=$3 secret=$4 timestamp_url=$5 log="$signing_private/osslsigncode.log"
    shift 5
    local command=("$@" -in "$in" -out "$out")
    if [[ -n $secret ]]; then
        printf '%s\n' "$secret" | "${command[@]}" >"$log" 2>&1
    else
        "${command[@]}" </dev/null >"$log" 2>&1
    fi || {
        if [[ -n $timestamp_url ]] && grep -qi "timestamp\|curl\|connect" "$log"; then
            signing_fail "signing ${in##*/} failed: no time stamp from $timestamp_url"
        fi
        signing_fail "signing ${in##*/} failed: $(grep -v '^$' "$log" | tail -n 1)"
    }
    osslsigncode extract-signature -in "$out" -out "$sig" >/dev/null
}

# The signing time the detached signature SIG says it was made at, in
# seconds since 1970.
signing_signature_time() {
    local sig=$1 time
    time=$(openssl pkcs7 -inform DER -in "$sig" -print 2>/dev/null |
        sed -n '/signingTime/,/TIME:/s/^ *\(UTC\|GENERALIZED\)TIME://p' | head -n 1)
    [[ -n $time ]] || signing_fail "the signature ${sig##*/} says no signing time"
    date -d "$time" +%s
}

# Attaches the published signature named as SIG in the folder SIGNATURES
# to IN, giving OUT, and puts a copy of it as SIG; the signature must
# verify (with the certificate authority CA, where given, as its root) at
# the time it says it was made, which is within its certificate's life
# however long ago that ended.
signing_authenticode_attach() {
    local in=$1 out=$2 sig=$3 signatures=$4 ca=${5:-} log="$signing_private/osslsigncode.log"
    local published="$signatures/${sig##*/}" ca_options=() time
    if [[ -n $ca ]]; then
        ca_options=(-CAfile "$ca" -TSA-CAfile "$ca")
    fi
    [[ -r $published ]] || signing_fail "no signature $published"
    time=$(signing_signature_time "$published") || exit 1
    osslsigncode attach-signature "${ca_options[@]}" -time "$time" -sigin "$published" \
        -in "$in" -out "$out" >"$log" 2>&1 ||
        signing_fail "the signature ${published##*/} does not verify on ${in##*/}" \
            "(for a certificate authority the system does not know, give --authenticode-ca)"
    cp --no-preserve=mode "$published" "$sig"
}

# The Windows packages of WINDOWS_BUILD into STAGE, in place of the
# unsigned ones: its program signed, then the zip and the installer made
# around it, then the installer signed, each signature also as a detached
# file beside them. Each file is signed by SIGN, a function given the file,
# the signed file to make, its detached signature's, then ARGUMENTS.
signing_windows_packages() {
    local stage=$1 build=$2 sign=$3
    shift 3
    signing_private_folder
    local program zip msi work="$signing_private/windows"
    program=$(manifest "$build" program)
    zip=$(manifest "$build" zip)
    msi=$(manifest "$build" msi)
    # The signatures are named after the installer.
    local name=${msi%.msi}
    mkdir -p "$work"
    "$sign" "$build/$program" "$work/$program" "$stage/$name.exe.sig" "$@"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../windows/zip_with_program.py" \
        "$build/$zip" "$work/$program" "$stage/$zip"
    cmake -DPROGRAM="$work/$program" -DOUTPUT="$work/$msi" -P "$build/make_msi.cmake" \
        >"$work/make_msi.log" 2>&1 ||
        signing_fail "making the installer around the signed program failed: $(tail -n 1 "$work/make_msi.log")"
    rm -f "$stage/$msi"
    "$sign" "$work/$msi" "$stage/$msi" "$stage/$msi.sig" "$@"
}

# The Windows packages of WINDOWS_BUILD, signed, into STAGE, with the
# Authenticode key that SIGNER describes (signing_check_authenticode) and
# its password or PIN, SECRET, where it has one; with TIMESTAMP_URL, each
# signature time stamped by that server. What the signatures say: the
# program's name and address, and the signing time above.
signing_windows_signed() {
    local stage=$1 build=$2 secret=$3 timestamp_url=$4 valid_from=$5
    shift 5
    local name url epoch time
    name=$(manifest "$build" name)
    url=$(manifest "$build" url)
    epoch=$(manifest "$build" epoch)
    time=$(signing_authenticode_time "$epoch" "$valid_from")
    local command=(osslsigncode sign "$@" -h sha256 -n "$name" -i "$url" -time "$time")
    if [[ -n $timestamp_url ]]; then
        command+=(-ts "$timestamp_url")
    fi
    signing_windows_packages "$stage" "$build" signing_authenticode_sign "$secret" \
        "$timestamp_url" "${command[@]}"
}

# The Windows packages of WINDOWS_BUILD into STAGE with the published
# signatures in the folder SIGNATURES attached, verified with the
# certificate authority CA where given: the signed files as published,
# made with no key.
signing_windows_attached() {
    local stage=$1 build=$2 signatures=$3 ca=${4:-}
    signing_windows_packages "$stage" "$build" signing_authenticode_attach "$signatures" "$ca"
}
