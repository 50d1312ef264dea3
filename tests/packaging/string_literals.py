#!/usr/bin/env python3
"""Prints the string literals of C++ sources, one text a line, for a spelling check of what the
programs say. Adjacent literals are joined, as the compiler joins them; escapes stay as written.
Comments, character literals and raw strings are understood.

Usage: string_literals.py SOURCE_ROOT OUT_DIR  -- writes OUT_DIR/<path of each source>
"""
import os
import re
import sys

RAW = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')
PLAIN = re.compile(r'(?:u8|u|U|L)?"')


def literals(text):
    """The texts of the literals in one source, adjacent ones joined."""
    out, current, i, n = [], None, 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c.isspace():
            i += 1
            continue
        raw = RAW.match(text, i)
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end
            current = (current or "") + text[raw.end():end].replace("\n", " ")
            i = end + len(close)
            continue
        plain = PLAIN.match(text, i)
        if plain and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = plain.end()
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            current = (current or "") + text[plain.end():j]
            i = j + 1
            continue
        if c == "'" and not (i > 0 and text[i - 1].isalnum()):  # a character, not a digit mark
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
        if current is not None:
            out.append(current)
            current = None
    if current is not None:
        out.append(current)
    return out


def main():
    root, out_dir = sys.argv[1], sys.argv[2]
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                texts = literals(f.read())
            target = os.path.join(out_dir, os.path.relpath(path, root))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                # Escapes read as spaces, so "a\nb" is two words, as the program prints them; a
                # line of its own between texts, so no word is taken for the last one repeated.
                f.writelines(re.sub(r"\\.", " ", t) + "\n.\n" for t in texts)


if __name__ == "__main__":
    main()
