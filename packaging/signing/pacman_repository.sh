# The pacman packages signed, and the signed pacman repository, one for each
# Arch architecture, that pacman installs and updates from. Sourced by
# packaging/signing.sh.

# A detached signature beside each pacman package, PACKAGE.sig, by the
# OpenPGP key KEY, as the Arch family signs its packages.
signing_pacman_packages() {
    local key=$1 package
    shift
    for package in "$@"; do
        gpg --batch --yes --local-user "$key" --detach-sign --output "$package.sig" \
            "$package" 2>/dev/null || signing_fail "signing $package with $key failed"
    done
}

# A pacman repository in OUTPUT holding PACKAGES (each with its .sig beside
# it) and, with FROM, every package of the repository FROM as it is: a
# folder for each architecture, ARCH/, with its packages and signatures and
# the database repo-add makes of them, varnolt.db and varnolt.files, each
# signed (.sig) with the first key of KEYS alone (the old one, during a
# change of release key, as the RPM packages are: pacman refuses a file
# signed by a key it does not know, even beside one it does); beside them
# the keys as varnolt-signing-key.asc, for pacman-key. OUTPUT may be a
# repository being served: everything goes in under a new name or by
# rename, each database's signature before it and the databases last.
signing_pacman_repository() {
    local keys=$1 output=$2 from=$3 package name architecture file
    shift 3
    signing_private_folder
    command -v repo-add >/dev/null ||
        signing_fail "repo-add is missing: apt-get install pacman-package-manager"
    mkdir -p "$output"
    if [[ -n $from ]]; then
        compgen -G "$from/*/varnolt.db" >/dev/null ||
            signing_fail "$from is no pacman repository of this program (no ARCH/varnolt.db)"
        for package in "$from"/*/*.pkg.tar.zst; do
            architecture=$(basename "$(dirname "$package")")
            mkdir -p "$output/$architecture"
            cp -p "$package" "$package.sig" "$output/$architecture/"
        done
    fi
    for package in "$@"; do
        name=${package##*/}
        architecture=${name%.pkg.tar.zst}
        architecture=${architecture##*-}
        mkdir -p "$output/$architecture"
        if [[ -e $output/$architecture/$name ]]; then
            cmp -s "$package" "$output/$architecture/$name" ||
                signing_fail "the repository already holds another $name: give the release a new version"
            continue
        fi
        [[ -f $package.sig ]] || signing_fail "no signature $package.sig"
        for file in "$package.sig" "$package"; do
            cp "$file" "$output/$architecture/.${file##*/}.new"
            mv "$output/$architecture/.${file##*/}.new" "$output/$architecture/${file##*/}"
        done
    done
    compgen -G "$output/*/*.pkg.tar.zst" >/dev/null ||
        signing_fail "no package for the repository $output"
    local folder made="$signing_private/pacman"
    for folder in "$output"/*/; do
        folder=${folder%/}
        architecture=${folder##*/}
        rm -rf "$made"
        mkdir -p "$made"
        # The newest version of each package, whatever order the names come in.
        repo-add --quiet --nocolor --prevent-downgrade "$made/varnolt.db.tar.gz" \
            "$folder"/*.pkg.tar.zst \
            >"$signing_private/repo-add.log" 2>&1 ||
            signing_fail "making the pacman repository $architecture failed:" \
                "$(tail -n 1 "$signing_private/repo-add.log")"
        for name in db files; do
            cp --dereference "$made/varnolt.$name.tar.gz" "$made/varnolt.$name.new"
            gpg --batch --yes --local-user "${keys%% *}" --detach-sign \
                --output "$made/varnolt.$name.sig.new" "$made/varnolt.$name.new" 2>/dev/null ||
                signing_fail "signing the pacman repository with ${keys%% *} failed"
            mv "$made/varnolt.$name.sig.new" "$folder/.varnolt.$name.sig.new"
            mv "$made/varnolt.$name.new" "$folder/.varnolt.$name.new"
        done
        for name in files.sig files db.sig db; do
            mv "$folder/.varnolt.$name.new" "$folder/varnolt.$name"
        done
    done
    signing_export_key "$keys" "$output/.varnolt-signing-key.asc.new" --armor
    mv "$output/.varnolt-signing-key.asc.new" "$output/varnolt-signing-key.asc"
}
