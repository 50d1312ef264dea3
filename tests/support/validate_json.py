#!/usr/bin/python3
"""Validates JSON documents against a JSON Schema (draft-07) with python3-jsonschema.

Usage: validate_json.py SCHEMA DOCUMENT [--lines]
  --lines: DOCUMENT holds one host per line (--jsonl), each validated against the schema's
           host definition.
Prints "valid" and exits 0, or prints each violation with its path and exits 1.
"""
import json
import sys

import jsonschema


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--lines"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    if len(sys.argv) == 4:
        schema = {"$ref": "#/definitions/host", "definitions": schema["definitions"]}
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    with open(sys.argv[2], encoding="utf-8") as f:
        text = f.read()
    documents = [json.loads(line) for line in text.splitlines() if line.strip()] \
        if len(sys.argv) == 4 else [json.loads(text)]
    errors = [e for d in documents for e in validator.iter_errors(d)]
    for e in errors:
        print("/".join(str(p) for p in e.absolute_path) + ": " + e.message)
    if errors:
        return 1
    print("valid")
    return 0


if __name__ == "__main__":
    sys.exit(main())
