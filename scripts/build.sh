#!/usr/bin/env bash
# Configures and builds Norvane into build-<name>.  Usage: build.sh <name> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: build.sh <name> [cmake options...]}
shift
cmake -S . -B "build-$name" -G Ninja "$@" >/dev/null
cmake --build "build-$name" -j "$(nproc)"
