#!/usr/bin/env python3
"""Makes the Windows installer from varnolt.wxs with wixl, the same bytes on
every build of one version at one release timestamp.

wixl stamps a package with the time it runs and a random revision number,
and its cabinet holds each file's modification time. So the program goes in
with the release timestamp as its time; the product and package codes are
derived from the upgrade code and the version; and the package's summary is
then given that revision number and the release timestamp.

    make_msi.py --wixl WIXL --source WXS --program EXE --icon ICO
                --product NAME --manufacturer NAME --description TEXT
                --upgrade-code GUID --version X.Y.Z --epoch SECONDS
                --output MSI
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import uuid

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# Seconds from 1601, where a Windows FILETIME counts from, to 1970.
FILETIME_EPOCH = 11644473600


def derived_code(upgrade_code, version, kind):
    """A code of its own for each version and kind, the same on every build."""
    name = "%s %s" % (kind, version)
    return str(uuid.uuid5(uuid.UUID(upgrade_code), name)).upper()


def stamp_summary(msi, revision, epoch):
    database = Libmsi.Database.new(msi, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 3)
    summary.set_string(Libmsi.Property.UUID, "{%s}" % revision)
    filetime = (epoch + FILETIME_EPOCH) * 10**7
    summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.persist()
    database.commit()


def main():
    parser = argparse.ArgumentParser()
    for option in ["wixl", "source", "program", "icon", "product", "manufacturer",
                   "description", "upgrade-code", "version", "output"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--epoch", required=True, type=int)
    args = parser.parse_args()
    output = os.path.abspath(args.output)

    # wixl finds the files it packs only by names relative to where it runs.
    with tempfile.TemporaryDirectory() as staging:
        files = {}
        for name, path in [("Program", args.program), ("Icon", args.icon)]:
            files[name] = os.path.basename(path)
            copy = os.path.join(staging, files[name])
            shutil.copyfile(path, copy)
            os.utime(copy, (args.epoch, args.epoch))
        variables = {
            "Product": args.product,
            "Manufacturer": args.manufacturer,
            "Description": args.description,
            "Version": args.version,
            "UpgradeCode": args.upgrade_code.upper(),
            "ProductCode": derived_code(args.upgrade_code, args.version, "product"),
            **files,
        }
        unstamped = os.path.join(staging, "unstamped.msi")
        command = [args.wixl, "--arch", "x86", "-o", unstamped]
        for name, value in variables.items():
            command += ["-D", "%s=%s" % (name, value)]
        subprocess.run(command + [os.path.abspath(args.source)], cwd=staging, check=True)
        stamp_summary(unstamped, derived_code(args.upgrade_code, args.version, "package"),
                      args.epoch)
        shutil.copyfile(unstamped, output)


if __name__ == "__main__":
    main()
