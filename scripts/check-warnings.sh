#!/usr/bin/env bash
# Builds the two build types the test scripts do not: Release (as run.sh makes it) and Debug
# (with the tests and benchmarks), each with compiler warnings as errors. The test, sanitizer,
# fuzz and Windows builds fail on a warning themselves when CI is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export CI=${CI:-true}
"$root/scripts/build.sh" release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF \
  -DNORVANE_BUILD_BENCH=OFF
"$root/scripts/build.sh" debug -DCMAKE_BUILD_TYPE=Debug
echo "check-warnings: Release and Debug build without a warning"
