#!/usr/bin/env bash
# The built bundles carry the licence texts, each the same as its source, and a
# NOTICE that names every component with its licence.
# usage: bundle-licences.sh VST3-BUNDLE LV2-BUNDLE SOURCE-DIR HIGHWAY-DIR JUCE-DIR
set -euo pipefail
vst3="$1" lv2="$2" src="$3" hwy="$4" juce="$5"
sdk="$juce/modules/juce_audio_processors/format_types"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name in the bundle | the text it must be
texts=(
    "LICENSE|$src/LICENSE"
    "NOTICE|$src/resources/licences/NOTICE"
    "OFL-ChakraPetch.txt|$src/resources/fonts/OFL-ChakraPetch.txt"
    "OFL-VT323.txt|$src/resources/fonts/OFL-VT323.txt"
    "LICENSE-Highway.txt|$hwy/LICENSE"
    "LICENSE-VST3-SDK.txt|$sdk/VST3_SDK/LICENSE.txt"
    "LICENSE-LV2.txt|$sdk/LV2_SDK/lv2/COPYING"
    "LICENSE-HarfBuzz.txt|$juce/modules/juce_graphics/fonts/harfbuzz/COPYING"
    "LICENSE-SheenBidi.txt|$juce/modules/juce_graphics/unicode/sheenbidi/LICENSE"
)
for folder in "$vst3/Contents/Resources" "$lv2"; do
    for row in "${texts[@]}"; do
        IFS='|' read -r name source <<< "$row"
        if [[ ! -f "$folder/$name" ]]; then fail "$folder has no $name"
        elif ! cmp -s "$folder/$name" "$source"; then fail "$folder/$name differs from $source"
        else echo "ok: $folder/$name"; fi
    done
done

# component | its licence, as the NOTICE must name them
notice=(
    "JUCE|GNU AGPL version 3"
    "VST3 SDK|GNU GPL version 3"
    "LV2|ISC"
    "HarfBuzz|Old MIT"
    "SheenBidi|Apache License 2.0"
    "Highway|Apache License 2.0"
    "Chakra Petch|SIL Open Font License 1.1"
    "VT323|SIL Open Font License 1.1"
)
for row in "${notice[@]}"; do
    IFS='|' read -r component licence <<< "$row"
    grep -F "$component" "$src/resources/licences/NOTICE" | grep -qF "$licence" \
        && echo "ok: NOTICE: $component, $licence" || fail "NOTICE does not give $component as $licence on one line"
done
grep -q '^Copyright (C) 2026 Ostrawerk$' "$src/LICENSE" && echo "ok: LICENSE has the copyright line" \
    || fail "LICENSE has no copyright line"
((failures == 0))
