#!/usr/bin/env bash
# Installs the peer compressors that tavik-bench-peers measures, and the
# LADSPA header its host is built with (LV2 hosting uses JUCE's own copy of
# lilv, serd, sord and sratom). Safe to run again: it installs only
# what is missing. A peer that cannot be installed is skipped; the bench then
# reports it as missing.
set -uo pipefail

peers=(ladspa-sdk swh-plugins tap-plugins x42-plugins calf-plugins lsp-plugins-lv2 zam-plugins)

missing=()
for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

((${#missing[@]})) || exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "install-peers: installing ${missing[*]}"
$sudo apt-get update -qq || true

for p in "${missing[@]}"; do
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$p" >/dev/null \
        || echo "install-peers: $p could not be installed; it will be reported as missing"
done
exit 0
