#!/usr/bin/env bash
# Builds Norvane with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole suite,
# then with ThreadSanitizer and runs the threaded suites. Any sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
# -O1 with line tables: reports name file and line, and the builds stay quick.
common=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
        -DNORVANE_BUILD_BENCH=OFF)

# Every report ends the process with a failure status, so its test fails.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

section() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

section "AddressSanitizer + UndefinedBehaviorSanitizer: build"
"$root/scripts/build.sh" asan -DNORVANE_SANITIZE=address "${common[@]}"
section "AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 600)

section "ThreadSanitizer: build"
"$root/scripts/build.sh" tsan -DNORVANE_SANITIZE=thread "${common[@]}"
section "ThreadSanitizer: threaded suites"
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 600)
section "sanitizers: done"
