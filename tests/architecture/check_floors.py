#!/usr/bin/env python3
"""Checks that every file of src/ includes only from its own floor or the floors below it
(docs/architecture.md). Window pieces (files that include Qt or the window's header) stand on
the top floor of src/ whatever their folder. Prints each include that reaches up; exits 1 if
there is any."""
import pathlib
import re
import sys

# Each folder and the folders its files may include from (its own floor and those below).
BELOW = {
    "common": set(),
    "core": {"common"},
    "console": {"common", "core"},
    "monitor": {"common", "core"},
    "discovery": {"common", "core", "console"},
    "drives": {"common", "core", "console"},
    "agent": {"common", "core", "console", "discovery"},
    "scheduler": {"common", "core", "console", "discovery"},
    "metrics": {"common", "core", "console", "discovery", "agent", "scheduler"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def is_window_piece(text):
    return re.search(r'^\s*#\s*include\s+[<"](Q[A-Za-z]+|app/norvane\.h)', text, re.M) is not None


def main(src):
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        text = path.read_text(encoding="utf-8")
        if folder not in BELOW or is_window_piece(text):
            continue  # app/ and the window's pieces may use everything below them
        allowed = BELOW[folder] | {folder}
        for included in INCLUDE.findall(text):
            if included not in allowed:
                wrong.append(f"{path.relative_to(src.parent)}: includes from {included}/")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")))
