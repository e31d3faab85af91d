#!/usr/bin/env bash
# Fails when a shipped module carries the framework's plug-in hosting code:
# the tests and tools load plug-ins, the bundles never do.
# usage: no-hosting-code.sh MODULE...
set -euo pipefail
status=0
for module in "$@"; do
    symbols="$(nm -C "$module")"
    # A module without its symbol table would pass for the wrong reason.
    if ! grep -q 'juce::AudioProcessor::' <<< "$symbols"; then
        echo "no-hosting-code: no framework symbols read from $module"
        exit 1
    fi
    found="$(grep -E 'juce::(VST3PluginFormat|VST3PluginInstance|LV2PluginFormat|LADSPAPluginFormat|VSTPluginFormat)\b' <<< "$symbols" | head -3 || true)"
    if [[ -n "$found" ]]; then
        echo "NOT OK   $module carries hosting code:"
        echo "$found"
        status=1
    else
        echo "ok       $module"
    fi
done
exit $status
