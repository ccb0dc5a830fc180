#!/usr/bin/env python3
"""Writes the release's manifests for Windows' package managers, from the
Windows release build's manifest.txt (every name, the version and the
project's facts) and the files of the release as they are published (each
one's SHA-256, and the installer's product code, read from it):

    package_managers.py BUILD DIST

leaves in DIST
- winget/manifests/k/Kestrelvane/VARNOLT/VERSION/, the winget manifest of
  the version in its multi-file form (version, default locale, installer)
  and in the layout of winget's community repository: the zip as a
  portable program with a command alias, the MSI installing for the
  machine;
- scoop/varnolt.json, the Scoop app manifest for a bucket: the zip, at the
  top level (the 32-bit program runs on every Windows), with what Scoop's
  maintainers' tools need to follow the next release.

Each file of the release is named where the download page publishes it,
DOWNLOADS/VERSION/NAME (RELEASING.md).
"""

import datetime
import hashlib
import json
import os
import re
import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

WINGET_VERSION = "1.10.0"
LOCALE = "en-US"
# The schema each winget file names on its first line, as the community
# repository's files do, for editors that check them.
WINGET_SCHEMA = "https://aka.ms/winget-manifest.%s.%s.schema.json"

# A YAML scalar that a reader takes for a string as it stands; any other is
# written double-quoted (JSON's form, which YAML reads the same).
PLAIN = re.compile(r"[A-Za-z0-9][A-Za-z0-9 ._/:+()-]*")
NOT_A_STRING = re.compile(
    r"[-+]?(\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)([eE][-+]?[0-9]+)?|0[xob][0-9a-f_]+"
    r"|[0-9]{4}-[0-9]{2}-[0-9]{2}.*|[0-9]+(:[0-9]+)+(\.[0-9]*)?"
    r"|y|n|yes|no|true|false|on|off|null|~", re.IGNORECASE)


def scalar(value):
    if (PLAIN.fullmatch(value) and ": " not in value and not value.endswith(":")
            and not NOT_A_STRING.fullmatch(value)):
        return value
    return json.dumps(value)


def yaml_lines(value, indent=""):
    """A mapping of strings, lists and mappings as YAML's block form."""
    lines = []
    for key, item in value.items():
        if isinstance(item, str):
            lines.append("%s%s: %s" % (indent, key, scalar(item)))
        elif isinstance(item, dict):
            lines.append("%s%s:" % (indent, key))
            lines += yaml_lines(item, indent + "  ")
        else:
            lines.append("%s%s:" % (indent, key))
            for element in item:
                if isinstance(element, str):
                    lines.append("%s- %s" % (indent, scalar(element)))
                else:
                    nested = yaml_lines(element, indent + "  ")
                    lines.append(indent + "- " + nested[0][len(indent) + 2:])
                    lines += nested[1:]
    return lines


def read_manifest(build):
    made = {}
    with open(os.path.join(build, "manifest.txt")) as f:
        for line in f:
            key, value = line.rstrip("\n").split(" ", 1)
            made.setdefault(key, value)
    return made


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest().upper()


def msi_property(msi, name):
    database = Libmsi.Database.new(msi, Libmsi.DbFlags.READONLY, None)
    query = Libmsi.Query.new(database, "SELECT `Value` FROM `Property` WHERE `Property` = '%s'"
                             % name)
    query.execute(None)
    return query.fetch().get_string(1)


