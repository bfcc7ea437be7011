#!/usr/bin/env python3
"""Runs clang's thread-safety analysis over every translation unit of compile_commands.json that
reads an annotated lock.

The build compiles with gcc, which ignores the annotations of platform/thread_annotations.h; this
pass has clang read each unit again with the same include paths, definitions and language
standard (-fsyntax-only: nothing is built), and any finding of -Wthread-safety is an error. Only
the flags that change what the compiler reads are kept, so gcc's own options cannot trip clang.

A unit that reads neither platform/mutex.h nor platform/thread_annotations.h, directly or not,
holds no annotation the analysis could check, and is not read. Which files a unit read comes from
the record ninja keeps of every object it built (ninja -t deps), trusted only while the object is
newer than every file it read; for any other unit the preprocessor says (clang -E -H), and a unit
it cannot read either is analysed all the same.

Units known to read an annotated lock and sharing their flags are read together, one file including
them all in turn, so the headers they share are read once per batch rather than once per unit. A
batch that fails is read again unit by unit, and only those findings count: two units of a batch may
define the same name, and a finding is then said of the unit alone, as it would be without batches.

Usage: check_thread_safety.py --compile-commands FILE [--compiler CLANG] [--ninja NINJA]
                              [--jobs N] [--batch N] [PATH...]
Given paths, only the units whose source path ends with one of them are read; a unit that is a
batch of sources CMake wrote (its unity build) is read when one of the sources it includes does. The
jobs are STILLMOOR_JOBS when that is set, else one per processor, and never more than the processors.
Ends with 0 when every unit is clean, 1 when some unit has a finding, 2 when it cannot run.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

from unity_batches import batched_sources, is_batch, output_of

ANALYSIS = ["-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety"]
# Flags that take their value as the next argument and change what is read.
KEPT_WITH_VALUE = ("-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-include")
KEPT_PREFIXES = ("-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-std=", "-include", "-pthread")
# Reading either makes a unit one to analyse: the annotations are defined in the one and used by
# the locks of the other.
ANNOTATED = (os.path.join("platform", "mutex.h"), os.path.join("platform", "thread_annotations.h"))
HEADER_LINE = re.compile(r"^\.+ (.+)$")


def find_compiler(named):
    for name in ([named] if named else ["clang++", "clang++-14"]):
        found = shutil.which(name)
        if found:
            return found
    return None


def reading_flags(arguments):
    """The unit's flags that change what the compiler reads; the rest is dropped."""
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
    return kept


def sources_of(file, directory):
    """The sources a unit compiles: the file itself, or those it includes when it is a batch CMake
    wrote."""
    if not is_batch(file):
        return [file]
    try:
        return batched_sources(file, directory) or [file]
    except OSError:
        return [file]


class Unit:
    def __init__(self, directory, file, arguments):
        self.directory = directory
        self.file = file
        self.flags = reading_flags(arguments)
        output = output_of(arguments)
        self.output = os.path.normpath(os.path.join(directory, output)) if output else None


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
        units.append(Unit(directory, file, entry.get("arguments") or shlex.split(entry["command"])))
    return units


def distinct_units(units):
    """Each unit once, though several targets compile the same file alike; the first one's object
    stands for the others, which read the same files."""
    found = {}
    for unit in units:
        found.setdefault((unit.directory, unit.file, tuple(unit.flags)), unit)
    return list(found.values())


def ninja_records(ninja, build_dir):
    """Every object ninja built in `build_dir`, with the files its compiler read; empty when ninja
    keeps no record there."""
    if ninja is None or not os.path.isfile(os.path.join(build_dir, "build.ninja")):
        return {}
    done = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], capture_output=True, text=True,
                          errors="surrogateescape")
    if done.returncode != 0:
        return {}
    records = {}
    current = None
    for line in done.stdout.splitlines():
        if not line:
            current = None
        elif line.startswith("    "):
            if current is not None:
                current.append(os.path.normpath(os.path.join(build_dir, line.strip())))
        elif ": #deps " in line:
            current = []
            records[os.path.normpath(os.path.join(build_dir, line.split(": #deps ")[0]))] = current
    return records


class Stamps:
    """Modification times, each file asked once."""

    def __init__(self):
        self.known = {}

    def __call__(self, path):
        if path not in self.known:
            try:
                self.known[path] = os.stat(path).st_mtime_ns
            except OSError:
                self.known[path] = None
        return self.known[path]


def recorded_reads(unit, records, stamp):
    """What the unit read by ninja's record, or None when there is none or the object is older than
    a file it read (edited since, and its includes may have changed)."""
    reads = records.get(unit.output) if unit.output else None
    if reads is None:
        return None
    built = stamp(unit.output)
    if built is None:
        return None
    for path in [unit.file] + reads:
        changed = stamp(path)
        if changed is None or changed > built:
            return None
    return reads


