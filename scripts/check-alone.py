#!/usr/bin/env python3
"""Checks that every source and header compiles on its own (syntax only), on every core.

Reads the compile database of a tree configured without combined files, and the tracked headers
(NUL-separated on stdin). A source takes its own command; a header takes the command of a source
in its folder (or, failing that, the nearest folder above), so that it sees the same include
paths and definitions as the code beside it. A header that some source includes first is shown
to stand alone by that source's compile (here or in a build named below) and is not checked again.

A check that passed is remembered, outside the tree, with every file it read and their contents'
digests: while none of them changed it is not run again, so a second clone or a second run pays
only for what changed. A pass is remembered only when none of the files it read changed after its
compile began: the digests must be of what the compile read, not of what was saved meanwhile.
Runs at once may share the remembered passes: each is written whole under a name of its own and
then put in place, and one that cannot be read counts as not passed.
A source that a build named after the cache folder (TREE:TARGET,...) compiles in a compile of its
own is left to that build: that tree compiles it anyway.
Usage: check-alone.py ROOT COMPILE_COMMANDS JOBS CACHE_DIR [TREE:TARGET,...]... < headers
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import stat
import subprocess
import sys
import tempfile
import threading
import time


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


def first_include(source, directory, arguments):
    """The file the source's first #include names, found as the compiler finds it (the source's
    folder for a quoted name, then -iquote, -I and -isystem in order), or None."""
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#include"):
                name = line[len("#include"):].strip()
                break
        else:
            return None
    quoted = name.startswith('"')
    name = name.strip('"<>')
    folders = [os.path.dirname(source)] if quoted else []
    kinds = ("-iquote", "-I", "-isystem") if quoted else ("-I", "-isystem")
    for i, arg in enumerate(arguments):
        for kind in kinds:
            if arg == kind and i + 1 < len(arguments):
                folders.append(arguments[i + 1])
            elif arg.startswith(kind) and len(arg) > len(kind):
                folders.append(arg[len(kind):])
    for folder in folders:
        path = os.path.join(directory, folder, name)
        if os.path.isfile(path):
            return os.path.realpath(path)
    return None


def compiled_alone(tree, targets):
    """The sources that building targets in tree compiles each in a compile of its own: those with
    a command of their own, and those alone in a combined file."""
    listed = subprocess.run(["ninja", "-C", tree, "-t", "inputs"] + targets, capture_output=True, text=True,
                            check=True).stdout.split()
    needed = {os.path.realpath(os.path.join(tree, path)) for path in listed}
    alone = set()
    for entry in json.load(open(os.path.join(tree, "compile_commands.json"))):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path not in needed:
            continue
        if "/Unity/" in path:
            included = re.findall(r'^#include "([^"]+)"', open(path).read(), re.M)
            if len(included) == 1:
                alone.add(os.path.realpath(included[0]))
        elif path.endswith((".c", ".cpp")):
            alone.add(path)
    return alone


def checks(root, database, headers):
    """(folder to run in, command, file) for each file to check."""
    by_folder = {}
    seen = set()
    first = set()  # headers a source includes first: that source's compile shows they stand alone
    out = []
    for entry in database:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not source.startswith(root + os.sep) or source in seen:
            continue
        seen.add(source)
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        arguments = [a for a in arguments if a != entry["file"]]
        # A header takes the widest command of its folder: the target that sees the most.
        folder = os.path.dirname(source)
        if folder not in by_folder or len(arguments) > len(by_folder[folder][1]):
            by_folder[folder] = (entry["directory"], arguments)
        out.append((entry["directory"], syntax_only(arguments, source), source))
        first.add(first_include(source, entry["directory"], arguments))
    for header in headers:
        path = os.path.join(root, header)
        if os.path.realpath(path) in first:
            continue
        folder = os.path.dirname(path)
        while folder.startswith(root) and folder not in by_folder:
            folder = os.path.dirname(folder)
        if folder not in by_folder:
            continue  # no code of ours beside it is compiled
        directory, arguments = by_folder[folder]
        out.append((directory, syntax_only(arguments, path, "c++"), path))
    return out


# The clock the kernel stamps files with: a file changed after a reading of it has a change time
# no earlier than that reading.
CLOCK_FILE_TIMES = getattr(time, "CLOCK_REALTIME_COARSE", 5)


def file_clock():
    return time.clock_gettime_ns(CLOCK_FILE_TIMES)


class Digests:
    """Digests of files by path, each with when the file last changed; "missing" for what is no
    regular file, which matches no digest. A digest is taken again whenever the file is no longer
    the one it was taken of."""

    def __init__(self):
        self.known = {}
        self.lock = threading.Lock()

    @staticmethod
    def identity(status):
        return (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns, status.st_ctime_ns)

    def taken(self, path):
        """(digest, change time in ns) of the file now; the change time is None for a missing file
        or one that changed while it was read."""
        try:
            now = self.identity(os.stat(path))
        except (OSError, ValueError):
            return "missing", None
        with self.lock:
            if path in self.known and self.known[path][0] == now:
                return self.known[path][1], now[4]
        found, changed = "missing", None
        try:
            with os.fdopen(os.open(path, os.O_RDONLY | os.O_NONBLOCK), "rb") as f:
                before = os.fstat(f.fileno())
                if stat.S_ISREG(before.st_mode):
                    digest = hashlib.sha256()
                    for chunk in iter(lambda: f.read(1 << 16), b""):
                        digest.update(chunk)
                    after = os.fstat(f.fileno())
                    if self.identity(before) == self.identity(after):
                        found, changed = digest.hexdigest(), after.st_ctime_ns
                        with self.lock:
                            self.known[path] = (self.identity(after), found)
        except (OSError, ValueError):
            pass
        return found, changed

    def of(self, path):
        return self.taken(path)[0]


def relative(root, text):
    # Paths inside the clone are kept relative to it, so clones in other folders share results.
    return re.sub(re.escape(root) + r"(?=/|$|\0)", "<root>", text)


def absolute(root, text):
    return text.replace("<root>", root)


def main():
    root, database_path, jobs, cache = os.path.realpath(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    database = json.load(open(database_path))
    headers = [h for h in sys.stdin.read().split("\0") if h]
    built_alone = set()
    for named in sys.argv[5:]:
        tree, _, targets = named.rpartition(":")
        built_alone |= compiled_alone(tree, targets.split(","))
    todo = [item for item in checks(root, database, headers) if item[2] not in built_alone]
    try:
        os.makedirs(cache, exist_ok=True)
    except OSError:
        pass  # nothing is remembered
    digests = Digests()

    def key(directory, command):
        text = relative(root, directory + "\0" + "\0".join(command))
        return os.path.join(cache, hashlib.sha256(text.encode()).hexdigest())

    def passed_before(path):
        # Whatever sits there is read only when it is a small regular file: never waits, never
        # fails the check.
        try:
            handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            with os.fdopen(handle, "rb") as f:
                if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                    return False
                text = f.read((1 << 20) + 1)
            if len(text) > 1 << 20:
                return False
            lines = text.decode("utf-8").splitlines()
        except (OSError, ValueError):
            return False
        entries = [line.split(" ", 1) for line in lines]
        return bool(entries) and all(
            len(entry) == 2 and re.fullmatch("[0-9a-f]{64}", entry[0]) and entry[1]
            and digests.of(absolute(root, entry[1])) == entry[0] for entry in entries)

    def remember(path, files, began):
        lines = []
        for name in files:
            digest, changed = digests.taken(name)
            if changed is None or changed >= began:
                return  # changed since the compile began: what it read is not known
            lines.append("%s %s\n" % (digest, relative(root, name)))
        text = "".join(lines)
        try:
            handle, temporary = tempfile.mkstemp(dir=cache, prefix=".new-")
        except OSError:
            return  # not remembered: checked again next time
        try:
            with os.fdopen(handle, "w") as f:
                f.write(text)
            os.replace(temporary, path)
        except OSError:
            try:
                os.unlink(temporary)
            except OSError:
                pass

    def run(item):
        directory, command, source = item
        remembered = key(directory, command)
        if passed_before(remembered):
            return source, None, True
        # clang removes a dependency file it cannot finish, so it gets a folder of its own.
        with tempfile.TemporaryDirectory() as folder:
            deps = os.path.join(folder, "deps.d")
            began = file_clock()
            result = subprocess.run(command + ["-MD", "-MF", deps], cwd=directory, capture_output=True, text=True)
            if result.returncode != 0:
                return source, result.stdout + result.stderr, False
            names = open(deps).read().split(":", 1)[1].replace("\\\n", " ").split()
        files = sorted({os.path.realpath(os.path.join(directory, n)) for n in names if n and n != "\\"})
        remember(remembered, files, began)
        return source, None, False

    failed = []
    reused = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, output, was_reused in pool.map(run, todo):
            reused += was_reused
            if output is not None:
                failed.append((source, output))
    for source, output in failed:
        print(output, end="")
    for source, _ in failed:
        print("does not compile on its own: " + os.path.relpath(source, root))
    left = " (%d sources left to a build that compiles them alone)" % len(built_alone) if built_alone else ""
    print("%d files checked, %d of them unchanged since they last passed, %d fail%s" % (
        len(todo), reused, len(failed), left))
    return 1 if failed else 0


sys.exit(main())
