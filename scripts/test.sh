#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds everything and runs the
# whole test suite: unit tests, host tests against the built .vst3, the window
# and real-time tests under a virtual X server, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer with short fuzzer runs, and
# the concurrency stress test under ThreadSanitizer. After the release tests the
# VST3 validator and pluginval check the built bundles (../shared/conformance).
# TAVIK_SKIP_SANITIZERS=1 stops after the first part (for quick local runs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
xvfb="$here/scripts/with-xvfb.sh"

"$here/scripts/setup.sh" --tests > /dev/null

echo "== release build and tests"
# The same tree install.sh builds into, with the tests and benchmarks switched on.
configure_and_build "$here/build" all -DTAVIK_WERROR=ON -DTAVIK_BUILD_TESTS=ON -DTAVIK_BUILD_BENCHMARKS=ON
(cd "$here/build" && "$xvfb" ctest --output-on-failure -j "$jobs" -LE slow)

echo "== conformance: the VST3 validator and pluginval on the built VST3 and LV2"
conformance_start=$SECONDS
"$here/scripts/conformance.sh" "$here/build"
echo "== conformance stage took $((SECONDS - conformance_start)) s"

[[ "${TAVIK_SKIP_SANITIZERS:-0}" == 1 ]] && exit 0

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$here/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

echo "== release stage took $SECONDS s"
SECONDS=0
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, tests and fuzzers"
CC=clang CXX=clang++ configure_and_build "$here/build-asan" all -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZE=address,undefined -DTAVIK_FUZZ=ON -DTAVIK_BUILD_BENCHMARKS=OFF
(cd "$here/build-asan" && "$xvfb" ctest --output-on-failure -j "$jobs" -LE "slow|bench")

echo "== sanitizer stage took $SECONDS s"
SECONDS=0
echo "== ThreadSanitizer stress test"
configure_and_build "$here/build-tsan" tavik_stress_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZE=thread -DTAVIK_BUILD_BENCHMARKS=OFF
(cd "$here/build-tsan" && TAVIK_STRESS_SECONDS="${TAVIK_STRESS_SECONDS:-30}" "$xvfb" ctest --output-on-failure -L stress)
echo "== thread-sanitizer stage took $SECONDS s"
