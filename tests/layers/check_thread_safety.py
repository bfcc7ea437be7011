#!/usr/bin/env python3
"""Runs clang's thread-safety analysis over every translation unit of compile_commands.json.

The build compiles with gcc, which ignores the annotations of platform/thread_annotations.h; this
pass has clang read each unit again with the same include paths, definitions and language
standard (-fsyntax-only: nothing is built), and any finding of -Wthread-safety is an error. Only
the flags that change what the compiler reads are kept, so gcc's own options cannot trip clang.

Usage: check_thread_safety.py --compile-commands FILE [--compiler CLANG] [--jobs N] [PATH...]
Given paths, only the units whose source path ends with one of them are read.
Ends with 0 when every unit is clean, 1 when some unit has a finding, 2 when it cannot run.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import time

ANALYSIS = ["-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety"]
# Flags that take their value as the next argument and change what is read.
KEPT_WITH_VALUE = ("-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-include")
KEPT_PREFIXES = ("-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-std=", "-include", "-pthread")


def find_compiler(named):
    for name in ([named] if named else ["clang++", "clang++-14"]):
        found = shutil.which(name)
        if found:
            return found
    return None


def analysis_command(compiler, arguments):
    """The unit's reading flags, the analysis, and its source file; the rest is dropped."""
    kept = []
    index = 1
    while index < len(arguments):
        argument = arguments[index]
        if argument in KEPT_WITH_VALUE and index + 1 < len(arguments):
            kept += [argument, arguments[index + 1]]
            index += 2
            continue
        if argument.startswith(KEPT_PREFIXES):
            kept.append(argument)
        index += 1
    return [compiler, *kept, *ANALYSIS]


def read_units(path):
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    base = os.path.dirname(os.path.abspath(path))
    units = []
    for entry in entries:
        directory = os.path.join(base, entry["directory"])
        file = os.path.normpath(os.path.join(directory, entry["file"]))
        if not file.endswith((".cpp", ".cc", ".cxx")):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        units.append((directory, file, arguments))
    return units


def distinct_commands(compiler, units):
    """Each unit's analysis once, though several targets compile the same file alike."""
    commands = {}
    for directory, file, arguments in units:
        command = analysis_command(compiler, arguments) + [file]
        commands.setdefault((directory, tuple(command)), (directory, file, command))
    return list(commands.values())


def analyse(unit):
    directory, file, command = unit
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True, errors="replace")
    return file, done.returncode, done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--compiler")
    # At most the processors this process may run on: os.cpu_count() ignores a narrowed affinity.
    available = len(os.sched_getaffinity(0)) or 1
    parser.add_argument("--jobs", type=int, default=available)
    parser.add_argument("only", nargs="*")
    options = parser.parse_args()

    compiler = find_compiler(options.compiler)
    if compiler is None:
        print("No clang++ found (scripts/setup.sh installs it).", file=sys.stderr)
        return 2
    try:
        units = read_units(options.compile_commands)
    except (OSError, ValueError, KeyError) as error:
        print("Cannot read %s: %s" % (options.compile_commands, error), file=sys.stderr)
        return 2
    if options.only:
        units = [unit for unit in units if unit[1].endswith(tuple(options.only))]
    if not units:
        print("No translation units in %s." % options.compile_commands, file=sys.stderr)
        return 2

    units = distinct_commands(compiler, units)
    started = time.monotonic()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(options.jobs, available))) as pool:
        for file, status, output in pool.map(analyse, units):
            if status != 0:
                failed += 1
                print(output, end="" if output.endswith("\n") else "\n")
    elapsed = time.monotonic() - started
    print("%d of %d translation units broke a locking rule (%.0f s, %d jobs)."
          % (failed, len(units), elapsed, min(options.jobs, available)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
