#!/usr/bin/env bash
# Builds the release a second time and checks that every artifact is the
# same, byte for byte, as the first build's in dist/ and the release build
# folders (the packages, and each program as built):
#
#   reproducible.sh BUILD
#
# (BUILD: a configured build of the same commit, whose manifest names the
# version.)
# The second build runs in another folder, on another file system where
# there is one (the memory's, which lists a folder in another order), three
# days later by the clock (faketime), in another time zone and locale, under
# another umask. In a git checkout, a clone of the commit makes the source
# archive again, and the rest is built from that archive with no git and no
# network; outside one, from a copy of this tree. What that release
# publishes must be readable by all all the same. With SIGNED_RELEASE, the
# published signatures of that signed release are attached to the second
# build too, which must give the signed files, the headers of its signed
# RPM packages (which signing changes nothing of) must be the second
# build's, and its pacman packages' signatures must verify the second
# build's. On any difference it prints
# diffoscope's report.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD}")
cd "$(dirname "$0")/../.."
first=$PWD

if [[ ! -f dist/SHA256SUMS ]]; then
    echo "no release in dist/: make it first with packaging/release.sh" >&2
    exit 1
fi

elsewhere_base=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]]; then
    elsewhere_base=/dev/shm
fi
scratch=$(mktemp -d "$elsewhere_base/varnolt-rebuild.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# git, where the build must not use it, is a stand-in that records the call.
mkdir "$scratch/no-git"
cat >"$scratch/no-git/git" <<STANDIN
#!/bin/sh
echo "git \$*" >>"$scratch/git-calls"
exit 1
STANDIN
chmod +x "$scratch/no-git/git"

# Line Islands Time is UTC+14; the first build ran in whatever zone this is.
# SOURCE_DATE_EPOCH, where the first build had it, is the same input here.
elsewhere=(env TZ=LINT-14 LC_ALL=C.UTF-8 LANG=C.UTF-8 faketime -f +3d)
# A command under the umask of a maintainer who keeps every file private.
private=(bash -c 'umask 0077 && exec "$@"' private)
if [[ $(id -u) -eq 0 ]]; then
    offline=(unshare --net)
else
    offline=(unshare --net --map-root-user)
fi

# shellcheck source=packaging/manifest.sh
source packaging/manifest.sh
version=$(manifest "$build" version)
tree="$scratch/another/folder/varnolt-$version"
archive=""
[[ ! -f build-source/manifest.txt ]] || archive=$(manifest build-source source)
mkdir -p "$scratch/artifacts" "$tree"
if [[ -n $archive && -f "dist/$archive" ]]; then
    echo "== the source archive, again from a clone of the commit"
    git clone --quiet --no-local "$first" "$scratch/clone"
    (cd "$scratch/clone" && "${elsewhere[@]}" bash -c 'umask 0077 &&
        cmake --workflow --preset source') >"$scratch/source.log" 2>&1 ||
        { cat "$scratch/source.log"; exit 1; }
    cp "$scratch/clone/build-source/$archive" \
        "$scratch/clone/build-source/$(manifest build-source pkgbuild)" "$scratch/artifacts/"
    tar -xzf "$scratch/artifacts/$archive" -C "$tree" --strip-components=1
else
    echo "== not a git checkout: the second build is from a copy of this tree"
    tar -c --exclude=./dist --exclude='./build*' . | tar -x -C "$tree"
fi

echo "== the release, again, in $tree"
(cd "$tree" && PATH="$scratch/no-git:$PATH" "${offline[@]}" "${elsewhere[@]}" \
    "${private[@]}" packaging/release.sh --no-tests) >"$scratch/release.log" 2>&1 ||
    { cat "$scratch/release.log"; exit 1; }
if [[ -f "$scratch/git-calls" ]]; then
    echo "the build from the source archive called git:" >&2
    cat "$scratch/git-calls" >&2
    exit 1
fi
find "$tree/dist" -maxdepth 1 -type f -exec cp {} "$scratch/artifacts/" \;
rm "$scratch/artifacts/SHA256SUMS"

# The packages, checked as a user checks a download; then each of them, and
# the programs as built, with the report of whatever differs.
status=0
# Each file and folder under FOLDER that not everyone can read (a folder:
# list and enter), which a web server publishing it would not serve.
unreadable() {
    find "$1" \( -type d ! -perm -0555 \) -o \( ! -type d ! -perm -0444 \) -printf '%m %p\n'
}
if [[ -n $(unreadable "$tree/dist") ]]; then
    echo "not readable by all, made under umask 077:" >&2
    unreadable "$tree/dist" >&2
    status=1
fi
# Says whether the first build's FIRST and the second's AGAIN are the same,
# with diffoscope's report where they are not.
compare() {
    local name=$1 first=$2 again=$3
    if cmp -s "$first" "$again"; then
        echo "same: $name"
    else
        echo "DIFFERS: $name"
        diffoscope --text - "$first" "$again" || true
        status=1
    fi
}
(cd "$scratch/artifacts" && sha256sum --check --strict "$first/dist/SHA256SUMS") || status=1
packages=$(awk '{ print "dist/" $2 }' dist/SHA256SUMS)
# Each platform's program, as its release build made it and its manifest
# names it.
# shellcheck source=cmake/platforms.sh
source cmake/platforms.sh
programs="" windows_packages=""
while read -r platform packages; do
    [[ $packages != - ]] || continue
    folder=$(python3 cmake/platforms.py --release-folder "$platform")
    programs+=" $folder/$(manifest "$folder" program)"
    for kind in zip msi; do
        windows_packages+=" $(manifest "$folder" "$kind")"
    done
done < <(platforms platform packages)
for artifact in $packages $programs; do
    case $artifact in
    dist/*) compare "$artifact" "$artifact" "$scratch/artifacts/${artifact#dist/}" ;;
    *) compare "$artifact" "$artifact" "$tree/$artifact" ;;
    esac
done
# The manifests for winget and Scoop, of the packages' hashes.
# Compares each of them under FIRST with the same file under AGAIN.
compare_manifests() {
    local first=$1 again=$2 label=$3 name
    for name in $(cd "$first" && find winget scoop -type f 2>/dev/null | LC_ALL=C sort); do
        compare "$label$name" "$first/$name" "$again/$name"
    done
}
compare_manifests dist "$tree/dist" "dist/"
# With a signed release of the first build (SIGNED_RELEASE, as
# signed_release.py leaves it), its published signatures attached to the
# second build must give its signed program, zip and installer, with no key.
if [[ -n ${SIGNED_RELEASE:-} ]]; then
    echo "== the signed release's signatures, attached to the second build"
    (cd "$tree" && PATH="$scratch/no-git:$PATH" "${offline[@]}" "${elsewhere[@]}" \
        "${private[@]}" packaging/release.sh --no-build --dist "$scratch/attached" \
        --attach-signatures "$SIGNED_RELEASE/dist" \
        --authenticode-ca "$SIGNED_RELEASE/keys/ca.crt") >"$scratch/attach.log" 2>&1 ||
        { cat "$scratch/attach.log"; exit 1; }
    for name in $windows_packages; do
        [[ -f $scratch/attached/$name ]] || { echo "MISSING: attached $name"; status=1; }
    done
    if [[ -n $(unreadable "$scratch/attached") ]]; then
        echo "not readable by all, gathered under umask 077:" >&2
        unreadable "$scratch/attached" >&2
        status=1
    fi
    # A signature carries its own time: what a signed RPM shares with the
    # rebuild's is what was signed, its header.
    header() { rpm -qp --nosignature --qf '%{SHA256HEADER}' "$1"; }
    compare_manifests "$SIGNED_RELEASE/dist" "$scratch/attached" "signed "
    for attached in "$scratch"/attached/*; do
        name=${attached##*/}
        if [[ -d $attached ]]; then
            continue
        elif [[ $name == *.rpm ]]; then
            if [[ $(header "$SIGNED_RELEASE/dist/$name") == $(header "$attached") ]]; then
                echo "same header: signed $name"
            else
                echo "DIFFERS: the header of signed $name"
                status=1
            fi
        elif [[ $name != SHA256SUMS ]]; then
            compare "signed $name" "$SIGNED_RELEASE/dist/$name" "$attached"
        fi
    done
    # A pacman package's signature is a file of its own: the published one
    # verifies the second build's package.
    for signature in "$SIGNED_RELEASE"/dist/*.pkg.tar.zst.sig; do
        [[ -e $signature ]] || continue
        name=${signature##*/}
        name=${name%.sig}
        if sqv --keyring "$SIGNED_RELEASE/dist/varnolt-signing-key.asc" "$signature" \
            "$scratch/artifacts/$name" >/dev/null 2>&1; then
            echo "signature verifies: $name"
        else
            echo "DIFFERS: the signed release's $name.sig does not verify the second build's"
            status=1
        fi
    done
fi
if [[ $status -ne 0 && -n $archive && -f "dist/$archive" ]] && ! cmp -s "dist/$archive" "$scratch/artifacts/$archive"; then
    echo "(the source archives differ: dist/ may hold the release of another commit;" \
        "make it again with packaging/release.sh)"
fi
exit $status
