#!/usr/bin/env bash
# Builds build-release: the Release build without tests or benchmarks that run.sh starts,
# package.sh packages (and the packaging.deb test checks) and check-warnings.sh checks. One
# build for all of them, so each finds it made by the others. Options given are added
# (bench/run.sh adds the benchmarks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/build.sh" release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF \
  -DNORVANE_BUILD_BENCH=OFF -DNORVANE_PACKAGE=ON "$@"
