#!/usr/bin/env python3
"""Packs a staged install tree into a .tar.gz or a .zip that comes out the
same on every build: entries in name order (not in the order a file system
lists them), owned by root, every time the release timestamp (in UTC, where
a zip keeps local times), and no name or time in the gzip header. Each
entry keeps its permissions.

    pack_archive.py TREE OUTPUT EPOCH [--top NAME]

With --top, every entry lies in the folder NAME.
"""

import argparse
import gzip
import os
import tarfile
import time
import zipfile


def entries(tree):
    """(path in the archive, path on disk) for every folder and file under
    tree, in name order, each folder before what it holds."""
    found = []
    for folder, folders, files in os.walk(tree):
        folders.sort()
        for name in sorted(folders + files):
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, tree).replace(os.sep, "/"), path))
    return sorted(found)


def pack_tar_gz(tree, output, epoch, top):
    with open(output, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw,
                          mtime=0) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        listed = ([(top, tree)] if top else []) + [
            ((top + "/" + name) if top else name, path) for name, path in entries(tree)]
        for name, path in listed:
            info = archive.gettarinfo(path, arcname=name)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = epoch
            if info.isreg():
                with open(path, "rb") as file:
                    archive.addfile(info, file)
            else:
                archive.addfile(info)


def pack_zip(tree, output, epoch, top):
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in entries(tree):
            name = (top + "/" + name) if top else name
            mode = os.stat(path).st_mode
            if os.path.isdir(path):
                info = zipfile.ZipInfo(name + "/", stamp)
                data, info.compress_type = b"", zipfile.ZIP_STORED
            else:
                info = zipfile.ZipInfo(name, stamp)
                with open(path, "rb") as file:
                    data = file.read()
                info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, whose permissions follow
            info.external_attr = (mode & 0xFFFF) << 16
            archive.writestr(info, data, compresslevel=9)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("output")
    parser.add_argument("epoch", type=int)
    parser.add_argument("--top")
    args = parser.parse_args()
    pack = pack_zip if args.output.endswith(".zip") else pack_tar_gz
    pack(args.tree, args.output, args.epoch, args.top)


if __name__ == "__main__":
    main()
