#!/usr/bin/env python3
"""Refuses what a batch of sources would change the meaning of: a file-local name another source of
the same target also defines, and a using-directive at namespace scope.

The build compiles each target's sources eight at a time, as one unit (CMake's unity build). In one
unit the unnamed namespaces of its sources are one namespace, and what a source declares at
namespace scope is seen by every source after it. Two file-local definitions of one name then meet:
two types or variables no longer compile, and two functions become overloads of one name, so a call
can quietly reach the other source's function. Which sources share a batch changes whenever a
source is added, so the rule holds for the whole target:

- A function, variable or type defined at namespace scope and file-local (in an unnamed namespace,
  `static`, a const variable, an alias, an enumerator of an unscoped enum among these) has a name
  no other source of its target defines in the same namespace, file-local or not. Aliases of one
  type, spelled alike, may share their name, and so may operators, which the types of their
  operands choose.
- A batched source has no using-directive at namespace scope (global, named or unnamed), other than
  one of the standard library's literals (`using namespace std::chrono_literals`): it would reach
  the sources after it. Inside a function it reaches only that function.

The sources of each target come from compile_commands.json: an entry of a folder "Unity" is a batch
CMake wrote, whose #include lines name its sources, and its target is the CMakeFiles/<target>.dir
folder that holds it. Any other entry is a source compiled alone, exempt, unless the build made no
batch at all; then each source counts with the others of its target, as the batched build would
compile it.

Universal Ctags reads the sources, one run for all of them, without the preprocessor: a name a
macro makes is not seen, and a macro invocation followed by a body (TEST(...) { }), which ctags
takes for a function, is not counted as one when its name is all capitals.

Usage: check_batches.py --source-dir DIR --compile-commands FILE [--ctags CTAGS]
Ends with 0 when nothing is refused, 1 when something is, 2 when it cannot run.
"""

import argparse
import collections
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

from unity_batches import batched_sources, is_batch, output_of

TYPES = ("class", "struct", "union", "enum")
DEFINITIONS = ("function", "variable", "typedef") + TYPES
LITERALS = re.compile(r"(::)?std::(literals::)?\w+_literals")
MACRO = re.compile(r"[A-Z][A-Z0-9_]*")
TARGET_FOLDER = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir(?:/|$)")


def find_ctags(named):
    for name in [named] if named else ["ctags-universal", "universal-ctags", "ctags"]:
        found = shutil.which(name)
        if found:
            version = subprocess.run([found, "--version"], capture_output=True, text=True).stdout
            if version.startswith("Universal Ctags") and "+json" in version:
                return found
    return None


def target_of(path, build_dir):
    """The CMakeFiles/<target>.dir folder of an object or batch, relative to the build folder, and
    the target's name; None when the path is in no such folder."""
    relative = os.path.relpath(path, build_dir) if os.path.isabs(path) else path
    match = TARGET_FOLDER.search(relative.replace(os.sep, "/"))
    if not match:
        return None
    return relative.replace(os.sep, "/")[:match.end()].rstrip("/"), match.group(1)


def read_targets(path):
    """{target: (name, [batched sources])}, from compile_commands.json and the batches it names."""
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    build_dir = os.path.dirname(os.path.abspath(path))
    batched = collections.OrderedDict()
    alone = collections.OrderedDict()
    for entry in entries:
        directory = os.path.join(build_dir, entry["directory"])
        file = os.path.normpath(os.path.join(directory, entry["file"]))
        if is_batch(file):
            target = target_of(file, build_dir) or (file, file)
            batched.setdefault(target, []).extend(batched_sources(file, directory))
        else:
            arguments = entry.get("arguments") or shlex.split(entry.get("command", ""))
            output = output_of(arguments, entry)
            target = target_of(os.path.join(directory, output), build_dir) if output else None
            alone.setdefault(target or (file, file), []).append(file)
    if not batched:
        # Built without batches: each target's sources are read as the batched build joins them.
        return {target: (target[1], files) for target, files in alone.items()}
    return {target: (target[1], files) for target, files in batched.items()}


def run_ctags(ctags, files):
    if any("\n" in file for file in files):
        raise RuntimeError("a source path holds a line break")
    command = [ctags, "-f", "-", "--output-format=json", "--sort=no", "--language-force=C++",
               "--kinds-C++=+U-d-h-m", "--extras=+r", "--fields=+nKspEt", "--fields-C++=+{properties}",
               "-L", "-"]
    done = subprocess.run(command, input="\n".join(files), capture_output=True, text=True,
                          errors="surrogateescape")
    if done.returncode != 0:
        raise RuntimeError("%s ended with %d:\n%s" % (" ".join(command), done.returncode, done.stderr[-4000:]))
    tags = collections.defaultdict(list)
    for line in done.stdout.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            tags[os.path.normpath(tag["path"])].append(tag)
    return tags


class Definition:
    def __init__(self, key, kind, line, local, typeref):
        self.key = key
        self.kind = kind
        self.line = line
        self.local = local
        self.typeref = typeref


def is_anonymous(part):
    return part.startswith("__anon")


def scope_parts(tag):
    scope = tag.get("scope")
    return scope.split("::") if scope else []


def at_namespace_scope(tag):
    return tag.get("scopeKind", "namespace") == "namespace"


def without_template_arguments(text):
    while True:
        shorter = re.sub(r"<[^<>]*>", "", text)
        if shorter == text:
            return text
        text = shorter


def is_const_object(type_text):
    words = re.findall(r"\w+|[*&]", without_template_arguments(type_text))
    return bool(words) and (words[-1] == "const" or (words[0] == "const" and "*" not in words and "&" not in words))


