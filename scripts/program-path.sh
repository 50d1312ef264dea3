#!/usr/bin/env bash
# Prints where a build put one of its programs, as the build itself lists them
# (BUILD/programs.txt, one "name path" a line), and fails saying why when it cannot.
# Usage: program-path.sh BUILD NAME
set -euo pipefail
build=${1:?usage: program-path.sh BUILD NAME}
name=${2:?usage: program-path.sh BUILD NAME}
list="$build/programs.txt"
[ -f "$list" ] || { echo "program-path: $list is missing: $build is not a configured build" >&2; exit 1; }
path=$(awk -v name="$name" '$1 == name { print substr($0, length(name) + 2); exit }' "$list")
[ -n "$path" ] || { echo "program-path: $build builds no program '$name' ($list)" >&2; exit 1; }
[ -x "$path" ] || { echo "program-path: $path is missing: $build has not built '$name' yet" >&2; exit 1; }
printf '%s\n' "$path"
