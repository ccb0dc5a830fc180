# The signed apt repository. Sourced by packaging/signing.sh.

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
