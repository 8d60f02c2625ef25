#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Makes the Debian changelog and the AppStream releases from CHANGELOG.md.

Usage: packaging/changelog.py CHANGELOG VERSION MAINTAINER FOLDER
Writes FOLDER/changelog (Debian's format), FOLDER/releases.xml (the <release> elements of the
metainfo) and FOLDER/release-date (the newest release's date). Fails when the newest release in
CHANGELOG is not VERSION, the version the build sets.
"""
import datetime
import email.utils
import os
import re
import sys
import textwrap
from xml.sax.saxutils import escape

RELEASE = re.compile(r"^## \[(?P<version>[^\]]+)\](?: - (?P<date>\d{4}-\d{2}-\d{2}))?\s*$")
KIND = re.compile(r"^### (?P<kind>.+?)\s*$")


def plain(text):
    """Markdown's inline code and links as plain text."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return text.replace("`", "")


def read_releases(path):
    """The released versions, newest first: (version, date, [(kind, [item, ...]), ...])."""
    releases = []
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if match := RELEASE.match(line):
                if match["version"] == "Unreleased":
                    releases.append(None)
                    continue
                if not match["date"]:
                    sys.exit(f"{path}:{number}: the release {match['version']} has no date: "
                             "write its heading as ## [VERSION] - YYYY-MM-DD.")
                date = datetime.date.fromisoformat(match["date"])
                releases.append((match["version"], date, []))
            elif not releases or releases[-1] is None:
                continue
            elif match := KIND.match(line):
                releases[-1][2].append((match["kind"], []))
            elif line.startswith("- ") and releases[-1][2]:
                releases[-1][2][-1][1].append(plain(line[2:]))
            elif line.startswith("  ") and releases[-1][2] and releases[-1][2][-1][1]:
                items = releases[-1][2][-1][1]
                items[-1] += " " + plain(line.strip())
    return [release for release in releases if release]


def debian_changelog(releases, maintainer):
    entries = []
    for version, date, kinds in releases:
        items = [item for _, kind_items in kinds for item in kind_items]
        lines = [f"lumaris ({version}) unstable; urgency=medium", ""]
        for item in items:
            lines += textwrap.wrap(item, width=78, initial_indent="  * ", subsequent_indent="    ",
                               break_on_hyphens=False)
        noon = datetime.datetime.combine(date, datetime.time(12), datetime.timezone.utc)
        lines += ["", f" -- {maintainer}  {email.utils.format_datetime(noon)}"]
        entries.append("\n".join(lines) + "\n")
    return "\n".join(entries)


def appstream_releases(releases):
    elements = []
    for version, date, kinds in releases:
        parts = []
        for kind, items in kinds:
            parts.append(f"        <p>{escape(kind)}:</p>")
            parts.append("        <ul>")
            parts += [f"          <li>{escape(item)}</li>" for item in items]
            parts.append("        </ul>")
        elements.append(f'    <release version="{version}" date="{date.isoformat()}">\n'
                        "      <description>\n" + "\n".join(parts) + "\n      </description>\n    </release>")
    return "\n".join(elements)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    changelog, version, maintainer, folder = sys.argv[1:]
    releases = read_releases(changelog)
    if not releases or releases[0][0] != version:
        newest = releases[0][0] if releases else "none"
        sys.exit(f"The build's version is {version}, but the newest release in {changelog} is {newest}: "
                 f"add a section \"## [{version}] - YYYY-MM-DD\" that says what changed.")
    os.makedirs(folder, exist_ok=True)
    outputs = {
        "changelog": debian_changelog(releases, maintainer),
        "releases.xml": appstream_releases(releases),
        "release-date": releases[0][1].isoformat(),
    }
    for name, text in outputs.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as target:
            target.write(text)


if __name__ == "__main__":
    main()
