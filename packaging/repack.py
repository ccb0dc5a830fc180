#!/usr/bin/env python3
"""Makes a package that CPack has made come out the same on every build, on
any file system, in any time zone and under any umask:

    repack.py TREE PACKAGE EPOCH [--top NAME]

A .tar.gz or a .zip is packed again from its staged install TREE: entries in
name order (not in the order a file system lists a folder), owned by root,
every time the release timestamp (in UTC, where a zip keeps local times), no
name or time in the gzip header; each entry keeps its permissions, and with
--top lies in the folder NAME.

A .deb keeps its data as CPack packed it, in name order. Its control file
gets the Installed-Size that dpkg-gencontrol would give it, instead of
CPack's sum of the sizes the file system gives its folders, and its
members' headers the release timestamp and the permissions dpkg-deb gives
them, instead of the umask's.
"""

import argparse
import gzip
import io
import os
import re
import tarfile
import time
import zipfile


def entries(tree):
    """(path in the archive, path on disk) for every folder and file under
    tree, in name order, each folder before what it holds."""
    found = []
    for folder, folders, files in os.walk(tree):
        for name in folders + files:
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, tree).replace(os.sep, "/"), path))
    # A folder's path is a prefix of its contents', so it sorts before them.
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


def read_ar(path):
    """The members of an ar archive, as (name, data)."""
    with open(path, "rb") as file:
        data = file.read()
    assert data.startswith(b"!<arch>\n"), path
    members, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16].decode().rstrip().rstrip("/")
        size = int(header[48:58])
        members.append((name, data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def write_ar(path, members, epoch):
    with open(path, "wb") as file:
        file.write(b"!<arch>\n")
        for name, data in members:
            file.write(b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (
                name.encode(), epoch, 0, 0, b"100644", len(data)))
            file.write(data + (b"\n" if len(data) % 2 else b""))


def installed_size(data_tar):
    """dpkg-gencontrol's measure, in KiB: each file's size rounded up, and
    1 for each folder and any other entry."""
    with tarfile.open(fileobj=io.BytesIO(data_tar)) as archive:
        return sum((member.size + 1023) // 1024 if member.isreg() else 1
                   for member in archive.getmembers())


def repack_deb(package, epoch):
    members = dict(read_ar(package))
    size = installed_size(gzip.decompress(members["data.tar.gz"]))
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(members["control.tar.gz"]))) as old:
        entries = [(member, old.extractfile(member).read() if member.isreg() else None)
                   for member in old.getmembers()]
    control = io.BytesIO()
    with tarfile.open(fileobj=control, mode="w", format=tarfile.GNU_FORMAT) as new:
        for member, data in entries:
            if member.name in ("./control", "control"):
                data = re.sub(rb"^Installed-Size: \d+$", b"Installed-Size: %d" % size, data,
                              flags=re.MULTILINE)
                member.size = len(data)
            member.mtime = min(member.mtime, epoch)
            new.addfile(member, io.BytesIO(data) if data is not None else None)
    members["control.tar.gz"] = gzip.compress(control.getvalue(), 9, mtime=0)
    write_ar(package, [(name, members[name])
                       for name in ("debian-binary", "control.tar.gz", "data.tar.gz")], epoch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("package")
    parser.add_argument("epoch", type=int)
    parser.add_argument("--top")
    args = parser.parse_args()
    if args.package.endswith(".deb"):
        repack_deb(args.package, args.epoch)
    elif args.package.endswith(".zip"):
        pack_zip(args.tree, args.package, args.epoch, args.top)
    else:
        pack_tar_gz(args.tree, args.package, args.epoch, args.top)


if __name__ == "__main__":
    main()