def preprocessed_reads(compiler, unit):
    """What the unit reads by the preprocessor's own account; None when it cannot read the unit."""
    command = [compiler, *unit.flags, "-E", "-H", "-o", os.devnull, unit.file]
    done = subprocess.run(command, cwd=unit.directory, capture_output=True, text=True,
                          errors="surrogateescape")
    if done.returncode != 0:
        return None
    reads = []
    for line in done.stderr.splitlines():
        match = HEADER_LINE.match(line)
        if match:
            reads.append(os.path.normpath(os.path.join(unit.directory, match.group(1))))
    return reads


def reads_annotations(reads):
    return any(path.endswith(os.sep + name) for path in reads for name in ANNOTATED)


def check(compiler, unit, reads):
    """Analyses the unit when it reads an annotated lock, asking the preprocessor first when what it
    reads is not known; returns whether it was analysed, the status and clang's findings."""
    if reads is None:
        reads = preprocessed_reads(compiler, unit)
        # A unit the preprocessor cannot read is analysed all the same, and fails there.
        if reads is not None and not reads_annotations(reads):
            return False, 0, ""
    command = [compiler, *unit.flags, *ANALYSIS, unit.file]
    done = subprocess.run(command, cwd=unit.directory, capture_output=True, text=True, errors="replace")
    return True, done.returncode, done.stderr


def check_batch(compiler, units):
    """Analyses units known to read an annotated lock, together when there are several; returns
    how many were analysed, how many broke a rule, and the findings."""
    # A path an #include line cannot spell is read on its own.
    if len(units) > 1 and not any('"' in unit.file or "\n" in unit.file for unit in units):
        source = "".join('#include "%s"\n' % unit.file for unit in units)
        command = [compiler, *units[0].flags, *ANALYSIS, "-x", "c++", "-"]
        done = subprocess.run(command, cwd=units[0].directory, input=source, capture_output=True,
                              text=True, errors="replace")
        if done.returncode == 0:
            return len(units), 0, ""
    failed, findings = 0, ""
    for unit in units:
        _, status, output = check(compiler, unit, [])
        if status != 0:
            failed += 1
            findings += output if output.endswith("\n") else output + "\n"
    return len(units), failed, findings


def batches(work, size):
    """The units whose reads are known, in batches of units that share a directory and flags; each
    unit whose reads are not known, alone."""
    groups = {}
    for unit, reads in work:
        if reads is None:
            yield [(unit, None)]
        else:
            groups.setdefault((unit.directory, tuple(unit.flags)), []).append(unit)
    for units in groups.values():
        for start in range(0, len(units), size):
            yield [(unit, []) for unit in units[start:start + size]]


def check_work(compiler, batch):
    if len(batch) == 1 and batch[0][1] is None:
        read, status, output = check(compiler, *batch[0])
        return read, int(status != 0), output
    return check_batch(compiler, [unit for unit, _ in batch])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--compiler")
    parser.add_argument("--ninja", help="the ninja that built the units (default: ninja on PATH)")
    # At most the processors this process may run on: os.cpu_count() ignores a narrowed affinity.
    available = len(os.sched_getaffinity(0)) or 1
    # scripts/test.sh caps every stage's jobs with STILLMOOR_JOBS.
    capped = os.environ.get("STILLMOOR_JOBS", "")
    default_jobs = int(capped) if capped.isdigit() and int(capped) > 0 else available
    parser.add_argument("--jobs", type=int, default=default_jobs)
    parser.add_argument("--batch", type=int, default=8, help="units read together (1: each alone)")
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
        wanted = tuple(options.only)
        units = [unit for unit in units
                 if any(source.endswith(wanted) for source in sources_of(unit.file, unit.directory))]
    if not units:
        print("No translation units in %s." % options.compile_commands, file=sys.stderr)
        return 2

    started = time.monotonic()
    jobs = max(1, min(options.jobs, available))
    units = distinct_units(units)
    build_dir = os.path.dirname(os.path.abspath(options.compile_commands))
    records = ninja_records(options.ninja or shutil.which("ninja"), build_dir)
    stamp = Stamps()
    work = []
    for unit in units:
        reads = recorded_reads(unit, records, stamp)
        if reads is None or reads_annotations(reads):
            work.append((unit, reads))
    unrecorded = sum(1 for _, reads in work if reads is None)

    analysed = failed = 0
    # The largest batches first, so no long one is left for the end.
    todo = sorted(batches(work, max(1, options.batch)), key=len, reverse=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for read, broke, output in pool.map(lambda batch: check_work(compiler, batch), todo):
            analysed += read
            if broke:
                failed += broke
                print(output, end="" if output.endswith("\n") else "\n")
    elapsed = time.monotonic() - started
    print("%d of %d translation units broke a locking rule (%.0f s, %d jobs)."
          % (failed, analysed, elapsed, jobs))
    print("Analysed the %d of %d units that read an annotated lock; what %d read came from ninja's "
          "record, what %d read from the preprocessor."
          % (analysed, len(units), len(units) - unrecorded, unrecorded))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
