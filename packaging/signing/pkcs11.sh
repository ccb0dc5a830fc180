# Authenticode keys and certificates on a token (a smart card, a USB
# token, a YubiKey, a cloud HSM), named by RFC 7512 pkcs11: URIs and reached
# through the token's own PKCS #11 module, MODULE, and the PIN, given to
# what logs in. p11tool (GnuTLS) checks what the URIs name; osslsigncode
# signs through OpenSSL's PKCS #11 engine, always given the module too,
# since the engine would otherwise take p11-kit's list of modules and ignore
# it. Sourced by packaging/signing.sh.

# p11tool on MODULE alone, never on p11-kit's list of modules.
signing_p11tool() {
    local module=$1
    shift
    p11tool --provider "$module" --batch "$@" </dev/null
}

# URI with its type attribute set to TYPE (private, cert): a key's URI may
# name the public key beside it too, and a certificate's the key.
signing_pkcs11_uri() {
    local uri=$1 type=$2 path query="" parts part kept=()
    path=${uri%%\?*}
    [[ $uri != *\?* ]] || query="?${uri#*\?}"
    IFS=';' read -ra parts <<<"${path#pkcs11:}"
    for part in "${parts[@]}"; do
        [[ -z $part || $part == type=* ]] || kept+=("$part")
    done
    kept+=("type=$type")
    local IFS=';'
    echo "pkcs11:${kept[*]}$query"
}

# OpenSSL's PKCS #11 engine, through which osslsigncode signs.
signing_pkcs11_engine() {
    local engines
    engines=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
    echo "$engines/pkcs11.so"
}

# The module MODULE, the engine and the tools: there, and the module a
# PKCS #11 library that starts.
signing_check_pkcs11_module() {
    local module=$1 engine
    [[ -n $module ]] ||
        signing_fail "a pkcs11: URI needs --authenticode-pkcs11-module, the token's PKCS #11 library"
    command -v p11tool >/dev/null || signing_fail "p11tool is missing: apt-get install gnutls-bin"
    engine=$(signing_pkcs11_engine)
    [[ -f $engine ]] ||
        signing_fail "OpenSSL's PKCS #11 engine is missing: apt-get install libengine-pkcs11-openssl"
    [[ -f $module ]] || signing_fail "no PKCS #11 module $module"
    signing_p11tool "$module" --list-token-urls >/dev/null 2>&1 ||
        signing_fail "$module is not a PKCS #11 module that starts"
}

# A token in MODULE answers to URI (its token, manufacturer, model and
# serial).
signing_check_pkcs11_token() {
    local module=$1 uri=$2
    [[ -n $(signing_p11tool "$module" --list-mechanisms "$uri" 2>/dev/null) ]] ||
        signing_fail "no token in $module answers to $uri" \
            "(p11tool --provider MODULE --list-token-urls lists them)"
}

# The certificate chain URI names on the token in MODULE, as PEM into FILE.
signing_pkcs11_certificate() {
    local module=$1 uri=$2 file=$3
    signing_check_pkcs11_token "$module" "$uri"
    signing_p11tool "$module" --export-chain --outfile "$file" \
        "$(signing_pkcs11_uri "$uri" cert)" >/dev/null 2>&1 ||
        signing_fail "no certificate on the token for $uri"
}

# The private key URI names on the token in MODULE, reached in one login
# with the PIN, and its public half as PEM into FILE. A wrong PIN is not
# tried again: each one counts against the token's limit, and the token
# locks when it is reached.
signing_pkcs11_key() {
    local module=$1 uri=$2 file=$3 pin=$4 log="$signing_private/p11tool.log"
    signing_check_pkcs11_token "$module" "$uri"
    GNUTLS_PIN=$pin signing_p11tool "$module" --login --export-pubkey --outfile "$file" \
        "$(signing_pkcs11_uri "$uri" private)" >"$log" 2>&1 && return
    if grep -qi "locked" "$log"; then
        signing_fail "the token's PIN is locked: unlock it with the token's own tool"
    elif grep -qi "wrong\|incorrect" "$log"; then
        signing_fail "the token refused the PIN (tried once, as each wrong PIN counts" \
            "against the token's limit)"
    fi
    signing_fail "no private key on the token for $uri"
}
