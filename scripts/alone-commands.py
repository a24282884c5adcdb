#!/usr/bin/env python3
"""Prints one shell command per file that checks it compiles on its own (syntax only).

Reads the compile database of a tree built without combined files, and the tracked headers
(NUL-separated on stdin). Sources take their own command; a header takes the command of a
source in its folder (or, failing that, the nearest folder above), so that it sees the same
include paths and definitions as the code beside it. A header whose own source includes it
first is checked by that source's pass and not again.
"""
import json
import os
import shlex
import sys


def syntax_only(arguments, source, language=None):
    out = []
    skip = False
    for arg in arguments:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg == source:
            continue
        out.append(arg)
    # A header checked as a file of its own says #pragma once stands in a main file: expected.
    out += ["-fsyntax-only", "-Wno-pragma-once-outside-header"]
    if language:
        out += ["-x", language]
    out.append(source)
    return out


def first_include(source):
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#include"):
                return line[len("#include"):].strip().strip('"<>')
    return None


def main():
    root = os.path.realpath(sys.argv[1])
    database = json.load(open(sys.argv[2]))
    headers = [h for h in sys.stdin.read().split("\0") if h]
    by_folder = {}
    lines = []
    seen = set()
    for entry in database:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(root + os.sep) or source in seen:
            continue
        if os.sep + "build" in source[len(root):]:
            continue  # generated
        seen.add(source)
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        arguments = [a for a in arguments if a != entry["file"]]
        by_folder.setdefault(os.path.dirname(source), (entry["directory"], arguments))
        command = syntax_only(arguments, source)
        lines.append("cd %s && %s" % (shlex.quote(entry["directory"]), shlex.join(command)))
    for header in headers:
        path = os.path.join(root, header)
        own = os.path.splitext(path)[0] + ".cpp"
        if own in seen and first_include(own) == header:
            continue
        folder = os.path.dirname(path)
        while folder.startswith(root) and folder not in by_folder:
            folder = os.path.dirname(folder)
        if folder not in by_folder:
            continue  # no code of ours beside it is compiled (scripts, fuzz seeds)
        directory, arguments = by_folder[folder]
        command = syntax_only(arguments, path, "c++")
        lines.append("cd %s && %s" % (shlex.quote(directory), shlex.join(command)))
    print("\n".join(lines))


main()
