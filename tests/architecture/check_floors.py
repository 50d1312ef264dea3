#!/usr/bin/env python3
"""Checks that every file of the tree includes only from its own floor or the floors its library
links (docs/architecture.md). The floors come from the build: floors.json, which CMake writes
with each library's source folders and the libraries it links. An include written with "..",
an include of the tree in angle brackets, or one of a file in no library's folder is refused.
Prints each wrong include; exits 1 if there is any.

Usage: check_floors.py FLOORS_JSON SOURCE_ROOT"""
import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".hxx", ".ipp", ".inl", ".c", ".cc", ".cpp", ".cxx")


def closure(floors, name):
    """`name` and every library it links, directly or through others."""
    seen, todo = set(), [name]
    while todo:
        one = todo.pop()
        if one not in seen:
            seen.add(one)
            todo.extend(floors[one]["links"])
    return seen


def owners(floors):
    """Each source folder and the one library it belongs to."""
    owner = {}
    for name, floor in floors.items():
        for folder in floor["folders"]:
            if owner.setdefault(folder, name) != name:
                raise SystemExit(f"{folder}/ belongs to both {owner[folder]} and {name}")
    return owner


def check(floors, root):
    owner = owners(floors)
    trees = {folder.split("/")[0] for folder in owner}
    # The include roots of the build: src/ for the libraries, the checkout for norvane-cli.
    roots = [root / "src", root]
    # The names an include of the tree starts with: src/'s folders and the checkout's.
    tops = {pathlib.Path(folder).relative_to(r.relative_to(root)).parts[0]
            for folder in owner for r in roots
            if pathlib.Path(folder).is_relative_to(r.relative_to(root)) and
            pathlib.Path(folder) != r.relative_to(root)}
    wrong = []
    for tree in sorted(trees):
        for path in sorted((root / tree).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            rel = path.relative_to(root)
            mine = owner.get(rel.parent.as_posix())
            if mine is None:
                wrong.append(f"{rel}: in no library's folder")
                continue
            allowed = closure(floors, mine)
            for bracket, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
                first = name.split("/")[0]
                if ".." in name.split("/"):
                    wrong.append(f"{rel}: includes {name} through ..")
                    continue
                if bracket == "<":
                    if first in tops:
                        wrong.append(f"{rel}: includes the tree's {name} in angle brackets")
                    continue
                candidates = [path.parent / name] + [r / name for r in roots]
                target = next((c for c in candidates if c.is_file()), None)
                if target is None:
                    continue  # a system or library header
                folder = target.relative_to(root).parent.as_posix()
                theirs = owner.get(folder)
                if theirs is None:
                    wrong.append(f"{rel}: includes {name}, in no library's folder")
                elif theirs not in allowed:
                    wrong.append(f"{rel}: includes {name} ({theirs}), which {mine} does not link")
    return wrong


def main(floors_json, root):
    floors = json.loads(pathlib.Path(floors_json).read_text(encoding="utf-8"))
    wrong = check(floors, pathlib.Path(root).resolve())
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
