#!/usr/bin/env python3
"""Makes the Windows zip again with another build of the program in it, the
signed one in place of the one built: every other entry as it was, and every
entry with its name, order, time and permissions, so that the same inputs
give the same bytes.

    zip_with_program.py ZIP PROGRAM OUTPUT

PROGRAM replaces the entry of its own file name.
"""

import os
import sys
import zipfile


def main():
    package, program, output = sys.argv[1:]
    name = os.path.basename(program)
    with open(program, "rb") as f:
        replacement = f.read()
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(output, "w") as target:
        names = source.namelist()
        if name not in names:
            sys.exit("%s holds no %s" % (package, name))
        for info in source.infolist():
            data = replacement if info.filename == name else source.read(info)
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = info.compress_type
            copy.create_system = info.create_system
            copy.external_attr = info.external_attr
            target.writestr(copy, data, compresslevel=9)


if __name__ == "__main__":
    main()
