# shellcheck shell=bash
# Reads what a build made, as its manifest.txt says (cmake/packaging.cmake
# writes it): manifest FOLDER KEY prints each value of KEY, one a line.
manifest() {
    if [[ ! -f $1/manifest.txt ]]; then
        echo "no $1/manifest.txt: make the release without --no-build" >&2
        return 1
    fi
    awk -v key="$2" '$1 == key { sub(/^[^ ]+ /, ""); print }' "$1/manifest.txt"
}
