#!/usr/bin/env bash
# Signing the release, a job a file in signing/: what the jobs share
# (common.sh), the OpenPGP signatures (openpgp.sh), the Authenticode
# signatures of the Windows program and installer (authenticode.sh), with
# keys on a token through PKCS #11 (pkcs11.sh), the signed apt repository
# (apt_repository.sh), the RPM packages signed with their signed
# repository (rpm_repository.sh), and the pacman packages signed with their
# signed repository (pacman_repository.sh). packaging/release.sh sources it;
# run on its own, it makes an apt, RPM or pacman repository, or adds
# packages to one and signs it again:
#
#   packaging/signing.sh apt-repository --openpgp-key KEYID --output DIR
#                        [--from REPOSITORY] [DEB...]
#   packaging/signing.sh rpm-repository --openpgp-key KEYID --output DIR
#                        [--from REPOSITORY] [--repo-file FILE] [RPM...]
#   packaging/signing.sh pacman-repository --openpgp-key KEYID --output DIR
#                        [--from REPOSITORY] [PACKAGE...]
#
# A pacman PACKAGE given is signed (PACKAGE.sig beside it) unless it has a
# signature there already.
#
# --openpgp-key twice, during a change of release key (the old key first,
# then the new): the repository is signed by both.
#
# Keys stay where the maintainer keeps them: the OpenPGP key in the caller's
# GnuPG keyring or on a card behind gpg-agent, the Authenticode key in its
# file or on its token. A password or PIN is read from a file or standard
# input, never from a command line (which others can read); what must be
# written down on the way lives in a private folder that goes when the
# script ends.

for signing_job in common openpgp authenticode pkcs11 apt_repository rpm_repository \
    pacman_repository; do
    # shellcheck source=/dev/null
    source "$(dirname "${BASH_SOURCE[0]}")/signing/$signing_job.sh"
done
unset signing_job

signing_main() {
    set -euo pipefail
    # The repository is published: readable by all, whatever the caller's
    # umask (the jobs copy what they take in without its mode).
    umask 022
    local command=${1:-} key="" output="" from="" repo_file=""
    [[ $command == apt-repository || $command == rpm-repository ||
        $command == pacman-repository ]] ||
        signing_fail "usage: see the head of $0"
    shift
    while (($# > 0)); do
        case $1 in
        --openpgp-key) key=${key:+$key }$2; shift 2 ;;
        --output) output=$2; shift 2 ;;
        --from) from=$2; shift 2 ;;
        --repo-file) repo_file=$2; shift 2 ;;
        --*) signing_fail "unknown option $1" ;;
        *) break ;;
        esac
    done
    [[ -n $key && -n $output ]] || signing_fail "usage: see the head of $0"
    local one
    for one in $key; do
        signing_check_openpgp "$one"
    done
    if [[ $command == apt-repository ]]; then
        signing_apt_repository "$key" "$output" "$from" "$@"
    elif [[ $command == pacman-repository ]]; then
        for one in "$@"; do
            [[ -f $one.sig ]] || signing_pacman_packages "${key%% *}" "$one"
        done
        signing_pacman_repository "$key" "$output" "$from" "$@"
    else
        signing_rpm_repository "$key" "$output" "$from" "$repo_file" "$@"
    fi
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    signing_main "$@"
fi
