#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds everything and runs the
# whole test suite: unit tests, host tests against the built .vst3, the window
# and real-time tests under a virtual X server, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer with short fuzzer runs, and
# the concurrency stress test under ThreadSanitizer. After the release tests the
# VST3 validator and pluginval check the built bundles (../shared/conformance).
# Then the Debian package is built from the release tree and checked without
# installing it, and the VST3 plug-in and tavik-render are built against
# JUCE 8.0.4 (when ../shared/frameworks has it) and the VST3 validated.
# TAVIK_SKIP_SANITIZERS=1 stops after the first part (for quick local runs).
#
# TAVIK_STRICT=1 (.ci/run sets it): every stage must run. What would make one
# skip (the conformance tools or JUCE 8.0.4 missing beside the checkout, no
# Ardour, TAVIK_SKIP_SANITIZERS=1) fails the run before the first build, and
# a test that reports itself skipped fails it too. Without it, each skip is
# said where it happens and again at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
xvfb="$here/scripts/with-xvfb.sh"
strict="${TAVIK_STRICT:-0}"
conformance_tools="${TAVIK_CONFORMANCE_DIR:-$here/../shared/conformance}"
frameworks="${TAVIK_FRAMEWORKS_DIR:-$here/../shared/frameworks}"
skipped=()
run_start=$(date +%s)

