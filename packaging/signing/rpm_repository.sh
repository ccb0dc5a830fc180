# The RPM packages signed, and the signed RPM repository that dnf and
# zypper install and update from. Sourced by packaging/signing.sh.

# The OpenPGP key KEY signs RPM packages that every rpm verifies: rpm on
# RHEL 8 and older reads RSA and DSA signatures only (public-key algorithm
# 1 or 17 of RFC 4880), not an EdDSA key's, which newer ones read too.
signing_check_rpm_key() {
    local key=$1 algorithm
    algorithm=$(gpg --batch --local-user "$key" --detach-sign </dev/null 2>/dev/null |
        gpg --batch --list-packets 2>/dev/null |
        sed -n 's/^:signature packet: algo \([0-9]*\),.*/\1/p')
    [[ $algorithm == 1 || $algorithm == 17 ]] ||
        signing_fail "the OpenPGP key $key cannot sign RPM packages for RHEL 8 and older," \
            "whose rpm reads RSA and DSA signatures only: make the release key RSA" \
            "(see RELEASING.md)"
}

# Signs each RPM file with the OpenPGP key KEY, in place, through gpg
# (Debian's rpm macros name gpg2), and so through gpg-agent for a key on a
# card. A file signed with the key already is left as it is.
signing_rpms() {
    local key=$1 log
    shift
    signing_check_rpm_key "$key"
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

# Each of RPMS (a release's, in its stage) that the published RPM
# repository FROM holds already, as the same package, replaced by FROM's
# file: a package is then the same file, with the one signature it was
# published with (the old key's, during a change of release key), in the
# release and in its repository. Sets signing_rpms_left to the others,
# which are to be signed.
signing_rpms_published() {
    local from=$1 rpm published
    shift
    signing_rpms_left=()
    for rpm in "$@"; do
        published="$from/packages/${rpm##*/}"
        if [[ -n $from && -f $published ]] &&
            [[ $(signing_rpm_content "$rpm") == $(signing_rpm_content "$published") ]]; then
            cp --no-preserve=mode "$published" "$rpm"
        else
            signing_rpms_left+=("$rpm")
        fi
    done
}

# The metadata files (repodata/NAME) the repomd.xml FILE names, one a line.
signing_rpm_metadata() {
    [[ -f $1 ]] || return 0
    sed -n 's|.*<location href="repodata/\([^"]*\)".*|\1|p' "$1"
}

# An RPM repository in OUTPUT holding RPMS and, with FROM, every package of
# the repository FROM as it is: packages/, repodata/ made by createrepo_c,
# repomd.xml.asc signed with KEY (each key of KEYS, during a change of
# release key, whose first signs the packages added), the key as
# RPM-GPG-KEY-varnolt, and
# REPO_FILE, the entry users put in /etc/yum.repos.d or give to zypper (or
# else the one OUTPUT holds already).
# A package that FROM holds already is taken as the same when its content
# is, and refused when it is another.
# The metadata files the earlier repomd.xml (FROM's, or OUTPUT's own) named
# are kept beside the new ones (each is named by its digest), so that a
# client that read it just before it was replaced still finds them. OUTPUT
# may be a repository being served: everything goes in under a new name
# or by rename, and repomd.xml last.
signing_rpm_repository() {
    local key=$1 output=$2 from=$3 repo_file=$4 rpm name
    shift 4
    signing_private_folder
    mkdir -p "$output/packages"
    if [[ -n $from ]]; then
        [[ -d $from/repodata && -d $from/packages ]] ||
            signing_fail "$from is no RPM repository of this program (no repodata/ and packages/)"
        cp -p --no-preserve=mode "$from/packages"/*.rpm "$output/packages/"
    fi
    local added=()
    for rpm in "$@"; do
        name=${rpm##*/}
        if [[ -e $output/packages/$name ]]; then
            [[ $(signing_rpm_content "$rpm") == $(signing_rpm_content "$output/packages/$name") ]] ||
                signing_fail "the repository already holds another $name: give the release a new version"
            continue
        fi
        cp --no-preserve=mode "$rpm" "$signing_private/$name"
        added+=("$signing_private/$name")
    done
    ((${#added[@]} == 0)) || signing_rpms "${key%% *}" "${added[@]}"
    for rpm in "${added[@]}"; do
        name=${rpm##*/}
        mv "$rpm" "$output/packages/.$name.new"
        mv "$output/packages/.$name.new" "$output/packages/$name"
    done
    compgen -G "$output/packages/*.rpm" >/dev/null || signing_fail "no package for the repository $output"
    command -v createrepo_c >/dev/null || signing_fail "createrepo_c is missing: apt-get install createrepo-c"
    local made="$signing_private/rpm" earlier="$output/repodata/repomd.xml"
    [[ -z $from ]] || earlier="$from/repodata/repomd.xml"
    rm -rf "$made"
    mkdir -p "$made" "$output/repodata"
    createrepo_c --quiet --outputdir "$made" --excludes '.*' "$output" \
        >"$signing_private/createrepo.log" 2>&1 ||
        signing_fail "making the RPM repository failed: $(tail -n 1 "$signing_private/createrepo.log")"
    # zypper checks one signature of several, the one made last: the first
    # key's (the old one's, during a change of release key), which every
    # user of zypper has.
    local keys
    read -ra keys <<<"$key"
    signing_users "$(printf '%s\n' "${keys[@]}" | tac | tr '\n' ' ')"
    gpg --batch --yes "${signing_users[@]}" --armor --detach-sign \
        --output "$made/repodata/repomd.xml.asc" "$made/repodata/repomd.xml" 2>/dev/null ||
        signing_fail "signing the RPM repository with $key failed"
    local kept="$signing_private/rpm-kept"
    { signing_rpm_metadata "$earlier"; signing_rpm_metadata "$made/repodata/repomd.xml"; } >"$kept"
    while read -r name; do
        [[ ! -e $output/repodata/$name ]] || continue
        if [[ -f $made/repodata/$name ]]; then
            cp "$made/repodata/$name" "$output/repodata/.$name.new"
        elif [[ -f ${earlier%/repomd.xml}/$name ]]; then
            cp --no-preserve=mode "${earlier%/repomd.xml}/$name" "$output/repodata/.$name.new"
        else
            continue # the earlier repomd.xml named a file it did not hold
        fi
        mv "$output/repodata/.$name.new" "$output/repodata/$name"
    done <"$kept"
    signing_export_key "$key" "$output/.RPM-GPG-KEY-varnolt.new" --armor
    mv "$output/.RPM-GPG-KEY-varnolt.new" "$output/RPM-GPG-KEY-varnolt"
    if [[ -n $repo_file ]]; then
        cp --no-preserve=mode "$repo_file" "$output/.varnolt.repo.new"
        mv "$output/.varnolt.repo.new" "$output/varnolt.repo"
    fi
    for name in repomd.xml.asc repomd.xml; do
        cp "$made/repodata/$name" "$output/repodata/.$name.new"
        mv "$output/repodata/.$name.new" "$output/repodata/$name"
    done
    # Metadata neither repomd.xml names goes, now that no client is sent to it.
    for name in "$output"/repodata/*; do
        name=${name##*/}
        [[ $name == repomd.xml* ]] || grep -qxF "$name" "$kept" || rm -f "$output/repodata/$name"
    done
    [[ -f $output/varnolt.repo ]] || signing_fail "no varnolt.repo for the repository $output"
}
