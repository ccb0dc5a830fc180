# The OpenPGP signatures: the release key checked, its public half
# exported for users, and SHA256SUMS signed. The key stays where the
# maintainer keeps it, in the caller's GnuPG keyring or on a smart card
# behind gpg-agent: nothing here exports a secret key or gives a
# passphrase, which gpg-agent asks for itself. Sourced by
# packaging/signing.sh.

# The OpenPGP key KEYID: a secret key in the keyring that can sign now.
signing_check_openpgp() {
    local key=$1
    gpg --batch --list-secret-keys --with-colons -- "$key" >/dev/null 2>&1 ||
        signing_fail "no secret OpenPGP key $key in the keyring (${GNUPGHOME:-$HOME/.gnupg})"
    gpg --batch --local-user "$key" --detach-sign </dev/null >/dev/null 2>&1 ||
        signing_fail "the OpenPGP key $key cannot sign: expired, revoked, or its passphrase not given"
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

