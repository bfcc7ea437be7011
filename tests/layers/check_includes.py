#!/usr/bin/env python3
"""Refuses an include the layers forbid, from the compiler's own record of which file read which.

The layers are the link's: the build writes them as layers.json beside compile_commands.json, each
library of the tree as the folder its sources share with the folders of the libraries it links
(tests/CMakeLists.txt). A folder may include its own layer and every layer its library links,
directly or not; nothing else, so a header-only upward include that the link cannot see is refused
all the same. Within platform, only platform/linux includes platform/linux. tests and bench may
include anything, and only they include tests and bench. A file of the tree outside these folders is
refused, wherever it is read from. The batches of sources CMake writes for a target (its unity build,
under a CMakeFiles folder of the build) are looked through: each source they include is checked as
the file of the tree it is.

Outside platform/linux, tests and bench, a file names a header from outside the tree only if it is
one of the C or C++ standard library or of a library listed below; the rest (unistd.h, sys/*,
pthread.h, poll.h, linux/*, systemd/*, ...) ties the code to one system. What a library header
includes in turn is the library's business.

The record is the compiler's -E output: its line markers say which file each file entered, and -dI
adds every #include the compiler ran, also the ones it skipped because the header had been read
before (#pragma once, guards), which the markers alone would hide. Only a skipped include is looked
up here, along the compiler's own search list (-v).

Units with the same flags are read together, one file including them all in turn, so the standard
headers are read once per batch rather than once per unit. A conditional include then sees the macros
of the units before it in the batch; --batch 1 reads every unit on its own.

Usage: check_includes.py --source-dir DIR --compile-commands FILE [--layers FILE] [--jobs N] [--batch N]
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

ANYTHING = ["tests", "bench"]
# Part of a layer's library, but included only from within.
PRIVATE = ["platform/linux"]

SYSTEM_INCLUDERS = ["platform/linux"] + ANYTHING

C_HEADERS = set("""
assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h
stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h
""".split())
CXX_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
spanstream sstream stack stacktrace stdexcept stop_token streambuf string string_view strstream
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
utility valarray variant vector version
cassert ccomplex cctype cerrno cfenv cfloat cinttypes ciso646 climits clocale cmath csetjmp
csignal cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime cuchar
cwchar cwctype
""".split())
LIBRARY_FOLDERS = ("nlohmann/", "SQLiteCpp/", "unicode/", "re2/", "plist/", "openssl/", "curl/",
                   "gtest/", "gmock/", "benchmark/")
LIBRARY_HEADERS = {"sqlite3.h"}

MARKER = re.compile(rb'^# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)')
DIRECTIVE = re.compile(rb'^#(include|include_next|import) ([<"])(.*?)[>"]')


class Layers:
    """The layer order: each layer's folder and the layers below it."""

    def __init__(self, links):
        self.below = {}
        for layer in links:
            reached, pending = set(), list(links[layer])
            while pending:
                found = pending.pop()
                if found not in reached:
                    reached.add(found)
                    pending.extend(links.get(found, []))
            self.below[layer] = reached
        # Most specific first, so that a file is in the deepest folder that holds it.
        self.folders = sorted(PRIVATE + list(links) + ANYTHING, key=len, reverse=True)

    def layer_of(self, relative):
        for layer in self.folders:
            if relative.startswith(layer + "/"):
                return layer
        return None

    def may_include(self, source, target):
        if source in ANYTHING or source == target:
            return True
        if target in ANYTHING or target in PRIVATE:
            return False
        if source in PRIVATE:
            # Within the layer that holds it.
            source = next((layer for layer in self.folders
                           if layer not in PRIVATE and source.startswith(layer + "/")), None)
        return target == source or target in self.below.get(source, ())


def read_layers(path):
    with open(path, encoding="utf-8") as f:
        links = json.load(f)
    if not isinstance(links, dict) or not all(
            isinstance(below, list) and all(isinstance(name, str) for name in below)
            for below in links.values()):
        raise ValueError("not an object of layers and the layers they link")
    unknown = {name for below in links.values() for name in below} - set(links)
    if unknown:
        raise ValueError("links layers it does not list: %s" % ", ".join(sorted(unknown)))
    return Layers(links)


def is_portable_header(name):
    return (name in C_HEADERS or name in CXX_HEADERS or name in LIBRARY_HEADERS
            or name.startswith(LIBRARY_FOLDERS))


def unescape(raw):
    if b"\\" not in raw:
        return raw.decode("utf-8", "surrogateescape")
    return re.sub(rb"\\(.)", rb"\1", raw).decode("utf-8", "surrogateescape")


class Unit:
    """One batch of translation units sharing a directory and flags."""

    def __init__(self, directory, arguments, language, files):
        self.directory = directory
        self.arguments = arguments
        self.language = language
        self.files = files