# skip WHAT: a part of the run that did not happen (allowed outside strict mode).
skip() {
    if [[ "$strict" == 1 ]]; then echo "FAIL (strict mode): $1"; exit 1; fi
    echo "== SKIPPED: $1"
    skipped+=("$1")
}
# Said last, so a run that skipped something never reads as a full one.
finish() {
    local took=$(($(date +%s) - run_start))
    echo "== the test command took $((took / 60)) min $((took % 60)) s"
    if ((${#skipped[@]})); then
        echo "== NOT A FULL RUN: ${#skipped[@]} part(s) skipped (TAVIK_STRICT=1 makes each a failure):"
        printf '   - %s\n' "${skipped[@]}"
    fi
}
trap finish EXIT

# Each prints why its part of the run cannot happen here, or nothing.
preflight_conformance() {
    [[ -x "$conformance_tools/pluginval" && -x "$conformance_tools/vst3-validator" ]] \
        || echo "conformance stage: no vst3-validator or pluginval in $conformance_tools"
}
preflight_juce_804() {
    [[ -f "$frameworks/juce-8.0.4.tar.xz" ]] || echo "JUCE 8.0.4 stage: no $frameworks/juce-8.0.4.tar.xz"
}
preflight_sanitizers() {
    [[ "${TAVIK_SKIP_SANITIZERS:-0}" != 1 ]] \
        || echo "sanitizer, package and JUCE 8.0.4 stages: TAVIK_SKIP_SANITIZERS=1 is set"
}
preflight_ardour() {
    local lua
    lua="$(command -v ardour7-lua)" && [[ -f "$lua" && -x "$lua" ]] \
        || { echo "Ardour sessions: no ardour7-lua (Debian's ardour package)"; return; }
    [[ -f "${TAVIK_ARDOUR_HOST_DIR:-$here/../shared/ardour-host}/add-regions.py" ]] \
        || echo "Ardour export: no ardour-host scripts in ${TAVIK_ARDOUR_HOST_DIR:-$here/../shared/ardour-host}"
}
preflight() {
    local check reason failed=0
    for check in preflight_conformance preflight_juce_804 preflight_sanitizers preflight_ardour; do
        reason="$("$check")"
        [[ -n "$reason" ]] || continue
        if [[ "$strict" == 1 ]]; then
            echo "FAIL (strict mode, before building): $reason"; failed=1
        else
            echo "note: $reason; it will be skipped"
        fi
    done
    return "$failed"
}

# run_ctest DIR [ctest options...]: no test selected is an error, and in strict
# mode so is a test that skipped itself (ctest lists it as "did not run").
run_ctest() {
    local dir="$1"; shift
    local log="$dir/ctest.log" not_run
    (cd "$dir" && "$xvfb" ctest --output-on-failure --no-tests=error "$@") 2>&1 | tee "$log"
    not_run="$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^[[:space:]]*//' || true)"
    if [[ -n "$not_run" ]]; then
        skip "tests in $(basename "$dir")/ that did not run: $(paste -sd, - <<< "$not_run" | sed 's/,/, /g')"
    fi
}

"$here/scripts/setup.sh" --tests > /dev/null
preflight || exit 1
echo "== set-up took $SECONDS s"

echo "== release build and tests"
# The same tree install.sh builds into, with the tests and benchmarks switched on.
configure_and_build "$here/build" all -DTAVIK_WERROR=ON -DTAVIK_BUILD_TESTS=ON -DTAVIK_BUILD_BENCHMARKS=ON
run_ctest "$here/build" -j "$jobs" -LE slow
echo "== release stage took $SECONDS s (set-up included)"

echo "== conformance: the VST3 validator and pluginval on the built VST3 and LV2"
conformance_start=$SECONDS
if [[ -n "$(preflight_conformance)" ]]; then
    skip "$(preflight_conformance)"
else
    TAVIK_CONFORMANCE_DIR="$conformance_tools" "$here/scripts/conformance.sh" "$here/build"
fi
echo "== conformance stage took $((SECONDS - conformance_start)) s"

if [[ -n "$(preflight_sanitizers)" ]]; then
    skip "$(preflight_sanitizers)"
    exit 0
fi

# clang 14's leak checker reads a guessed header in front of each dynamic TLS
# block it sees through __tls_get_addr; when a block from the plug-in's module
# happens to sit 16 bytes into a page, that guess is garbage and the checker
# crashes at exit ("Tracer caught signal 11"), depending only on where the heap
# lands. The blocks stay reachable from the thread's own TLS vector, which the
# checker scans anyway, so leaks are still found with the hook off.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$here/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

SECONDS=0
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, tests and fuzzers"
# The tools that draw the editor for the documents are tested nowhere here: left out.
CC=clang CXX=clang++ configure_and_build "$here/build-asan" all -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZE=address,undefined -DTAVIK_FUZZ=ON -DTAVIK_BUILD_BENCHMARKS=OFF -DTAVIK_BUILD_PICTURE_TOOLS=OFF
run_ctest "$here/build-asan" -j "$jobs" -LE "slow|bench"

echo "== sanitizer stage took $SECONDS s"
SECONDS=0
echo "== ThreadSanitizer stress test"
configure_and_build "$here/build-tsan" tavik_stress_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZE=thread -DTAVIK_BUILD_BENCHMARKS=OFF -DTAVIK_BUILD_PICTURE_TOOLS=OFF
TAVIK_STRESS_SECONDS="${TAVIK_STRESS_SECONDS:-30}" run_ctest "$here/build-tsan" -L stress
echo "== thread-sanitizer stage took $SECONDS s"

# ---- The Debian package, from the release tree above: built, then read ----
SECONDS=0
echo "== Debian package from build/: lintian, control fields, file list"
"$here/scripts/build-deb.sh"
deb="$here/out/ostrawerk-tavik_$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)_$(dpkg --print-architecture).deb"
"$here/tests/package/package-tests.sh" "$deb" "$here/build"
echo "== package stage took $SECONDS s"

# ---- JUCE 8.0.4, the oldest framework release the build takes ----
SECONDS=0
juce_804_archive="$frameworks/juce-8.0.4.tar.xz"
validator="$conformance_tools/vst3-validator"
if [[ -f "$juce_804_archive" ]]; then
    echo "== JUCE 8.0.4: the VST3 plug-in and tavik-render, and the VST3 validator"
    # Inside the checkout, so the compiler cache sees the same relative paths in every clone.
    juce_804="$here/.deps/juce-8.0.4"
    if [[ ! -f "$juce_804/CMakeLists.txt" ]]; then
        rm -rf "$juce_804.partial" && mkdir -p "$juce_804.partial"
        tar -xJf "$juce_804_archive" -C "$juce_804.partial" --strip-components=1
        mv "$juce_804.partial" "$juce_804"
    fi
    "$here/scripts/patch-juce.sh" "$juce_804"
    build_804="$here/build-juce-8.0.4"
    # What it validates and what it compares with the release build, no more.
    configure_and_build "$build_804" "OstrawerkTavik_VST3 tavik-render" \
        -DTAVIK_JUCE_DIR="$juce_804" -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCHMARKS=OFF
    vst3_804="$build_804/src/OstrawerkTavik_artefacts/Release/VST3/Ostrawerk Tavik.vst3"
    "$build_804/tools/render/tavik-render" --version | grep -q "Built with JUCE 8.0.4" \
        || { echo "FAIL: the 8.0.4 tavik-render does not say it was built with JUCE 8.0.4"; exit 1; }
    # The framework's patch level changes nothing of the sound: the demo renders
    # bit for bit as the release build renders it.
    demo="$(mktemp -d)"
    "$here/build/tools/render/tavik-render" --plugin "$here/build/src/OstrawerkTavik_artefacts/Release/VST3/Ostrawerk Tavik.vst3" \
        --demo "$demo/in.wav" "$demo/release.wav" > /dev/null
    "$build_804/tools/render/tavik-render" --plugin "$vst3_804" "$demo/in.wav" "$demo/juce-8.0.4.wav" > /dev/null
    cmp "$demo/release.wav" "$demo/juce-8.0.4.wav" \
        || { echo "FAIL: the JUCE 8.0.4 build renders the demo otherwise than the release build"; exit 1; }
    rm -rf "$demo"
    echo "ok: the JUCE 8.0.4 build renders the demo bit for bit as the release build"
    if [[ -x "$validator" ]]; then
        "$validator" -e "$vst3_804" > "$build_804/vst3-validator.txt" 2>&1 \
            || { tail -n 40 "$build_804/vst3-validator.txt"; echo "FAIL: the VST3 validator failed on the JUCE 8.0.4 build"; exit 1; }
        grep -q "^Result: [0-9]* tests passed, 0 tests failed" "$build_804/vst3-validator.txt" \
            || { tail -n 40 "$build_804/vst3-validator.txt"; echo "FAIL: the VST3 validator reports failures on the JUCE 8.0.4 build"; exit 1; }
        echo "ok: VST3 validator on the JUCE 8.0.4 build: $(grep '^Result:' "$build_804/vst3-validator.txt")"
    else
        skip "VST3 validator on the JUCE 8.0.4 build: no $validator"
    fi
else
    skip "JUCE 8.0.4 stage: no $juce_804_archive"
fi
echo "== JUCE 8.0.4 stage took $SECONDS s"
