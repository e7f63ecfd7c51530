#!/usr/bin/python3
"""The quick start's apt-get line installs every package that the README's
table of presets and packages names for the two commands the quick start
gives (example and test): a fresh machine that follows it can run both."""

import re
import sys

readme = open(sys.argv[1], encoding="utf-8").read()

quick_start = readme.split("## Quick start", 1)[1].split("\n## ", 1)[0]
install = re.search(r"apt-get install ((?:[^\n]*\\\n)*[^\n]*)", quick_start)
if not install:
    sys.exit("README: no apt-get install line in the quick start")
installed = set(install.group(1).replace("\\\n", " ").split())

table = readme.split("<!-- packages:", 1)[1].split("<!-- /packages -->", 1)[0]
needed = set()
for row in table.splitlines():
    cells = row.split("|")
    if len(cells) < 3 or not re.search(r"(every preset|`example`|`test`)", cells[1]):
        continue
    needed |= set(re.findall(r"`([^`]+)`", cells[2]))
if not needed:
    sys.exit("README: the table of presets and packages was not found")

missing = sorted(needed - installed)
if missing:
    sys.exit("README: the quick start's apt-get line lacks " + " ".join(missing))
print(f"quick start installs all {len(needed)} packages of example and test")
