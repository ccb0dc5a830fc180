#!/usr/bin/env bash
# Signing the release, a job a file in signing/: what the jobs share
# (common.sh), the OpenPGP signatures (openpgp.sh), the Authenticode
# signatures of the Windows program and installer (authenticode.sh), with
# keys on a token through PKCS #11 (pkcs11.sh), and the signed apt
# repository (apt_repository.sh). packaging/release.sh sources it; run on
# its own, it makes an apt repository, or adds packages to one and signs it
# again:
#
#   packaging/signing.sh apt-repository --openpgp-key KEYID --output DIR
#                        [--from REPOSITORY] [DEB...]
#
# Keys stay where the maintainer keeps them: the OpenPGP key in the caller's
# GnuPG keyring or on a card behind gpg-agent, the Authenticode key in its
# file or on its token. A password or PIN is read from a file or standard
# input, never from a command line (which others can read); what must be
# written down on the way lives in a private folder that goes when the
# script ends.

for signing_job in common openpgp authenticode pkcs11 apt_repository; do
    # shellcheck source=/dev/null
    source "$(dirname "${BASH_SOURCE[0]}")/signing/$signing_job.sh"
done
unset signing_job

signing_main() {
    set -euo pipefail
    local key="" output="" from=""
    [[ ${1:-} == apt-repository ]] || signing_fail "usage: see the head of $0"
    shift
    while (($# > 0)); do
        case $1 in
        --openpgp-key) key=$2; shift 2 ;;
        --output) output=$2; shift 2 ;;
        --from) from=$2; shift 2 ;;
        --*) signing_fail "unknown option $1" ;;
        *) break ;;
        esac
    done
    [[ -n $key && -n $output ]] || signing_fail "usage: see the head of $0"
    signing_check_openpgp "$key"
    signing_apt_repository "$key" "$output" "$from" "$@"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    signing_main "$@"
fi