def read_compile_commands(path):
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    base = os.path.dirname(os.path.abspath(path))
    groups = collections.OrderedDict()
    for entry in entries:
        directory = os.path.join(base, entry["directory"])
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        file = os.path.join(directory, entry["file"])
        kept = []
        skip_next = False
        for argument in arguments:
            if skip_next:
                skip_next = False
            elif argument in ("-o", "-MF", "-MT", "-MQ"):
                skip_next = True
            elif argument in ("-c", "-MD", "-MMD") or os.path.join(directory, argument) == file:
                pass
            else:
                kept.append(argument)
        language = "c" if file.endswith(".c") else "c++"
        groups.setdefault((directory, tuple(kept), language), []).append(file)
    return groups


def batches(groups, size):
    for (directory, arguments, language), files in groups.items():
        for start in range(0, len(files), size):
            yield Unit(directory, list(arguments), language, files[start:start + size])


def search_list(stderr):
    quoted, bracketed, current = [], [], None
    for line in stderr.decode("utf-8", "surrogateescape").splitlines():
        if line.startswith('#include "..." search starts here:'):
            current = quoted
        elif line.startswith("#include <...> search starts here:"):
            current = bracketed
        elif line.startswith("End of search list."):
            current = None
        elif current is not None and line.startswith(" "):
            current.append(line.strip().split(" (")[0])
    return quoted, bracketed


