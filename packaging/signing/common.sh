# What every signing job shares: how it fails, and where a secret may be
# written down on the way. Sourced by packaging/signing.sh.

# The name errors are said in: the script that was started.
signing_name=${0##*/}

signing_fail() {
    echo "$signing_name: $*" >&2
    exit 1
}

# A folder only the caller can read, removed on exit.
signing_private_folder() {
    if [[ -z ${signing_private:-} ]]; then
        signing_private=$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/varnolt-signing.XXXXXX")
        trap 'rm -rf "$signing_private"' EXIT
    fi
}

# The secret WHAT (a PIN, a password) from FILE, or from standard input
# for -, asked for without echo where that is a terminal, into the
# variable VAR: its first line, without the newline. It is kept in the
# shell's memory alone, and handed on through a pipe or a child's
# environment, never a command line or a file. An empty one is none:
# trying it could cost one of a token's few tries.
signing_read_secret() {
    local what=$1 file=$2 var=$3 line="" from
    if [[ $file == - ]]; then
        from="on standard input"
        if [[ -t 0 ]]; then
            IFS= read -rs -p "$what: " line || true
            echo >&2
        else
            IFS= read -r line || true
        fi
    else
        from="in $file"
        [[ -r $file ]] || signing_fail "cannot read the $what file $file"
        IFS= read -r line <"$file" || true
    fi
    [[ -n $line ]] || signing_fail "no $what $from"
    printf -v "$var" '%s' "$line"
}