def declared_file_local(tag):
    """Whether a variable at namespace scope has internal linkage by its declaration: `static`, or
    const (constexpr included) and neither inline nor extern."""
    if "static" in tag.get("properties", "").split(","):
        return True
    pattern = tag.get("pattern", "")
    line = pattern[2:-2] if pattern.startswith("/^") and pattern.endswith("$/") else pattern
    before = re.split(r"\b%s\b" % re.escape(tag["name"]), line, maxsplit=1)[0]
    words = re.findall(r"\w+", without_template_arguments(re.sub(r"\[\[.*?\]\]", "", before)))
    if "static" in words:
        return True
    if "extern" in words or "inline" in words:
        return False
    typeref = tag.get("typeref", "").removeprefix("typename:")
    return "constexpr" in words or is_const_object(typeref or before)


def definitions(tags):
    """The file's definitions at namespace scope, each name once (its first line), by key: the named
    namespaces around it and its name."""
    enums = {}
    for tag in tags:
        if tag["kind"] == "enum":
            enums["::".join(scope_parts(tag) + [tag["name"]])] = tag
    found = {}

    def add(key, kind, line, local, typeref=""):
        if key in found:
            found[key].local = found[key].local or local
        else:
            found[key] = Definition(key, kind, line, local, typeref)

    for tag in tags:
        kind, name = tag["kind"], tag["name"]
        if is_anonymous(name):
            continue
        if kind == "enumerator":
            # An unscoped enum's enumerators are names of the namespace around it.
            enum = enums.get(tag.get("scope", ""))
            if enum is None or "scopedenum" in enum.get("properties", "") or not at_namespace_scope(enum):
                continue
            parts = scope_parts(enum)
            local = any(map(is_anonymous, parts))
        elif kind in DEFINITIONS and at_namespace_scope(tag):
            # A macro's invocation with a body, or an operator, which its operands' types choose.
            if kind == "function" and (MACRO.fullmatch(name) or re.match(r"operator\b", name)):
                continue
            parts = scope_parts(tag)
            local = (any(map(is_anonymous, parts)) or kind == "typedef" or
                     "static" in tag.get("properties", "").split(",") or
                     (kind == "variable" and declared_file_local(tag)))
        else:
            continue
        key = "::".join([part for part in parts if not is_anonymous(part)] + [name])
        typeref = tag.get("typeref", "").removeprefix("typename:") if kind == "typedef" else ""
        add(key, kind, tag["line"], local, " ".join(typeref.split()))
    return found


def using_directives(tags):
    return [tag for tag in tags if tag["kind"] == "using" and at_namespace_scope(tag)
            and not LITERALS.fullmatch(tag["name"])]


def check(targets, tags, shown):
    shared = collections.defaultdict(list)  # (name, sites) -> targets
    directives = set()
    per_file = {file: definitions(file_tags) for file, file_tags in tags.items()}
    for target, (name, files) in targets.items():
        by_key = collections.defaultdict(list)
        for file in dict.fromkeys(files):
            for definition in per_file.get(file, {}).values():
                by_key[definition.key].append((file, definition))
            for tag in using_directives(tags.get(file, [])):
                directives.add((shown(file), tag["line"], tag["name"]))
        for key, found in by_key.items():
            if len(found) < 2 or not any(definition.local for _, definition in found):
                continue
            if all(d.kind == "typedef" for _, d in found) and len({d.typeref for _, d in found}) == 1:
                continue  # aliases of one type
            sites = tuple(sorted("%s:%d (%s%s)" % (shown(file), d.line, "file-local " if d.local else "",
                                                   "alias" if d.kind == "typedef" else d.kind)
                                 for file, d in found))
            shared[(key, sites)].append(name)
    refusals = ["%s is defined in more than one source of %s, file-local in some: %s"
                % (key, ", ".join(sorted(set(names))), ", ".join(sites))
                for (key, sites), names in shared.items()]
    return sorted(refusals), ["%s:%d: using namespace %s at namespace scope reaches the sources after it in its "
                              "batch" % directive for directive in sorted(directives)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source-dir", required=True, help="paths are shown relative to it")
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--ctags", help="Universal Ctags; found on the PATH unless given")
    options = parser.parse_args()

    started = time.monotonic()
    ctags = find_ctags(options.ctags)
    if ctags is None:
        print("Universal Ctags with JSON output is needed (scripts/setup.sh installs it).", file=sys.stderr)
        return 2
    try:
        targets = read_targets(options.compile_commands)
    except (OSError, ValueError, KeyError) as failure:
        print("No compile commands to check: %s" % failure, file=sys.stderr)
        return 2
    files = sorted({file for _, sources in targets.values() for file in sources})
    if not files:
        print("No sources to check in %s." % options.compile_commands, file=sys.stderr)
        return 2
    try:
        tags = run_ctags(ctags, files)
    except (RuntimeError, ValueError) as failure:
        print("Ctags could not read the sources: %s" % failure, file=sys.stderr)
        return 2
    source_dir = os.path.realpath(options.source_dir)

    def shown(file):
        real = os.path.realpath(file)
        return os.path.relpath(real, source_dir) if real.startswith(source_dir + os.sep) else file

    shared, directives = check(targets, tags, shown)
    elapsed = time.monotonic() - started
    if shared or directives:
        if shared:
            print("Names a batch would join:")
            print("\n".join(shared))
            print("Give each file-local function, variable or type a name no other source of its target "
                  "defines at namespace scope.")
        if directives:
            print("Using-directives a batch would carry into other sources:")
            print("\n".join(directives))
            print("Put the directive inside the function that uses it, or qualify the names; only "
                  "std::*_literals may stand at namespace scope.")
        return 1
    print("No file-local name is defined twice in a target and no using-directive stands at namespace "
          "scope in the %d batched sources of %d targets; read in %.1f s." % (len(files), len(targets), elapsed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
