#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Zips the files of a folder so that the same files give the same bytes.

Usage: SOURCE_DATE_EPOCH=SECONDS scripts/zip-reproducibly.py ZIP FOLDER
The entries are the folder's files (no subfolders) in sorted order, each stamped with the time
SOURCE_DATE_EPOCH (in UTC; 1980, the oldest time a zip can hold, if earlier), with the same
permissions and compression whoever makes the zip.
"""
import os
import sys
import time
import zipfile

ZIP_EPOCH = (1980, 1, 1, 0, 0, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    target, folder = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("SOURCE_DATE_EPOCH must be set to the seconds since 1970 that the files are stamped with, "
                 "for example the last commit's: git log -1 --format=%ct")
    stamp = max(time.gmtime(int(epoch))[:6], ZIP_EPOCH)
    names = sorted(os.listdir(folder))
    folders = [name for name in names if not os.path.isfile(os.path.join(folder, name))]
    if folders:
        sys.exit(f"{folder} holds {', '.join(folders)}, but only files are zipped.")
    with zipfile.ZipFile(target, "w") as archive:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            entry.external_attr = 0o100644 << 16
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main()
