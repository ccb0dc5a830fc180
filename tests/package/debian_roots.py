#!/usr/bin/env python3
"""Roots of Debian, for the tests that meet the release where a user meets
it, without touching this machine's own package database:

    debian_roots.py FOLDER

leaves FOLDER/bullseye, Debian 11 (its C library, glibc 2.31, older than
the one the dynamic programs need); FOLDER/bookworm and FOLDER/trixie,
Debian 12 and 13 with apt, made with mmdebstrap from the Debian archive;
and FOLDER/dpkg-ARCH for each architecture the release has a Debian
package for, a dpkg database of that architecture for dpkg --root. Where
the archive has the architecture (in Debian 12, or where Debian 12 does not
have it, Debian 13) that root holds its C and C++ libraries, made without
running any of its code (mmdebstrap's chrootless mode); where no release of
the archive has it, the root's dpkg database is empty, which serves a
package that depends on nothing (every static program's). They are made
side by side, once for the run; a test works on a copy of its own
(scratch_root). A root that cannot be made leaves FOLDER/NAME.failed,
saying why, and fails the tests that need it, and no other.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

import platforms

MIRROR = "http://deb.debian.org/debian"
ROOTS = {"bullseye": "minbase", "bookworm": "apt", "trixie": "apt"}
# The libraries a dynamic program's Depends names; debconf, which runs on
# this machine, answers the C library's questions as it is unpacked.
DPKG_ROOT_PACKAGES = "debconf,libc6,libstdc++6"
# The releases a dpkg root is taken from, the first that has its
# architecture: Debian 12, this machine's release, then 13.
DPKG_ROOT_RELEASES = ["bookworm", "trixie"]


def host_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()


def debian_platforms():
    """Every Debian architecture the table of platforms makes a package
    for, with the facts of the platforms that make it."""
    found = {}
    for facts in platforms.TABLE.values():
        if "deb" in (facts["packages"] or "").split(","):
            found.setdefault(facts["debian"] or host_architecture(), []).append(facts)
    return found


def archive_architectures(release):
    """The architectures the archive's release has, as its Release file
    names them."""
    with urllib.request.urlopen("%s/dists/%s/Release" % (MIRROR, release), timeout=120) as f:
        for line in f.read().decode().splitlines():
            if line.startswith("Architectures:"):
                return line.split()[1:]
    raise ValueError("the %s Release names no architectures" % release)


def empty_dpkg_root(path, architecture):
    """A dpkg database of architecture with nothing installed."""
    admin = os.path.join(path, "var", "lib", "dpkg")
    for folder in ["info", "updates", "triggers", "alternatives"]:
        os.makedirs(os.path.join(admin, folder))
    for name in ["status", "available"]:
        open(os.path.join(admin, name), "w").close()
    subprocess.run(["dpkg", "--root=" + path, "--add-architecture", architecture], check=True)


def plans(folder):
    """How each root is made, by name: ("mmdebstrap", its command),
    ("empty", its architecture) or ("failed", why it cannot be)."""
    made = {name: ("mmdebstrap", ["mmdebstrap", "--quiet", "--variant=" + variant, name,
                   os.path.join(folder, name), MIRROR]) for name, variant in ROOTS.items()}
    releases = {}
    for release in DPKG_ROOT_RELEASES:
        try:
            releases[release] = archive_architectures(release)
        except (OSError, ValueError) as error:
            releases[release] = "cannot read %s's architectures from %s: %s" % (
                release, MIRROR, error)
    for architecture, platforms in debian_platforms().items():
        name = "dpkg-" + architecture
        unknown = [said for said in releases.values() if isinstance(said, str)]
        having = [release for release, architectures in releases.items()
                  if not isinstance(architectures, str) and architecture in architectures]
        if having:
            made[name] = ("mmdebstrap", [
                "mmdebstrap", "--quiet", "--mode=chrootless", "--variant=custom",
                "--include=" + DPKG_ROOT_PACKAGES, "--architectures=" + architecture,
                having[0], os.path.join(folder, name), MIRROR])
        elif unknown:
            made[name] = ("failed", "\n".join(unknown))
        elif any(facts["link"] != "static" for facts in platforms):
            made[name] = ("failed", "no release of %s has %s, whose package depends on its "
                          "C library" % (MIRROR, architecture))
        else:
            made[name] = ("empty", architecture)
    return made


def make_roots(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if shutil.which("mmdebstrap") is None:
        sys.exit("mmdebstrap is missing: apt-get install mmdebstrap")
    makers, failed = {}, {}
    for name, (how, what) in plans(folder).items():
        if how == "mmdebstrap":
            makers[name] = subprocess.Popen(what, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
        elif how == "empty":
            empty_dpkg_root(os.path.join(folder, name), what)
            print("%s: an empty dpkg database (no release of the archive has %s)"
                  % (name, what))
        else:
            failed[name] = what
    for name, maker in makers.items():
        said = maker.communicate()[0].decode(errors="replace")
        if maker.returncode != 0:
            failed[name] = said
    for name, said in failed.items():
        shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
        with open(os.path.join(folder, name + ".failed"), "w") as f:
            f.write(said)
        # Its tests fail with this; every other root serves its own.
        print("making the %s root failed:\n%s" % (name, said))


def made_root(folder, name):
    """The root FOLDER/NAME as made; a test that needs one that could not
    be made fails, saying why, and one is skipped where the roots were not
    made (not as root)."""
    made = os.path.join(folder, name)
    if os.path.exists(made + ".failed"):
        with open(made + ".failed") as f:
            raise AssertionError("the %s root could not be made:\n%s" % (name, f.read()))
    if not os.path.isdir(made):
        raise unittest.SkipTest("no %s root: debian_roots.py makes it, as root" % name)
    return made


def scratch_root(test, folder, name):
    """A copy of the root FOLDER/NAME for test alone, removed after it."""
    made = made_root(folder, name)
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
