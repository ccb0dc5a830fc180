# Reads cmake/platforms.txt, the table of platforms, for the shell scripts:
#   platforms COLUMN...
# prints the named columns of every platform, one platform a line.
platforms() {
    awk -v wanted="$*" '
        /^#/ || NF == 0 { next }
        !header { for (i = 1; i <= NF; i++) column[$i] = i; header = 1; next }
        {
            n = split(wanted, names, " "); line = ""
            for (i = 1; i <= n; i++) {
                if (!(names[i] in column)) { print "no column " names[i] > "/dev/stderr"; exit 1 }
                line = line (i > 1 ? " " : "") $column[names[i]]
            }
            print line
        }' "$(dirname "${BASH_SOURCE[0]}")/platforms.txt"
}
