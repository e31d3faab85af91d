#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds everything and runs the
# whole test suite: unit tests, host tests against the built .vst3, the window
# and real-time tests under a virtual X server, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer with short fuzzer runs, and
# the concurrency stress test under ThreadSanitizer. After the release tests the
# VST3 validator and pluginval check the built bundles (../shared/conformance).
# Then the Debian package is built from the release tree and checked without
# installing it, and the plug-ins, the app and tavik-render are built against
# JUCE 8.0.4 (when ../shared/frameworks has it) and the VST3 validated.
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

# ---- The Debian package, from the release tree above: built, then read ----
SECONDS=0
echo "== Debian package from build/: lintian, control fields, file list"
"$here/scripts/build-deb.sh"
deb="$here/out/ostrawerk-tavik_$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)_$(dpkg --print-architecture).deb"
"$here/tests/package/package-tests.sh" "$deb" "$here/build"
echo "== package stage took $SECONDS s"

# ---- JUCE 8.0.4, the oldest framework release the build takes ----
SECONDS=0
juce_804_archive="$here/../shared/frameworks/juce-8.0.4.tar.xz"
validator="$here/../shared/conformance/vst3-validator"
if [[ -f "$juce_804_archive" ]]; then
    echo "== JUCE 8.0.4: the plug-ins, the app and tavik-render, and the VST3 validator"
    # Inside the checkout, so the compiler cache sees the same relative paths in every clone.
    juce_804="$here/.deps/juce-8.0.4"
    if [[ ! -f "$juce_804/CMakeLists.txt" ]]; then
        rm -rf "$juce_804.partial" && mkdir -p "$juce_804.partial"
        tar -xJf "$juce_804_archive" -C "$juce_804.partial" --strip-components=1
        mv "$juce_804.partial" "$juce_804"
    fi
    "$here/scripts/patch-juce.sh" "$juce_804"
    build_804="$here/build-juce-8.0.4"
    configure_and_build "$build_804" "OstrawerkTavik_VST3 OstrawerkTavik_LV2 OstrawerkTavik_Standalone tavik-render" \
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
        echo "== VST3 validator: skipped, no ../shared/conformance/vst3-validator beside the checkout"
    fi
else
    echo "== JUCE 8.0.4 build: skipped, no ../shared/frameworks/juce-8.0.4.tar.xz beside the checkout"
fi
echo "== JUCE 8.0.4 stage took $SECONDS s"
