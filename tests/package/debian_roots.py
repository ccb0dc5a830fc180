#!/usr/bin/env python3
"""Roots of Debian releases other than this machine's, made with mmdebstrap
from the Debian archive, for the tests that run the release where a user
of those releases meets it:

    debian_roots.py FOLDER

leaves FOLDER/bullseye, Debian 11 (its C library, glibc 2.31, older than
the one the dynamic programs need), and FOLDER/trixie, Debian 13 with apt.
Each takes some 130 MB; they are made side by side, once for the run.
"""

import os
import shutil
import subprocess
import sys

MIRROR = "http://deb.debian.org/debian"
ROOTS = {"bullseye": "minbase", "trixie": "apt"}


def make_roots(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if shutil.which("mmdebstrap") is None:
        sys.exit("mmdebstrap is missing: apt-get install mmdebstrap")
    makers = {name: subprocess.Popen(
        ["mmdebstrap", "--quiet", "--variant=" + variant, name,
         os.path.join(folder, name), MIRROR],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT) for name, variant in ROOTS.items()}
    failed = []
    for name, maker in makers.items():
        said = maker.communicate()[0].decode(errors="replace")
        if maker.returncode != 0:
            failed.append("making the %s root failed:\n%s" % (name, said))
    if failed:
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit("\n".join(failed))


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("a Debian root needs root to make: the tests that use one are skipped")
    else:
        make_roots(os.path.abspath(sys.argv[1]))
