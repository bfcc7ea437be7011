#!/usr/bin/env python3
"""Checks that every C++ file of the tree is as clang-format leaves it (.clang-format at the top).

Usage: check_format.py --root DIR [--clang-format PROGRAM]
Ends with 0 when nothing would change, 1 when some file would, 2 when it cannot run.
One version is asked for by name first: another version formats some constructs differently.
"""

import argparse
import os
import shutil
import subprocess
import sys

FOLDERS = ("platform", "shared", "app", "relay", "safari-extension", "tests", "bench")
SUFFIXES = (".h", ".cpp", ".inc")


def find_formatter(named):
    for name in ([named] if named else ["clang-format-14", "clang-format"]):
        found = shutil.which(name)
        if found:
            return found
    return None


def sources(root):
    for folder in FOLDERS:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(name for name in subfolders if not name.startswith(("build", ".")))
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(directory, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--clang-format")
    options = parser.parse_args()

    formatter = find_formatter(options.clang_format)
    if formatter is None:
        print("No clang-format found (scripts/setup.sh installs it).", file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(options.root, ".clang-format")):
        print("No .clang-format in %s." % options.root, file=sys.stderr)
        return 2
    files = list(sources(options.root))
    if not files:
        print("No sources under %s." % options.root, file=sys.stderr)
        return 2

    unformatted = 0
    for start in range(0, len(files), 50):
        batch = files[start:start + 50]
        run = subprocess.run([formatter, "--dry-run", "--Werror", "--style=file"] + batch,
                             cwd=options.root, capture_output=True, text=True)
        if run.returncode != 0:
            findings = run.stderr.strip()
            print(findings)
            unformatted += len({line.split(":", 1)[0] for line in findings.splitlines() if ": error:" in line})
    if unformatted:
        print("%d of %d files are not formatted; run clang-format -i on them." % (unformatted, len(files)))
        return 1
    print("All %d files are formatted." % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
