# The signed apt repository. Sourced by packaging/signing.sh.

# The index files (Packages, Packages.gz, ...) the Release file RELEASE
# names, one "SHA256 PATH" a line, PATH under the suite's folder.
signing_apt_indexes() {
    [[ -f $1 ]] || return 0
    sed -n '/^SHA256:$/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) \+[0-9]\+ \(.*\)$/\1 \2/p' "$1"
}

# An apt repository in OUTPUT holding DEBS and, with FROM, every package of
# the repository FROM: pool/, and dists/stable/ with Packages for every
# architecture there is a package for, Release, InRelease and Release.gpg
# signed with KEY (each key of KEYS, during a change of release key);
# beside them the key as a keyring file for signed-by.
# Its indexes are published by hash too (Acquire-By-Hash, by-hash/SHA256/,
# SHA-256 the one digest the Release gives, which apt then asks by),
# with those the earlier Release (FROM's, or OUTPUT's own) named kept
# beside them, so that a client that read that Release just before this
# one replaced it still finds every index it names. OUTPUT may be a
# repository being served: everything goes in under a new name or by
# rename, and the Release files last.
signing_apt_repository() {
    local key=$1 output=$2 from=$3
    shift 3
    local pool="pool/main/v/varnolt" deb name
    signing_private_folder
    mkdir -p "$output/$pool"
    if [[ -n $from ]]; then
        [[ -d $from/$pool ]] || signing_fail "$from is no apt repository of this program (no $pool)"
        cp -p --no-preserve=mode "$from/$pool"/*.deb "$output/$pool/"
    fi
    for deb in "$@"; do
        name=${deb##*/}
        if [[ -e $output/$pool/$name ]] && ! cmp -s "$deb" "$output/$pool/$name"; then
            signing_fail "the repository already holds another $name: give the release a new version"
        fi
        cp --no-preserve=mode "$deb" "$output/$pool/.$name.new"
        mv "$output/$pool/.$name.new" "$output/$pool/$name"
    done
    local architectures
    architectures=$(cd "$output/$pool" && ls -- *.deb 2>/dev/null |
        sed 's/.*_\([^_]*\)\.deb$/\1/' | sort -u)
    [[ -n $architectures ]] || signing_fail "no package for the repository $output"

    # The indexes, made apart, then put in by hash beside the earlier ones.
    local suite="$output/dists/stable" made="$signing_private/apt/stable" architecture
    local earlier="$suite/Release"
    [[ -z $from ]] || earlier="$from/dists/stable/Release"
    rm -rf "$made"
    for architecture in $architectures; do
        mkdir -p "$made/main/binary-$architecture"
        (cd "$output" && apt-ftparchive --arch "$architecture" packages pool) \
            >"$made/main/binary-$architecture/Packages"
        gzip -9 -n -k "$made/main/binary-$architecture/Packages"
    done
    apt-ftparchive \
        -o APT::FTPArchive::Release::Origin=VARNOLT -o APT::FTPArchive::Release::Label=VARNOLT \
        -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
        -o APT::FTPArchive::Release::Architectures="$(echo $architectures)" \
        -o APT::FTPArchive::Release::Components=main \
        -o APT::FTPArchive::Release::Description="VARNOLT, a sentence into Morse code" \
        -o APT::FTPArchive::Release::Acquire-By-Hash=yes \
        -o APT::FTPArchive::Release::MD5=false -o APT::FTPArchive::Release::SHA1=false \
        -o APT::FTPArchive::Release::SHA512=false \
        release "$made" >"$signing_private/apt/Release"
    mv "$signing_private/apt/Release" "$made/Release"
    signing_users "$key"
    gpg --batch --yes "${signing_users[@]}" --clearsign --output "$made/InRelease" \
        "$made/Release" 2>/dev/null &&
        gpg --batch --yes "${signing_users[@]}" --armor --detach-sign --output "$made/Release.gpg" \
            "$made/Release" 2>/dev/null ||
        signing_fail "signing the apt repository with $key failed"
    local kept="$signing_private/apt/kept" hash path folder
    { signing_apt_indexes "$earlier"; signing_apt_indexes "$made/Release"; } >"$kept"
    while read -r hash path; do
        folder="$suite/$(dirname "$path")/by-hash/SHA256"
        [[ ! -e $folder/$hash ]] || continue
        mkdir -p "$folder"
        if [[ -f $made/$path ]] && [[ $(sha256sum <"$made/$path") == "$hash "* ]]; then
            cp "$made/$path" "$folder/.$hash.new"
        elif [[ -f ${earlier%/Release}/$path ]]; then
            cp --no-preserve=mode "${earlier%/Release}/$path" "$folder/.$hash.new"
        else
            continue # the earlier Release named a file it did not hold
        fi
        mv "$folder/.$hash.new" "$folder/$hash"
    done <"$kept"
    (cd "$made" && find main -type f) | while read -r path; do
        mkdir -p "$suite/$(dirname "$path")"
        cp "$made/$path" "$suite/$path.new"
        mv "$suite/$path.new" "$suite/$path"
    done
    for name in Release.gpg Release InRelease; do
        cp "$made/$name" "$suite/.$name.new"
        mv "$suite/.$name.new" "$suite/$name"
    done
    # Indexes neither Release names go, now that no client is sent to them.
    find "$suite" -path '*/by-hash/SHA256/*' -type f | while read -r path; do
        grep -q "^${path##*/} " "$kept" || rm -f "$path"
    done
    signing_export_key "$key" "$output/varnolt-archive-keyring.gpg.new"
    mv "$output/varnolt-archive-keyring.gpg.new" "$output/varnolt-archive-keyring.gpg"
}
