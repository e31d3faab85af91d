#!/usr/bin/env bash
# Runs the checks that hosts' makers run on a plug-in, on the built bundles:
# the Steinberg VST3 validator with its extensive tests, and pluginval at
# strictness 10 with its editor tests, on the VST3 and the LV2, at several
# random seeds. The tools live beside the checkout, in ../shared/conformance
# (or TAVIK_CONFORMANCE_DIR); without them the stage says so and passes, or
# fails in strict mode (TAVIK_STRICT=1, as CI runs).
# usage: scripts/conformance.sh BUILD_DIR    (TAVIK_PLUGINVAL_SEEDS="1234 1 2" to choose others)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: conformance.sh BUILD_DIR}"
tools="${TAVIK_CONFORMANCE_DIR:-$here/../shared/conformance}"
seeds="${TAVIK_PLUGINVAL_SEEDS:-1234 1 2 3 4 5}"

if [[ ! -x "$tools/pluginval" || ! -x "$tools/vst3-validator" ]]; then
    if [[ "${TAVIK_STRICT:-0}" == 1 ]]; then
        echo "conformance: FAILED (strict mode): no validator or pluginval in $tools"
        exit 1
    fi
    echo "conformance: SKIPPED, no validator or pluginval in $tools"
    exit 0
fi
tools="$(cd "$tools" && pwd)"

artefacts="$build/src/OstrawerkTavik_artefacts/Release"
vst3="$artefacts/VST3/Ostrawerk Tavik.vst3"
lv2="$artefacts/LV2/Ostrawerk Tavik.lv2"
logs="$build/conformance"
rm -rf "$logs" && mkdir -p "$logs"
failed=0

log="$logs/vst3-validator.log"
if "$tools/vst3-validator" -e "$vst3" > "$log" 2>&1 && grep -q " 0 tests failed" "$log"; then
    echo "conformance: VST3 validator: $(grep -o '[0-9]* tests passed, [0-9]* tests failed' "$log" | tail -1)"
else
    echo "conformance: VST3 validator FAILED (log: $log)"
    grep -i "fail\|error" "$log" | head -20 || true
    failed=1
fi

# A failure at any seed is a failure: each is named so that it can be replayed.
for format in VST3 LV2; do
    bundle="$vst3"; extra=(--vst3validator "$tools/vst3-validator-bundle")
    [[ "$format" == LV2 ]] && { bundle="$lv2"; extra=(); }

    for seed in $seeds; do
        log="$logs/pluginval-$format-$seed.log"
        # HOME of its own: pluginval keeps settings and a crash list between runs.
        if HOME="$logs/home-$format-$seed" "$here/scripts/with-xvfb.sh" "$tools/pluginval" --validate "$bundle" \
               --strictness-level 10 --random-seed "$seed" --timeout-ms 120000 "${extra[@]}" > "$log" 2>&1 \
           && grep -q "SUCCESS" "$log"; then
            echo "conformance: pluginval $format, strictness 10, seed $seed: passed"
        else
            echo "conformance: pluginval $format, strictness 10, seed $seed: FAILED (replay: pluginval --strictness-level 10 --random-seed $seed; log: $log)"
            grep -B2 -A4 "!!!\|FAILED\|Failed" "$log" | head -40 || true
            failed=1
        fi
    done
done

exit "$failed"
