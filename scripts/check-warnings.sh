#!/usr/bin/env bash
# Builds the two build types the test build does not: Release (the one run.sh starts and
# package.sh packages: already built when they ran) and Debug (with the tests and benchmarks),
# each with compiler warnings as errors. The test, sanitizer,
# fuzz and Windows builds fail on a warning themselves when CI is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export CI=${CI:-true}
"$root/scripts/build-release.sh"
"$root/scripts/build.sh" debug -DCMAKE_BUILD_TYPE=Debug
echo "check-warnings: Release and Debug build without a warning"