def winget(made, dist, url):
    """The three files of the winget manifest, by name."""
    identifier = "%s.%s" % (made["publisher"], made["name"])
    version = made["version"]
    common = {"PackageIdentifier": identifier, "PackageVersion": version}
    program = made["program"]
    installers = []
    if "zip" in made:
        installers.append({
            "Architecture": "x86",
            "InstallerType": "zip",
            "NestedInstallerType": "portable",
            "NestedInstallerFiles": [{
                "RelativeFilePath": program,
                "PortableCommandAlias": os.path.splitext(program)[0],
            }],
            "InstallerUrl": url(made["zip"]),
            "InstallerSha256": sha256(os.path.join(dist, made["zip"])),
        })
    if "msi" in made:
        msi = os.path.join(dist, made["msi"])
        installers.append({
            "Architecture": "x86",
            "InstallerType": "msi",
            "Scope": "machine",
            "InstallerUrl": url(made["msi"]),
            "InstallerSha256": sha256(msi),
            "ProductCode": msi_property(msi, "ProductCode"),
            "AppsAndFeaturesEntries": [{"UpgradeCode": msi_property(msi, "UpgradeCode")}],
        })
    release_date = datetime.datetime.fromtimestamp(int(made["epoch"]), datetime.timezone.utc)
    files = {
        "version": ("%s.yaml" % identifier, {
            **common, "DefaultLocale": LOCALE}),
        "defaultLocale": ("%s.locale.%s.yaml" % (identifier, LOCALE), {
            **common,
            "PackageLocale": LOCALE,
            "Publisher": made["publisher"],
            "PackageName": made["name"],
            "PackageUrl": made["url"],
            "License": made["licence"],
            "ShortDescription": made["description"],
            "Moniker": made["name"].lower(),
            "Tags": ["morse", "morse-code", "console"],
        }),
        "installer": ("%s.installer.yaml" % identifier, {
            **common,
            "ReleaseDate": release_date.strftime("%Y-%m-%d"),
            "Installers": installers,
        }),
    }
    written = {}
    for kind, (name, fields) in files.items():
        fields = {**fields, "ManifestType": kind, "ManifestVersion": WINGET_VERSION}
        header = "# yaml-language-server: $schema=" + WINGET_SCHEMA % (kind, WINGET_VERSION)
        written[name] = "\n".join([header, ""] + yaml_lines(fields)) + "\n"
    folder = os.path.join("manifests", identifier[0].lower(), made["publisher"], made["name"],
                          version)
    return folder, written


def scoop(made, dist, url, downloads):
    """The Scoop app manifest, with its checkver and autoupdate: the
    download page names the zip of the latest release, and the next
    release's SHA256SUMS gives its zip's hash."""
    version = made["version"]
    return {
        "version": version,
        "description": made["description"],
        "homepage": made["url"],
        "license": made["licence"],
        "url": url(made["zip"]),
        "hash": sha256(os.path.join(dist, made["zip"])).lower(),
        "bin": made["program"],
        "checkver": {
            "url": downloads + "/",
            "regex": made["zip"].replace(".", r"\.").replace(version.replace(".", r"\."),
                                                             r"([\d.]+)"),
        },
        "autoupdate": {
            "url": url(made["zip"]).replace(version, "$version"),
            "hash": {"url": "$baseurl/SHA256SUMS", "regex": r"$sha256\s+$basename"},
        },
    }


def main():
    build, dist = sys.argv[1:]
    made = read_manifest(build)
    downloads = made["downloads"]

    def url(name):
        return "%s/%s/%s" % (downloads, made["version"], name)

    written = {}
    folder, files = winget(made, dist, url)
    for name, text in files.items():
        written[os.path.join("winget", folder, name)] = text
    if "zip" in made:
        text = json.dumps(scoop(made, dist, url, downloads), indent=4) + "\n"
        written[os.path.join("scoop", made["name"].lower() + ".json")] = text
    # Published as they are: readable by all, whatever the umask.
    for path, text in written.items():
        parent = dist
        for part in os.path.dirname(path).split(os.sep):
            parent = os.path.join(parent, part)
            os.makedirs(parent, exist_ok=True)
            os.chmod(parent, 0o755)
        with open(os.path.join(dist, path), "w") as f:
            f.write(text)
        os.chmod(os.path.join(dist, path), 0o644)


if __name__ == "__main__":
    main()
