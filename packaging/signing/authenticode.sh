# The Authenticode signatures of the Windows program and installer, or the
# published ones attached to a build of one's own. The key is a file (PEM,
# or PKCS #12 with its password in a file), or on a token (pkcs11.sh).
# Sourced by packaging/signing.sh.

# The Authenticode certificate and key: authenticode_cert (a PEM file, the
# signing certificate first, or a pkcs11: URI) with authenticode_key (a PEM
# file, or a pkcs11: URI of a key on the token, reached with the PIN
# SECRET), or authenticode_pkcs12 with the password SECRET. Each must be
# there, the key the certificate's, and the certificate valid now and for
# code signing. Sets authenticode_key_options for osslsigncode (which reads
# the secret, if any, from its standard input), and
# authenticode_valid_from, the certificate's start.
signing_check_authenticode() {
    local secret=${1:-}
    signing_private_folder
    local leaf="$signing_private/certificate.pem" public="$signing_private/key.pem" source
    if [[ -n ${authenticode_pkcs12:-} ]]; then
        source=$authenticode_pkcs12
        [[ -r $source ]] || signing_fail "cannot read the PKCS #12 file $source"
        printf '%s\n' "$secret" |
            openssl pkcs12 -in "$source" -passin stdin -nokeys -clcerts -out "$leaf" 2>/dev/null ||
            signing_fail "cannot open the PKCS #12 file $source: wrong password, or not such a file"
        authenticode_key_options=(-pkcs12 "$source" -readpass -)
    else
        local chain=$authenticode_cert
        source=$authenticode_cert
        if [[ $authenticode_cert == pkcs11:* || $authenticode_key == pkcs11:* ]]; then
            signing_check_pkcs11_module
        fi
        if [[ $authenticode_cert == pkcs11:* ]]; then
            chain="$signing_private/chain.pem"
            source="the token"
            signing_pkcs11_certificate "$authenticode_cert" "$chain"
        fi
        [[ -r $chain ]] || signing_fail "cannot read the certificate file $chain"
        openssl x509 -in "$chain" -out "$leaf" 2>/dev/null ||
            signing_fail "no certificate in $source (PEM, the signing certificate first)"
        if [[ $authenticode_key == pkcs11:* ]]; then
            signing_pkcs11_key "$authenticode_key" "$public" "$secret"
            authenticode_key_options=(-pkcs11engine "$authenticode_pkcs11_engine"
                -pkcs11module "$authenticode_pkcs11_module" -certs "$chain"
                -key "$(signing_pkcs11_uri "$authenticode_key" private)" -readpass -)
        else
            [[ -r $authenticode_key ]] || signing_fail "cannot read the key file $authenticode_key"
            openssl pkey -in "$authenticode_key" -passin pass: -pubout -out "$public" 2>/dev/null ||
                signing_fail "cannot read the private key $authenticode_key" \
                    "(an encrypted key goes in a PKCS #12 file: --authenticode-pkcs12)"
            authenticode_key_options=(-certs "$chain" -key "$authenticode_key")
        fi
        [[ $(openssl x509 -in "$leaf" -noout -pubkey) == \
            $(openssl pkey -pubin -in "$public" -pubout 2>/dev/null) ]] ||
            signing_fail "the key $authenticode_key is not the key of the certificate in $source"
    fi
    local not_before not_after
    not_before=$(openssl x509 -in "$leaf" -noout -startdate | cut -d= -f2)
    not_after=$(openssl x509 -in "$leaf" -noout -enddate | cut -d= -f2)
    openssl x509 -in "$leaf" -noout -checkend 0 >/dev/null ||
        signing_fail "the certificate in $source expired on $not_after"
    authenticode_valid_from=$(date -d "$not_before" +%s)
    ((authenticode_valid_from <= $(date +%s))) ||
        signing_fail "the certificate in $source is not valid before $not_before"
    openssl x509 -in "$leaf" -noout -ext extendedKeyUsage 2>/dev/null | grep -q "Code Signing" ||
        signing_fail "the certificate in $source is not for code signing" \
            "(its extended key usage has no Code Signing)"
}

# The signing time: the release timestamp, so that the same bytes signed
# with the same key give the same file; but never before the certificate
# starts, as a renewed certificate may start after the release's commit,
# and a signature made before its certificate does not verify.
signing_authenticode_time() {
    if ((${authenticode_valid_from:-0} > authenticode_time)); then
        echo "$authenticode_valid_from"
    else
        echo "$authenticode_time"
    fi
}

