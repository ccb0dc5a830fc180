# The RPM packages signed, and the signed RPM repository that dnf and
# zypper install and update from. Sourced by packaging/signing.sh.

# Signs each RPM file with the OpenPGP key KEY, in place, through gpg
# (Debian's rpm macros name gpg2), and so through gpg-agent for a key on a
# card. A file signed with the key already is left as it is.
signing_rpms() {
    local key=$1 log
    shift
    signing_private_folder
    log="$signing_private/rpmsign.log"
    rpmsign --addsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" "$@" \
        </dev/null >"$log" 2>&1 ||
        signing_fail "signing the RPM packages with $key failed: $(tail -n 1 "$log")"
}

# What an RPM is, whatever signs it: the digest of its header, which holds
# the digest of its files.
signing_rpm_content() {
    rpm -qp --nosignature --qf '%{SHA256HEADER}' "$1" 2>/dev/null
}

# An RPM repository in OUTPUT holding RPMS and, with FROM, every package of
# the repository FROM as it is: packages/, repodata/ made by createrepo_c,
# repomd.xml.asc signed with KEY, the key as RPM-GPG-KEY-varnolt, and
# REPO_FILE, the entry users put in /etc/yum.repos.d or give to zypper (or
# else the one OUTPUT holds already).
# A package that FROM holds already is taken as the same when its content
# is, and refused when it is another.
signing_rpm_repository() {
    local key=$1 output=$2 from=$3 repo_file=$4 rpm name
    shift 4
    signing_private_folder
    mkdir -p "$output/packages"
    if [[ -n $from ]]; then
        [[ -d $from/repodata && -d $from/packages ]] ||
            signing_fail "$from is no RPM repository of this program (no repodata/ and packages/)"
        cp -p "$from/packages"/*.rpm "$output/packages/"
    fi
    local added=()
    for rpm in "$@"; do
        name=${rpm##*/}
        if [[ -e $output/packages/$name ]]; then
            [[ $(signing_rpm_content "$rpm") == $(signing_rpm_content "$output/packages/$name") ]] ||
                signing_fail "the repository already holds another $name: give the release a new version"
            continue
        fi
        cp "$rpm" "$output/packages/"
        added+=("$output/packages/$name")
    done
    ((${#added[@]} == 0)) || signing_rpms "$key" "${added[@]}"
    compgen -G "$output/packages/*.rpm" >/dev/null || signing_fail "no package for the repository $output"
    command -v createrepo_c >/dev/null || signing_fail "createrepo_c is missing: apt-get install createrepo-c"
    rm -rf "$output/repodata"
    createrepo_c --quiet "$output" >"$signing_private/createrepo.log" 2>&1 ||
        signing_fail "making the RPM repository failed: $(tail -n 1 "$signing_private/createrepo.log")"
    gpg --batch --yes --local-user "$key" --armor --detach-sign \
        --output "$output/repodata/repomd.xml.asc" "$output/repodata/repomd.xml" 2>/dev/null ||
        signing_fail "signing the RPM repository with $key failed"
    signing_export_key "$key" "$output/RPM-GPG-KEY-varnolt" --armor
    if [[ -n $repo_file ]]; then
        cp "$repo_file" "$output/varnolt.repo"
    fi
    [[ -f $output/varnolt.repo ]] || signing_fail "no varnolt.repo for the repository $output"
}
