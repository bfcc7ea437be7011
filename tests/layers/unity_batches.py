"""What the checks read of the build's compile_commands.json: the batches of sources CMake wrote for
its unity build (a file of a "Unity" folder, whose #include lines name the sources it compiles) and
the object each entry makes."""

import os
import re

BATCHED_SOURCE = re.compile(r'^\s*#\s*include\s+"(.+)"')


def is_batch(file):
    return os.path.basename(os.path.dirname(file)) == "Unity"


def batched_sources(file, directory):
    """The sources a batch CMake wrote includes, each found as the compiler would find it. Raises
    OSError when the batch cannot be read."""
    with open(file, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    sources = []
    for match in filter(None, map(BATCHED_SOURCE.match, lines)):
        name = match.group(1)
        candidates = [name] if os.path.isabs(name) else [
            os.path.join(os.path.dirname(file), name), os.path.join(directory, name)]
        found = next((c for c in candidates if os.path.isfile(c)), candidates[0])
        sources.append(os.path.normpath(found))
    return sources


def output_of(arguments, entry=None):
    """The object a compile command writes, as the entry names it or its "-o" says; None without."""
    if entry and entry.get("output"):
        return entry["output"]
    for index, argument in enumerate(arguments[:-1]):
        if argument == "-o":
            return arguments[index + 1]
    for argument in arguments:
        if argument.startswith("-o") and len(argument) > 2:
            return argument[2:]
    return None