def read_unit(unit):
    """Runs the preprocessor over a batch; returns what each file included, and the search list."""
    if any('"' in file or "\n" in file for file in unit.files):
        raise RuntimeError("a source path holds a quote or a line break: %s" % unit.files)
    source = "".join('#include "%s"\n' % file for file in unit.files)
    command = [unit.arguments[0], *unit.arguments[1:], "-E", "-dI", "-v", "-x", unit.language, "-"]
    done = subprocess.run(command, cwd=unit.directory, input=source.encode(), capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("%s\n%s" % (" ".join(shlex.quote(a) for a in command),
                                       done.stderr.decode("utf-8", "replace")[-4000:]))
    output = done.stdout
    # (includer as spelled, line, directive, angle, name, entered file or None when skipped)
    includes = []
    entered = []
    stack = []
    line = 0
    last_end = 0
    pending = None

    def settle(entered_file):
        nonlocal pending
        if pending is not None:
            includes.append(pending + (entered_file,))
            pending = None

    if output.startswith(b"#"):
        start = 0
    else:
        found = output.find(b"\n#")
        start = found + 1 if found >= 0 else -1
    while start >= 0:
        end = output.find(b"\n", start)
        end = len(output) if end < 0 else end
        text = output[start:end]
        # Every line between two '#' lines advances the line counter of the file being read.
        line += output.count(b"\n", last_end, start)
        if pending is not None and output[last_end:start].strip():
            settle(None)
        last_end = end + 1
        found = output.find(b"\n#", end)
        start = found + 1 if found >= 0 else -1
        marker = MARKER.match(text)
        if marker:
            number, name = int(marker.group(1)), unescape(marker.group(2))
            flags = marker.group(3).split()
            if b"1" in flags:
                entered.append(name)
                if pending is not None and pending[0] == (stack[-1] if stack else None):
                    settle(name)
                stack.append(name)
            else:
                if b"2" in flags:
                    settle(None)
                    stack = stack[:-1]
                # Returned to, or resynchronised in (an entered file may follow that).
                stack[-1:] = [name]
            line = number
            continue
        directive = DIRECTIVE.match(text)
        settle(None)
        if directive and stack:
            pending = (stack[-1], line, directive.group(1).decode(), directive.group(2) == b"<",
                       directive.group(3).decode("utf-8", "surrogateescape"))
        line += 1
    settle(None)
    return includes, entered, search_list(done.stderr)


class Tree:
    """Maps the files the compiler read to the tree's folders and layers."""

    def __init__(self, source_dir, build_dir):
        self.source_dir = os.path.realpath(source_dir)
        self.build_dir = os.path.realpath(build_dir)
        self.real = {}
        # A build folder inside the source folder is looked at first.
        self.roots = sorted({self.build_dir, self.source_dir}, key=len, reverse=True)

    def realpath(self, path):
        found = self.real.get(path)
        if found is None:
            found = self.real[path] = os.path.realpath(path)
        return found

    def relative(self, real):
        """The path inside the tree; a generated file stands where its build folder mirrors."""
        for root in self.roots:
            if real.startswith(root + os.sep):
                return os.path.relpath(real, root)
        return None

    def is_cmakes_own(self, real):
        """A file CMake writes for itself in the build folder, such as a target's batch of sources
        (its unity build): it includes only that target's sources, which are checked themselves."""
        if not real.startswith(self.build_dir + os.sep):
            return False
        return "CMakeFiles" in os.path.relpath(real, self.build_dir).split(os.sep)


def resolve_skipped(directory, includer, angle, name, quoted, bracketed, exists):
    if os.path.isabs(name):
        return name if exists(name) else None
    folders = [] if angle else [os.path.dirname(os.path.join(directory, includer))] + quoted
    for folder in folders + bracketed:
        candidate = os.path.join(directory, folder, name)
        if exists(candidate):
            return candidate
    return None


def system_name(real, search_dirs):
    best = None
    for folder in search_dirs:
        if real.startswith(folder + os.sep) and (best is None or len(folder) > len(best)):
            best = folder
    return os.path.relpath(real, best) if best else real


def check(tree, layers, results):
    refusals = set()
    exists_cache = {}

    def exists(path):
        found = exists_cache.get(path)
        if found is None:
            found = exists_cache[path] = os.path.isfile(path)
        return found

    project_files = set()
    unplaced = {}  # a file in no known layer, and where it was included from when that is known
    for unit, (includes, entered, (quoted, bracketed)) in results:
        directory = unit.directory
        search_dirs = [tree.realpath(os.path.join(directory, d)) for d in quoted + bracketed]
        for name in entered:
            if name.startswith("<"):
                continue
            real = tree.realpath(os.path.join(directory, name))
            if tree.is_cmakes_own(real):
                continue
            relative = tree.relative(real)
            if relative is not None:
                project_files.add(relative)
                if layers.layer_of(relative) is None:
                    unplaced.setdefault(relative, set())
        for includer, line, kind, angle, name, target in includes:
            if includer.startswith("<"):
                continue
            includer_real = tree.realpath(os.path.join(directory, includer))
            source = tree.relative(includer_real)
            if source is None or tree.is_cmakes_own(includer_real):
                continue
            if target is None:
                target = resolve_skipped(directory, includer, angle or kind == "include_next",
                                         name, quoted, bracketed, exists)
                if target is None:
                    refusals.add('%s:%d: includes %s, which the compiler found but this check '
                                 'cannot' % (source, line, spelled(angle, name)))
                    continue
            real = tree.realpath(os.path.join(directory, target))
            relative = tree.relative(real)
            where = "%s:%d: includes %s" % (source, line, spelled(angle, name))
            if relative is not None and relative != name:
                where += ", which is %s" % relative
            from_layer = layers.layer_of(source)
            if from_layer is None:
                continue  # refused as a file of its own
            if relative is None:
                if from_layer not in SYSTEM_INCLUDERS:
                    header = system_name(real, search_dirs)
                    if not is_portable_header(header):
                        refusals.add("%s: %s is a system header of neither the C or C++ "
                                     "standard library nor a listed library; only platform/linux "
                                     "includes those" % (where, header))
                continue
            to_layer = layers.layer_of(relative)
            if to_layer is None:
                unplaced.setdefault(relative, set()).add(where)
            elif not layers.may_include(from_layer, to_layer):
                refusals.add("%s: %s may not include %s" % (where, from_layer, to_layer))
    for relative, wheres in unplaced.items():
        for where in wheres or [""]:
            refusals.add("%s%s is in no known layer" % (where + ": " if where else "", relative))
    return sorted(refusals), project_files


def spelled(angle, name):
    return "<%s>" % name if angle else '"%s"' % name


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--build-dir", help="where generated sources live; "
                        "the folder of --compile-commands unless given")
    parser.add_argument("--layers", help="the layers the build links (layers.json); the one beside "
                        "--compile-commands unless given")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--batch", type=int, default=64, help="units read in one compiler run")
    options = parser.parse_args()

    started = time.monotonic()
    tree = Tree(options.source_dir,
                options.build_dir or os.path.dirname(os.path.abspath(options.compile_commands)))
    layers_file = options.layers or os.path.join(
        os.path.dirname(os.path.abspath(options.compile_commands)), "layers.json")
    try:
        layers = read_layers(layers_file)
    except (OSError, ValueError) as failure:
        print("No layers to check against (%s): %s" % (layers_file, failure), file=sys.stderr)
        return 2
    try:
        groups = read_compile_commands(options.compile_commands)
    except (OSError, ValueError, KeyError) as failure:
        print("No compile commands to check: %s" % failure, file=sys.stderr)
        return 2
    units = list(batches(groups, max(1, options.batch)))
    # The largest batches first, so the last one to finish is a short one.
    units.sort(key=lambda u: len(u.files), reverse=True)
    results = []
    with concurrent.futures.ThreadPoolExecutor(max(1, options.jobs)) as pool:
        futures = {pool.submit(read_unit, unit): unit for unit in units}
        for future in concurrent.futures.as_completed(futures):
            try:
                results.append((futures[future], future.result()))
            except RuntimeError as failure:
                print("The compiler could not read a unit, so the includes are unchecked:\n%s"
                      % failure, file=sys.stderr)
                return 2
    refusals, project_files = check(tree, layers, results)
    count = sum(len(files) for files in groups.values())
    elapsed = time.monotonic() - started
    if refusals:
        print("Includes the layers do not allow:")
        for refusal in refusals:
            print(refusal)
        print("Includes must point to the same layer or one its library links, and to a known folder.")
        return 1
    print("Every include of %d units (%d files of the tree) is allowed; read in %.1f s."
          % (count, len(project_files), elapsed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
