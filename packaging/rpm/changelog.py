#!/usr/bin/env python3
"""The release notes (CHANGELOG, in Debian's form) as an RPM %changelog:
each release newest first, its date, maker and version-release, then its
items, one "- " line each, continued lines indented.

    changelog.py CHANGELOG RELEASE
"""

import email.utils
import re
import sys


def rpm_changelog(text, release):
    entries = []
    for block in re.finditer(
            r"^\S+ \((?P<version>[^)]+)\)[^\n]*\n(?P<body>.*?)\n -- (?P<maker>.+?)  "
            r"(?P<date>[^\n]+)$", text, re.MULTILINE | re.DOTALL):
        when = email.utils.parsedate_to_datetime(block.group("date"))
        lines = ["* %s %s - %s-%s" % (when.strftime("%a %b %d %Y"), block.group("maker"),
                                      block.group("version"), release)]
        for line in block.group("body").strip("\n").splitlines():
            if line.startswith("  * "):
                lines.append("- " + line[4:])
            elif line.strip():
                lines.append("  " + line.strip())
        entries.append("\n".join(lines))
    if not entries:
        sys.exit("no release notes in the changelog")
    # A % would start one of rpm's macros.
    return ("\n\n".join(entries) + "\n").replace("%", "%%")


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        sys.stdout.write(rpm_changelog(f.read(), sys.argv[2]))
