"""The platform model for the Python scripts (the tests, the benchmarks, and
the build, which asks it what runs a cross build's programs here): the table
of platforms, platforms.txt beside this file, read once, and what a build
of a platform made, as its manifest.txt names it. platforms.cmake and
platforms.sh read the same table for CMake and the shell, and
packaging/manifest.sh the same manifests.

    python3 cmake/platforms.py --launcher PLATFORM
    python3 cmake/platforms.py --release-folder PLATFORM

prints the platform's launcher as a CMake list, or the folder of its
release build, in the source tree (packaging/release.sh makes it)."""

import argparse
import os

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def _read_table():
    with open(os.path.join(SOURCE_DIR, "cmake", "platforms.txt")) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    return {row[0]: {column: None if value == "-" else value
                     for column, value in zip(rows[0], row)} for row in rows[1:]}


# Each platform's facts by column name ("-" as None), in the table's order.
TABLE = _read_table()


def packages(facts):
    """The kinds of package a platform's release build makes."""
    return facts["packages"].split(",") if facts["packages"] else []


def system(facts):
    """What a platform's program runs on, as its compiler's triplet says:
    windows (a mingw32 triplet), wasi, or linux (any other, or none)."""
    triplet = facts["triplet"] or ""
    if triplet.endswith("-mingw32"):
        return "windows"
    if triplet.endswith("-wasi"):
        return "wasi"
    return "linux"


def launcher(facts):
    """What runs a platform's programs on this machine, as the first words
    of the command: its qemu, on its processor model, with this machine's
    multiarch libraries for a dynamic program; wine; Node's WASI through
    wasm/run.mjs; or nothing, for a program this machine runs itself."""
    emulator = facts["emulator"]
    if emulator is None:
        return []
    if emulator == "node":
        # Node 18 wants WASI asked for; later ones take the flag and need none.
        return ["node", "--no-warnings", "--experimental-wasi-unstable-preview1",
                os.path.join(SOURCE_DIR, "wasm", "run.mjs")]
    command = [emulator]
    if facts["cpu"]:
        command += ["-cpu", facts["cpu"]]
    if facts["link"] == "dynamic":
        command += ["-L", "/"]
    return command


def release_folder(name):
    """The folder of platform name's release build, which
    packaging/release.sh makes in the source tree; its name is formed here
    only (the shell and CMake ask for it with --release-folder)."""
    return os.path.join(SOURCE_DIR, "build-release-" + name)


def manifest(folder):
    """What the build in folder made, as its manifest.txt names it: each key
    (version, epoch, platform, link, program, and each kind of package:
    deb, tgz, rpm, zip, msi, wasm, web) with its values, in order."""
    path = os.path.join(folder, "manifest.txt")
    if not os.path.exists(path):
        raise AssertionError("no %s: configure the build first" % path)
    made = {}
    with open(path) as f:
        for line in f:
            key, value = line.rstrip("\n").split(" ", 1)
            made.setdefault(key, []).append(value)
    return made


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    asked = parser.add_mutually_exclusive_group(required=True)
    asked.add_argument("--launcher", choices=TABLE,
                       help="print the platform's launcher, as a CMake list")
    asked.add_argument("--release-folder", choices=TABLE,
                       help="print the folder of the platform's release build, in the source tree")
    options = parser.parse_args()
    if options.launcher:
        print(";".join(launcher(TABLE[options.launcher])), end="")
    else:
        print(os.path.relpath(release_folder(options.release_folder), SOURCE_DIR), end="")
