#!/usr/bin/env bash
# Configures and builds Norvane into build-<name>.  Usage: build.sh <name> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: build.sh <name> [cmake options...]}
shift
# ccache: paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Under CI (CI set) a compiler warning fails the build.
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "build-$name" -G Ninja -DNORVANE_WERROR="$werror" "$@" >/dev/null
cmake --build "build-$name" -j "$(nproc)"
