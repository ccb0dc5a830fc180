#!/usr/bin/env python3
"""Roots of Debian made with mmdebstrap from the Debian archive, for the
tests that meet the release where a user meets it, without touching this
machine's own package database:

    debian_roots.py FOLDER

leaves FOLDER/bullseye, Debian 11 (its C library, glibc 2.31, older than
the one the dynamic programs need); FOLDER/bookworm and FOLDER/trixie,
Debian 12 and 13 with apt; and FOLDER/dpkg-ARCH for each architecture the
release has a Debian package for, a dpkg database of that architecture
holding its C and C++ libraries (of Debian 12, or where Debian 12 does not
have the architecture, Debian 13), made without running any of its code
(mmdebstrap's chrootless mode), for dpkg --root. They are made side by
side, once for the run; a test works on a copy of its own (scratch_root).
"""

import os
import shutil
import subprocess
import sys
import tempfile

import platforms

MIRROR = "http://deb.debian.org/debian"
ROOTS = {"bullseye": "minbase", "bookworm": "apt", "trixie": "apt"}
# The libraries a dynamic program's Depends names; debconf, which runs on
# this machine, answers the C library's questions as it is unpacked.
DPKG_ROOT_PACKAGES = "debconf,libc6,libstdc++6"
# The dpkg roots are of Debian 12, this machine's release, but for an
# architecture that came later.
FIRST_RELEASE = {"riscv64": "trixie"}


def host_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()


def debian_architectures():
    """Every Debian architecture the table of platforms makes a package for."""
    return sorted({facts["debian"] or host_architecture()
                   for facts in platforms.TABLE.values()
                   if "deb" in (facts["packages"] or "").split(",")})


def commands(folder):
    made = {name: ["mmdebstrap", "--quiet", "--variant=" + variant, name,
                   os.path.join(folder, name), MIRROR] for name, variant in ROOTS.items()}
    for architecture in debian_architectures():
        made["dpkg-" + architecture] = [
            "mmdebstrap", "--quiet", "--mode=chrootless", "--variant=custom",
            "--include=" + DPKG_ROOT_PACKAGES, "--architectures=" + architecture,
            FIRST_RELEASE.get(architecture, "bookworm"), os.path.join(folder, "dpkg-" + architecture),
            MIRROR]
    return made


def make_roots(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if shutil.which("mmdebstrap") is None:
        sys.exit("mmdebstrap is missing: apt-get install mmdebstrap")
    makers = {name: subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
              for name, command in commands(folder).items()}
    failed = []
    for name, maker in makers.items():
        said = maker.communicate()[0].decode(errors="replace")
        if maker.returncode != 0:
            failed.append("making the %s root failed:\n%s" % (name, said))
    if failed:
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit("\n".join(failed))


def scratch_root(test, folder, name):
    """A copy of the root FOLDER/NAME for test alone, removed after it; the
    test is skipped where the root was not made (not as root)."""
    import unittest
    made = os.path.join(folder, name)
    if not os.path.isdir(made):
        raise unittest.SkipTest("no %s root: debian_roots.py makes it, as root" % name)
    scratch = tempfile.mkdtemp(dir=folder, prefix=name + "-")
    test.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
    copy = os.path.join(scratch, "root")
    subprocess.run(["cp", "-a", made, copy], check=True)
    return copy


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("a Debian root needs root to make: the tests that use one are skipped")
    else:
        make_roots(os.path.abspath(sys.argv[1]))
