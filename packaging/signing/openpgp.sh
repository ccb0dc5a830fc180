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

# The gpg options that sign with each key of KEYS (one, or during a change
# of release key the old and the new, apart by a space), into the array
# signing_users: each signature made is then one by each.
signing_users() {
    local key keys
    read -ra keys <<<"$1"
    signing_users=()
    for key in "${keys[@]}"; do
        signing_users+=(--local-user "$key")
    done
}

# The OpenPGP public keys KEYS, for users, as FILE (armored with --armor).
signing_export_key() {
    local keys file=$2
    read -ra keys <<<"$1"
    shift 2
    gpg --batch "$@" --export --export-options export-minimal -- "${keys[@]}" >"$file"
}

# SHA256SUMS.asc beside STAGE's SHA256SUMS, signed by each of KEYS.
signing_checksums() {
    local stage=$1 key=$2
    signing_users "$key"
    gpg --batch --yes "${signing_users[@]}" --armor --detach-sign \
        --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" 2>/dev/null ||
        signing_fail "signing SHA256SUMS with $key failed"
}