# Signs IN into OUT with the Authenticode key: SHA-256, the program's name
# and address, the signing time above and, with authenticode_timestamp_url,
# a time stamp from that server. The key's password or PIN, SECRET, goes
# to osslsigncode through a pipe.
signing_authenticode_sign() {
    local in=$1 out=$2 secret=${3:-} log="$signing_private/osslsigncode.log"
    local command=(osslsigncode sign "${authenticode_key_options[@]}" -h sha256
        -n "$authenticode_name" -i "$authenticode_url" -time "$(signing_authenticode_time)")
    if [[ -n ${authenticode_timestamp_url:-} ]]; then
        command+=(-ts "$authenticode_timestamp_url")
    fi
    command+=(-in "$in" -out "$out")
    if [[ -n $secret ]]; then
        printf '%s\n' "$secret" | "${command[@]}" >"$log" 2>&1
    else
        "${command[@]}" </dev/null >"$log" 2>&1
    fi || {
        if [[ -n ${authenticode_timestamp_url:-} ]] && grep -qi "timestamp\|curl\|connect" "$log"; then
            signing_fail "signing ${in##*/} failed: no time stamp from $authenticode_timestamp_url"
        fi
        signing_fail "signing ${in##*/} failed: $(grep -v '^$' "$log" | tail -n 1)"
    }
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

# Attaches the detached signature SIG to IN, giving OUT; the signature must
# verify (with authenticode_ca, where given, as its root) at the time it
# says it was made, which is within its certificate's life however long
# ago that ended.
signing_authenticode_attach() {
    local sig=$1 in=$2 out=$3 log="$signing_private/osslsigncode.log"
    local ca=() time
    if [[ -n ${authenticode_ca:-} ]]; then
        ca=(-CAfile "$authenticode_ca" -TSA-CAfile "$authenticode_ca")
    fi
    [[ -r $sig ]] || signing_fail "no signature $sig"
    time=$(signing_signature_time "$sig") || exit 1
    osslsigncode attach-signature "${ca[@]}" -time "$time" -sigin "$sig" \
        -in "$in" -out "$out" >"$log" 2>&1 ||
        signing_fail "the signature ${sig##*/} does not verify on ${in##*/}" \
            "(for a certificate authority the system does not know, give --authenticode-ca)"
}

# The Windows packages of WINDOWS_BUILD, signed, into STAGE (in place of the
# unsigned ones): varnolt.exe signed, then the zip and the installer made
# around it, then the installer signed, with the key's password or PIN
# SECRET where it has one; each signature also as a detached file beside
# them. With SIGNATURES (a folder of such files), the published signatures
# are attached instead, which needs no key.
signing_windows_packages() {
    local stage=$1 build=$2 signatures=${3:-} secret=${4:-}
    signing_private_folder
    # What the signatures say: the program's name and address, and the
    # release timestamp as the signing time.
    authenticode_name=$(manifest "$build" name)
    authenticode_url=$(manifest "$build" url)
    authenticode_time=$(manifest "$build" epoch)
    local zip msi work="$signing_private/windows"
    zip=$(manifest "$build" zip)
    msi=$(manifest "$build" msi)
    # The signatures are named after the installer.
    local name=${msi%.msi}
    mkdir -p "$work"
    if [[ -n $signatures ]]; then
        signing_authenticode_attach "$signatures/$name.exe.sig" "$build/varnolt.exe" \
            "$work/varnolt.exe"
        cp --no-preserve=mode "$signatures/$name.exe.sig" "$signatures/$msi.sig" "$stage/"
    else
        signing_authenticode_sign "$build/varnolt.exe" "$work/varnolt.exe" "$secret"
        osslsigncode extract-signature -in "$work/varnolt.exe" -out "$stage/$name.exe.sig" \
            >/dev/null
    fi
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../windows/zip_with_program.py" \
        "$build/$zip" "$work/varnolt.exe" "$stage/$zip"
    cmake -DPROGRAM="$work/varnolt.exe" -DOUTPUT="$work/$msi" -P "$build/make_msi.cmake" \
        >"$work/make_msi.log" 2>&1 ||
        signing_fail "making the installer around the signed program failed: $(tail -n 1 "$work/make_msi.log")"
    rm -f "$stage/$msi"
    if [[ -n $signatures ]]; then
        signing_authenticode_attach "$signatures/$msi.sig" "$work/$msi" "$stage/$msi"
    else
        signing_authenticode_sign "$work/$msi" "$stage/$msi" "$secret"
        osslsigncode extract-signature -in "$stage/$msi" -out "$stage/$msi.sig" \
            >/dev/null
    fi
}
