"""What the test scripts share: reading their options and running their
tests. A script says which options it takes; main() reads them into the
script's own OPTIONS (and into those of the modules whose helpers it
uses), with the version and the release timestamp from the manifest of the
build it is given, and runs the script's tests."""

import argparse
import sys
import unittest

import platforms


class _ReleaseDirs(argparse.Action):
    """--release-dir PLATFORM=DIR, repeated: the folders by platform."""

    def __call__(self, parser, namespace, value, option_string=None):
        platform, folder = value.split("=", 1)
        setattr(namespace, self.dest, dict(getattr(namespace, self.dest), **{platform: folder}))


# The options that several scripts take, each named once.
SHARED_OPTIONS = {
    "source-dir": {"required": True, "help": "the source tree"},
    "version": {"required": True, "help": "the project's version"},
    "epoch": {"required": True, "type": int, "help": "the release timestamp"},
    "roots": {"required": True, "help": "the Debian roots debian_roots.py made"},
    "signed-release": {"required": True, "help": "the folder signed_release.py made"},
    "description": {"required": True, "help": "the project's description"},
    "dist-dir": {"required": True, "help": "the release, gathered"},
    "windows-release-dir": {"required": True,
                            "help": "the Windows release build, with the zip and the installer"},
}


def add_options(parser, *names):
    """The shared options of names (see SHARED_OPTIONS)."""
    for name in names:
        parser.add_argument("--" + name, **SHARED_OPTIONS[name])


def add_release_dirs(parser):
    parser.add_argument("--release-dir", action=_ReleaseDirs, default={}, metavar="PLATFORM=DIR",
                        help="a platform's release build (repeated)")


def release_package(options, platform, kind):
    """The package of kind that the release build of platform (its
    --release-dir in options) made, as the build's manifest names it."""
    name, = platforms.manifest(options.release_dir[platform])[kind]
    return name


def main(options, add_arguments, *sharing, then=None, build=None):
    """Reads the options add_arguments(parser) names into options and into
    each namespace of sharing, calls then() where it is given, and runs the
    calling script's tests; what the parser does not know goes to unittest.
    build names the option whose folder is a build (or whose folders, by
    platform, are the release's builds, of one version and timestamp): its
    manifest gives version (the project's version) and epoch (the release
    timestamp)."""
    parser = argparse.ArgumentParser()
    add_arguments(parser)
    parsed, rest = parser.parse_known_args()
    if build is not None:
        folder = getattr(parsed, build)
        if isinstance(folder, dict):
            folder = next(iter(folder.values()))
        made = platforms.manifest(folder)
        parsed.version, parsed.epoch = made["version"][0], int(made["epoch"][0])
    for namespace in (options,) + sharing:
        vars(namespace).update(vars(parsed))
    if then is not None:
        then()
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
